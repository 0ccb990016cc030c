# The installers: building them with wixl, and installing, driving and removing them under
# Wine. Sourced after common.sh, wine.sh and the build's identity.sh, never run.

# The release name of a bitness: msi_bitness i686|x86_64.
msi_bitness() { [ "$1" = x86_64 ] && echo win64 || echo win32; }

# msi_build ARCH DLL OUT [VERSION]: the installer of a bitness around DLL; VERSION (a.b.c)
# stands in for the project's version, for building an older package to upgrade from.
msi_build() {
  local arch=$1 dll=$2 out=$3 platform=x86 source
  [ "$arch" = x86_64 ] && platform=x64
  source="$VELMORA_ROOT/build/mingw-$arch/win32/installer/Velmora.wxs"
  if [ -n "${4:-}" ]; then
    sed "s/ Version=\"[^\"]*\"/ Version=\"$4\"/" "$source" >"$out.wxs"
    source="$out.wxs"
  fi
  rm -f "$out"
  # wixl takes file sources relative to the folder it runs in only.
  (cd "$(dirname "$dll")" && wixl -a "$platform" -D "Dll=$(basename "$dll")" -o "$out" "$source") ||
    return 1
  # wixl 0.101 writes Root="HKMU" as the invalid root 4; -1 is HKCU per user, HKLM per machine.
  msibuild "$out" -q "UPDATE Registry SET Root = -1 WHERE Root = 4"
}

# Runs a Windows program of a bitness from a process of that bitness, so that msiexec and
# cscript are the ones of that bitness, with the robot answering the plug-in's notices.
msi_run() {
  local arch=$1
  shift
  wine "$VELMORA_ROOT/build/mingw-$arch/bin/velmora_run_answered.exe" "$@"
}

# The registry view of a bitness, for reg's /reg: switch.
msi_view() { [ "$1" = x86_64 ] && echo 64 || echo 32; }

msi_class_keys() {
  echo "Software\\Classes\\$VELMORA_PROGID"
  echo "Software\\Classes\\CLSID\\$VELMORA_CLASS_ID"
  echo "Software\\Classes\\Interface\\$VELMORA_INTERFACE_ID"
  echo "Software\\Classes\\TypeLib\\$VELMORA_LIBRARY_ID"
}

# The values one key holds, as reg prints them: msi_query ARCH KEY [VALUE].
msi_query() {
  local args=("$2")
  [ -n "${3:-}" ] && args+=(/v "$3")
  wine reg query "${args[@]}" "/reg:$(msi_view "$1")" 2>/dev/null | tr -d '\r'
}

