#!/usr/bin/env bash
# Makes the window's screenshot for the documentation: runs a copy of the program under Xvfb
# against the simulated chip, presses AUTO with data/sample.hex and saves the window as a PNG.
#   scripts/screenshot.sh BUILD_DIR OUT.png
# The program writes default.cfp beside itself, so it runs from a copy of bin/ in a temporary
# folder and the build folder stays clean. Two hooks of the program do the work, which is more
# reliable than sending synthetic clicks: MORVANE_AUTORUN names the button to click once after
# start, MORVANE_SCREENSHOT the file the window is drawn into before the program closes.
set -euo pipefail
if [[ $# -ne 2 ]]; then
  echo "Aufruf: $0 BUILD_DIR OUT.png" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
out=$(realpath -m "$2")
[[ -x "$build/bin/morvane" ]] || { echo "$build/bin/morvane fehlt" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run fehlt (Paket xvfb)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/bin/morvane" "$build/bin/targets.cfi" "$work/"
cp "$root/data/sample.hex" "$work/"
# The settings of the run: the sample image, the chip on COM1 at 115200 Bd.
printf '%s\r\n' "BAUD    115200" "COM     1" "RESET   1" "BOOT    4" "APSTART 0" "UNLOCK  0" \
  "CHIPNAM STM32F???" "FLASH   134217728" "FLENG   262144" "PAGES   1" "PAGETYP P" \
  "INI     " "HEX     sample.hex" "LABER   9600" > "$work/default.cfp"

rm -f "$out"
(cd "$work" && MORVANE_COM1=sim MORVANE_AUTORUN=AutoButton MORVANE_SCREENSHOT="$out" \
  timeout 60 xvfb-run -a -s "-screen 0 800x600x24" ./morvane)
[[ -s "$out" ]] || { echo "kein Bild entstanden" >&2; exit 1; }
echo "$out"
