# Helpers for the stages that run Windows programs under Wine. Sourced, never run.

# One 64-bit prefix under build/ runs both bitnesses. No Mono or Gecko install prompts, no
# debug chatter, and no window-manager handshake for dialogs on a bare X server (which would
# stall each notice for two seconds).
export WINEPREFIX="$VELMORA_ROOT/build/wine"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

wine_prefix_ready() {
  if [ ! -f "$WINEPREFIX/.velmora-ready" ]; then
    mkdir -p "$WINEPREFIX"
    echo "creating the Wine prefix"
    xvfb-run -a wineboot -i >/dev/null 2>&1 || true
    wineserver -w
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.velmora-ready"
  fi
}

# The regsvr32 of a bitness: wine_regsvr32 i686|x86_64.
wine_regsvr32() {
  case $1 in
    i686) echo 'C:\windows\syswow64\regsvr32.exe' ;;
    *) echo 'C:\windows\system32\regsvr32.exe' ;;
  esac
}

# The Windows path of a file of this machine, through Wine's Z: drive.
wine_path() { printf 'Z:%s' "$1" | tr '/' '\\'; }

# Registry queries name their view: Debian's wine starts the 32-bit reg.exe, which would see
# the 32-bit view only. wine_key_exists VIEW KEY, VIEW 32 or 64.
wine_key_exists() { wine reg query "$2" "/reg:$1" >/dev/null 2>&1; }
# The identity (VELMORA_CLASS_ID and the rest) comes from the build's identity.sh.
wine_server_of() { wine reg query "HKCR\\CLSID\\$VELMORA_CLASS_ID\\InprocServer32" "/reg:$1" 2>/dev/null; }

# Registers the 32-bit and the 64-bit DLL together and removes them one after the other: each
# bitness keeps its own class entry, the shared keys (ProgID, type library, interface) stay
# while either is registered, and nothing is left at the end.
wine_check_side_by_side() {
  local dll32 dll64 progid="HKCR\\$VELMORA_PROGID" view key
  dll32=$(wine_path "$1")
  dll64=$(wine_path "$2")
  wine 'C:\windows\syswow64\regsvr32.exe' /s "$dll32"
  wine 'C:\windows\system32\regsvr32.exe' /s "$dll64"
  wineserver -w
  wine_server_of 32 | grep -qF "$dll32" || { echo "32-bit class not registered" >&2; return 1; }
  wine_server_of 64 | grep -qF "$dll64" || { echo "64-bit class not registered" >&2; return 1; }
  wine 'C:\windows\syswow64\regsvr32.exe' /u /s "$dll32"
  wineserver -w
  wine_server_of 32 | grep -qF "$dll32" && { echo "32-bit class left registered" >&2; return 1; }
  wine_server_of 64 | grep -qF "$dll64" || { echo "64-bit class lost with the 32-bit one" >&2; return 1; }
  wine_key_exists 64 "$progid" || { echo "64-bit registration lost its ProgID" >&2; return 1; }
  wine 'C:\windows\system32\regsvr32.exe' /u /s "$dll64"
  wineserver -w
  for view in 32 64; do
    for key in "$progid" "HKCR\\CLSID\\$VELMORA_CLASS_ID" "HKCR\\TypeLib\\$VELMORA_LIBRARY_ID" \
      "HKCR\\Interface\\$VELMORA_INTERFACE_ID"; do
      if wine_key_exists "$view" "$key"; then
        echo "left in the $view-bit registry view: $key" >&2
        return 1
      fi
    done
  done
  echo "side by side: both registered, removed one by one, nothing left"
}
