#!/usr/bin/env bash
# Takes the README's screenshot of the real configuration window: the 32-bit Velmora.dll under
# Wine on a virtual X display, its root set to a small demonstration share. Run after the Wine
# stage has built build/mingw-i686; writes docs/configuration-window.png.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"
source "$(dirname "$0")/lib/wine.sh"
need_packages imagemagick x11-utils
bin="$VELMORA_ROOT/build/mingw-i686/bin"
wine_prefix_ready

demo="$WINEPREFIX/drive_c/Velmora"
rm -rf "$demo" && mkdir -p "$demo/Share/Documents" "$demo/Share/Music" "$demo/Share/Photos"
cp "$bin/Velmora.dll" "$demo/"
printf 'C:\\Velmora|C:\\Velmora\\Share\r\n' >"$demo/maxdir.txt"
wine 'C:\windows\syswow64\regsvr32.exe' /s 'C:\Velmora\Velmora.dll'
wineserver -w

shot="$VELMORA_ROOT/docs/configuration-window.png"
mkdir -p "$(dirname "$shot")"
xvfb-run -a -s "-screen 0 800x600x24" bash -c '
  wine "$1" 6 &
  for _ in $(seq 50); do
    id=$(xwininfo -root -tree 2>/dev/null | awk "/\"Velmora Configuration\"/ {print \$1; exit}")
    [ -n "$id" ] && break
    sleep 0.2
  done
  sleep 1.5
  import -window "$id" "$2"
  wait
' _ "$(wine_path "$bin/velmora_show_configuration.exe")" "$shot"
wine 'C:\windows\syswow64\regsvr32.exe' /u /s 'C:\Velmora\Velmora.dll'
wineserver -w
rm -rf "$demo"
echo "wrote $shot"
