# Windows: Velmora.dll and the test programs cross-compiled with mingw-w64 for i686 and x86_64,
# then run under Wine on a virtual X display: the core's test suite with the Win32 platform,
# the COM driver test (regsvr32, ProgID, calls by name, notices, the real configuration window,
# unregistration, a 10,000-object soak), velmora-chat's scripted sessions with the real DLL
# registered, a check that the two bitnesses register side by side, the release packages in
# build/release/ (zips and MSIs), and the MSIs installed per user and per machine, driven by
# VBScript and JScript sessions from the script hosts of their bitness, upgraded and removed.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
source "$(dirname "$0")/../lib/wine.sh"

need_packages cmake ninja-build googletest g++-mingw-w64-i686 g++-mingw-w64-x86-64 \
  mingw-w64-tools wine wine64 wine32:i386 xvfb xauth wixl msitools

if [ "${1:-}" != "--under-x" ]; then
  for arch in i686 x86_64; do
    preset_build "mingw-$arch"
  done
  wine_prefix_ready
  # Everything that runs Wine shares one virtual display.
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --under-x
fi
# shellcheck source=/dev/null
source "$VELMORA_ROOT/build/mingw-x86_64/identity.sh"
source "$(dirname "$0")/../lib/msi.sh"

for arch in i686 x86_64; do
  echo "--- tests under Wine, $arch"
  preset_test "mingw-$arch" -R '^velmora_(tests|com_tests|host_tests)$'

  # The sessions need the class registered; the COM test above registers and removes its own
  # copy, so this registration comes after it and is taken back at the end.
  echo "--- velmora-chat's scripted sessions under Wine, $arch"
  regsvr32=$(wine_regsvr32 "$arch")
  dll=$(wine_path "$VELMORA_ROOT/build/mingw-$arch/bin/Velmora.dll")
  wine "$regsvr32" /s "$dll"
  wineserver -w
  preset_test "mingw-$arch" --timeout 120 -R '^velmora_chat_'
  wine "$regsvr32" /u /s "$dll"
  wineserver -w
done

echo "--- both bitnesses registered side by side"
wine_check_side_by_side "$VELMORA_ROOT/build/mingw-i686/bin/Velmora.dll" \
  "$VELMORA_ROOT/build/mingw-x86_64/bin/Velmora.dll"

echo "--- release packages"
release="$VELMORA_ROOT/build/release"
rm -rf "$release" && mkdir -p "$release"
for pair in i686:win32 x86_64:win64; do
  arch=${pair%%:*} name=${pair##*:}
  staging="$release/Velmora-$VELMORA_VERSION_TEXT-$name"
  mkdir -p "$staging"
  "$arch-w64-mingw32-strip" --strip-unneeded -o "$staging/Velmora.dll" \
    "$VELMORA_ROOT/build/mingw-$arch/bin/Velmora.dll"
  sed -e "s/@VELMORA_VERSION_TEXT@/$VELMORA_VERSION_TEXT/g" -e 's/$/\r/' \
    "$VELMORA_ROOT/win32/INSTALL.txt" >"$staging/INSTALL.txt"
  (cd "$staging" && cmake -E tar cf "../Velmora-$VELMORA_VERSION_TEXT-$name.zip" --format=zip \
    Velmora.dll INSTALL.txt)
  msi_build "$arch" "$staging/Velmora.dll" "$release/Velmora-$VELMORA_VERSION_TEXT-$name.msi"
  rm -rf "$staging"
done
ls -l "$release"

for pair in i686:win32 x86_64:win64; do
  arch=${pair%%:*} name=${pair##*:}
  echo "--- the installer under Wine, $arch"
  msi="$release/Velmora-$VELMORA_VERSION_TEXT-$name.msi"
  msi_check_no_elevation "$msi"
  msi_check_session "$arch" "$msi" per-user
  msi_check_session "$arch" "$msi" per-machine
done

echo "--- an upgrade in place"
older="$VELMORA_ROOT/build/mingw-i686/Velmora-older.msi"
msi_build i686 "$VELMORA_ROOT/build/mingw-i686/bin/Velmora.dll" "$older" 0.9.0
msi_check_upgrade i686 "$older" "$release/Velmora-$VELMORA_VERSION_TEXT-win32.msi"