# msi_check_session ARCH MSI per-user|per-machine: installs quietly, checks where the files and
# keys went, plays the VBScript and JScript sessions against the installed object from script
# hosts of the bitness, uninstalls, and checks that the DLL and every key are gone and that the
# user's maxdir.txt stayed.
msi_check_session() {
  local arch=$1 msi=$2 scope=$3 view hive other folder options=() key dll share
  view=$(msi_view "$arch")
  if [ "$scope" = per-machine ]; then
    hive=HKLM other=HKCU options=(ALLUSERS=1)
  else
    hive=HKCU other=HKLM
  fi
  msi_run "$arch" msiexec.exe /i "$(wine_path "$msi")" /qn "${options[@]}" ||
    { echo "msiexec /i failed ($scope)" >&2; return 1; }
  wineserver -w

  dll=$(msi_query "$arch" "$hive\\Software\\Classes\\CLSID\\$VELMORA_CLASS_ID\\InprocServer32" |
    sed -n 's/^ *(Default) *REG_SZ *//p')
  [ -n "$dll" ] || { echo "no class under $hive ($scope)" >&2; return 1; }
  for key in $(msi_class_keys); do
    wine_key_exists "$view" "$other\\$key" && { echo "$scope install wrote $other\\$key" >&2; return 1; }
  done
  folder=$(wine winepath -u "${dll%\\Velmora.dll}" 2>/dev/null | tr -d '\r')
  [ -f "$folder/Velmora.dll" ] || { echo "the DLL is not at $dll" >&2; return 1; }
  case "$scope:$dll" in
    per-user:*\\AppData\\Local\\*) ;;
    per-machine:*\\ProgramData\\*) ;;
    *) echo "$scope install put the DLL at $dll" >&2; return 1 ;;
  esac
  echo "$scope: class under $hive, DLL at $dll"

  # Wine's COM reads classes from the machine hive only, where Windows merges the user's
  # classes in: stand in for that merge while the sessions run.
  if [ "$scope" = per-user ]; then
    for key in $(msi_class_keys); do
      wine reg copy "HKCU\\$key" "HKLM\\$key" /s /f "/reg:$view" >/dev/null
    done
  fi
  # Windows shares a ProgID between the two registry views, and the package writes it from a
  # 32-bit component that both bitnesses' packages hold; Wine keeps it in the 32-bit view only.
  local standin_progid=
  if [ "$scope" = per-machine ] && [ "$view" = 64 ] &&
    ! wine_key_exists 64 "HKLM\\Software\\Classes\\$VELMORA_PROGID"; then
    standin_progid="HKLM\\Software\\Classes\\$VELMORA_PROGID"
    wine reg add "$standin_progid\\Clsid" /ve /d "$VELMORA_CLASS_ID" /f /reg:64 >/dev/null
  fi

  share="$VELMORA_ROOT/build/script-share"
  rm -rf "$share" && mkdir -p "$share/Music"
  echo "notes" >"$share/Notes.txt"
  echo "music" >"$share/Music/song.mp3"
  printf '%s|%s\r\n' "$(wine_path "$VELMORA_ROOT/build")" "$(wine_path "$share")" >"$folder/maxdir.txt"
  local script output status=0
  for script in Session.vbs Session.js; do
    output=$(msi_run "$arch" cscript.exe //nologo \
      "$(wine_path "$VELMORA_ROOT/tests/win32/scripts/$script")" "$(wine_path "$share")" 2>&1 | tr -d '\r') ||
      status=1
    if [ $status -ne 0 ] || ! grep -qx "session passed" <<<"$output" ||
      ! grep -q "^notice: Server Enabled at " <<<"$output"; then
      echo "$output" >&2
      echo "the $script session failed ($arch, $scope)" >&2
      return 1
    fi
    echo "$scope: $script session passed ($(grep -c '^ok:' <<<"$output") checks)"
  done
  wineserver -w
  if [ "$scope" = per-user ]; then
    for key in $(msi_class_keys); do
      wine reg delete "HKLM\\$key" /f "/reg:$view" >/dev/null 2>&1
    done
  fi
  [ -n "$standin_progid" ] && wine reg delete "$standin_progid" /f /reg:64 >/dev/null 2>&1

  msi_run "$arch" msiexec.exe /x "$(wine_path "$msi")" /qn "${options[@]}" ||
    { echo "msiexec /x failed ($scope)" >&2; return 1; }
  wineserver -w
  for key in $(msi_class_keys); do
    for hive in HKCU HKLM; do
      wine_key_exists "$view" "$hive\\$key" && { echo "left after uninstall: $hive\\$key" >&2; return 1; }
    done
  done
  [ -e "$folder/Velmora.dll" ] && { echo "left after uninstall: $dll" >&2; return 1; }
  [ -f "$folder/maxdir.txt" ] || { echo "uninstall removed the user's maxdir.txt" >&2; return 1; }
  rm -rf "$folder" "$share"
  echo "$scope: uninstalled, no key and no DLL left, maxdir.txt kept"
}

# The package asks for no elevation: bit 8 of the summary's word count.
msi_check_no_elevation() {
  local words
  words=$(msiinfo suminfo "$1" | sed -n 's/^Source: \([0-9]*\).*/\1/p')
  [ -n "$words" ] && [ $((words & 8)) -ne 0 ] || { echo "$1 asks for elevation" >&2; return 1; }
}

# True when the product of a package is installed: its uninstall entry exists.
msi_installed() {
  local code
  code=$(msiinfo export "$2" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p')
  wine_key_exists "$(msi_view "$1")" \
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$code"
}

# msi_check_upgrade ARCH OLD NEW: the newer package replaces an older one in place: after
# installing OLD then NEW, only NEW is installed, and removing it leaves nothing.
msi_check_upgrade() {
  local arch=$1 old=$2 new=$3 view key
  view=$(msi_view "$arch")
  msi_run "$arch" msiexec.exe /i "$(wine_path "$old")" /qn || { echo "installing $old failed" >&2; return 1; }
  wineserver -w
  msi_installed "$arch" "$old" || { echo "the older version did not install" >&2; return 1; }
  msi_run "$arch" msiexec.exe /i "$(wine_path "$new")" /qn || { echo "upgrading to $new failed" >&2; return 1; }
  wineserver -w
  msi_installed "$arch" "$new" || { echo "the newer version did not install" >&2; return 1; }
  msi_installed "$arch" "$old" && { echo "the older version is still installed" >&2; return 1; }
  msi_run "$arch" msiexec.exe /x "$(wine_path "$new")" /qn || { echo "removing $new failed" >&2; return 1; }
  wineserver -w
  for key in $(msi_class_keys); do
    wine_key_exists "$view" "HKCU\\$key" && { echo "left after the upgrade: HKCU\\$key" >&2; return 1; }
  done
  echo "upgrade: the older version replaced in place, nothing left after removal"
}
