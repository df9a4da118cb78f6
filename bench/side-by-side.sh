#!/usr/bin/env bash
# morvane-cli beside Debian's stm32flash (run as a black box) on the same simulated chip: write and
# verify of one image, each run on a fresh morvane-chipsim, both told the same baud rate.
#   bench/side-by-side.sh [-b BAUD] [-r RUNS] [-s "64 256 1024"] [-p "byte 62:1 62:16"]
#                         [-e MS] [--sparse-only | --no-sparse] [BUILD_DIR]
# Patterns: "byte" hands the reply bytes over one at a time, P:L as a USB serial adapter does
# (morvane-chipsim --usb P:L: packets of P bytes, or fewer after L ms). Sizes in KiB, images
# without 0xFF bytes. Two rows more per pattern: a sparse image (16 KiB at 0, 16 KiB at 0x38000)
# as binary in erase mode 0 and as Intel HEX at flash addresses in mode 4 (erase, write and
# verify only what the file gives). And one row of a short job: program 16 KiB, without erase
# or verify (stm32flash -e 0 -w).
# Both tools get the same erase work, and the first line says which: by default the chip model's
# erase times are 0 (a mass erase and a page erase cost nothing, so neither tool's choice of erase
# counts); with -e MS every page takes MS ms and morvane-cli erases as stm32flash does, the pages
# its file covers (--mode 4), in every row.
# Each row: the medians of RUNS runs of either program (wall seconds), their ratio, and the wire
# floor: the bytes morvane-cli moved (--stats) at 11 bits each (8E1, as the chip model paces both
# directions), without the chip's own write and erase times; then morvane-cli's processor time
# (user + system) as a share of its wall time. A failed run shows as "fehlgeschlagen" with its
# output in the work folder (kept then).
# BUILD_DIR (default: build) holds bin/morvane-cli and bin/morvane-chipsim; a Release build gives
# the figures that matter. stm32flash needs -m 8n1 on a pty (it carries no parity).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
baud=115200
runs=3
sizes="64 256 1024"
patterns="byte 62:1 62:16"
sparse=1
plain=1
erase_ms=0
build=$root/build
while [[ $# -gt 0 ]]; do
  case $1 in
    -b) baud=$2; shift 2 ;;
    -r) runs=$2; shift 2 ;;
    -s) sizes=$2; shift 2 ;;
    -p) patterns=$2; shift 2 ;;
    -e) erase_ms=$2; shift 2 ;;
    --sparse-only) plain=0; shift ;;
    --no-sparse) sparse=0; shift ;;
    -h|--help) sed -n '2,/^set /p' "$0" | sed '$d'; exit 0 ;;
    *) build=$1; shift ;;
  esac
done
cli=$build/bin/morvane-cli
chipsim=${MORVANE_CHIPSIM:-$build/bin/morvane-chipsim}
for p in "$cli" "$chipsim"; do
  [[ -x $p ]] || { echo "fehlt: $p" >&2; exit 2; }
done
for p in stm32flash /usr/bin/time objcopy; do
  command -v "$p" >/dev/null || { echo "fehlt: $p (apt-get install stm32flash time binutils)" >&2; exit 2; }
done

work=$(mktemp -d)
sim_pid=
pty=
cleanup() {
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  if compgen -G "$work/failed.*" >/dev/null; then
    echo "Ausgaben fehlgeschlagener Läufe in $work" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

# A chip with 1 MiB of flash in 2 KiB pages (an STM32F10x XL-density), which both programs know;
# sets sim_pid and pty.
start_chip() {  # pattern
  local usb=()
  [[ $1 != byte ]] && usb=(--usb "$1")
  # A mass erase costs what erasing every one of the 512 pages would.
  "$chipsim" --baud "$baud" --pid 0x430 --flash-size 0x100000 --page-size 0x800 "${usb[@]}" \
    --page-erase-ms "$erase_ms" --mass-erase-ms $((erase_ms * 512)) >"$work/sim.out" 2>/dev/null &
  sim_pid=$!
  for _ in $(seq 200); do
    [[ -s $work/sim.out ]] && break
    sleep 0.02
  done
  pty=$(head -n 1 "$work/sim.out")
}
stop_chip() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=
}

fill() {  # bytes, file
  head -c "$1" < <(yes 'Morvane-Messung ') >"$2"
}
for kib in $sizes; do fill $((kib * 1024)) "$work/fw$kib.bin"; done
fill 16384 "$work/part.bin"
{
  cat "$work/part.bin"
  head -c $((0x38000 - 16384)) /dev/zero | tr '\0' '\377'
  cat "$work/part.bin"
} >"$work/sparse.bin"
objcopy -I binary -O ihex --change-addresses 0x08000000 "$work/part.bin" "$work/p1.hex"
objcopy -I binary -O ihex --change-addresses 0x08038000 "$work/part.bin" "$work/p2.hex"
# Without objcopy's start address records (type 03), which firmware images do not carry.
{
  grep -v -e '^:00000001FF' -e '^:......03' "$work/p1.hex"
  grep -v '^:......03' "$work/p2.hex"
} >"$work/sparse.hex"

# One run; prints "wall cpu bytes" (bytes only for morvane-cli), or "fail".
run() {  # tool (m|s), pattern, image, mode, job (auto: erase, write, verify | program: write)
  local out=$work/run.$1
  start_chip "$2"
  local status=0 peer=(-w "$3" -v)
  [[ $5 == program ]] && peer=(-e 0 -w "$3")
  if [[ $1 == m ]]; then
    /usr/bin/time -f '%e %U %S' -o "$out.time" "$cli" --device "$pty" --baud "$baud" \
      --mode "$4" -q --stats "$5" "$3" >"$out.stdout" 2>"$out.stderr" || status=1
  else
    /usr/bin/time -f '%e %U %S' -o "$out.time" stm32flash -b "$baud" -m 8n1 "${peer[@]}" "$pty" \
      >"$out.stdout" 2>"$out.stderr" || status=1
  fi
  stop_chip
  if [[ $status != 0 ]]; then
    local name
    name=$work/failed.$1.$(date +%s%N)
    cp "$out.stdout" "$name.stdout"
    cp "$out.stderr" "$name.stderr"
    echo fail
    return
  fi
  local bytes=0
  if [[ $1 == m ]]; then
    bytes=$(awk '/gesendet:/ { gsub(/[:,]/, " "); for (i = 1; i <= NF; i++) {
      if ($i == "gesendet") s = $(i + 1); if ($i == "empfangen") r = $(i + 1) } print s + r }' \
      "$out.stderr")
  fi
  awk -v b="$bytes" '{ print $1, $2 + $3, b }' "$out.time"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else print v[int((NR + 1) / 2)] }'; }

row() {  # label, pattern, image, mode[, job]
  local m=() s=() mode=$4
  [[ $erase_ms != 0 ]] && mode=4
  for _ in $(seq "$runs"); do
    m+=("$(run m "$2" "$3" "$mode" "${5:-auto}")")
    s+=("$(run s "$2" "$3" "$mode" "${5:-auto}")")
  done
  local mw sw mc mb mf sf
  mw=$(printf '%s\n' "${m[@]}" | awk '!/fail/ { print $1 }' | median)
  mc=$(printf '%s\n' "${m[@]}" | awk '!/fail/ { print 100 * $2 / $1 }' | median)
  mb=$(printf '%s\n' "${m[@]}" | awk '!/fail/ { print $3 }' | median)
  sw=$(printf '%s\n' "${s[@]}" | awk '!/fail/ { print $1 }' | median)
  mf=$(printf '%s\n' "${m[@]}" | awk '/fail/ { n++ } END { print n + 0 }')
  sf=$(printf '%s\n' "${s[@]}" | awk '/fail/ { n++ } END { print n + 0 }')
  awk -v l="$1" -v p="$2" -v mw="$mw" -v sw="$sw" -v mc="$mc" -v mb="$mb" -v baud="$baud" \
    -v mf="$mf" -v sf="$sf" 'BEGIN {
      floor = mb * 11 / baud;
      ms = mf > 0 && mw == "nan" ? "fehlgeschlagen" : sprintf("%8.2f", mw);
      ss = sf > 0 && sw == "nan" ? "fehlgeschlagen" : sprintf("%8.2f", sw);
      ratio = (mw == "nan" || sw == "nan") ? "     -" : sprintf("%6.3f", mw / sw);
      tofloor = (mw == "nan" || floor == 0) ? "    -" : sprintf("%5.3f", mw / floor);
      printf "%-8s %-22s %14s %14s %7s %9.2f %8s %6.2f %%", p, l, ms, ss, ratio, floor, tofloor, mc;
      if (mf + sf > 0) printf "  (%d + %d Läufe fehlgeschlagen)", mf, sf;
      printf "\n" }'
}

echo "$baud Baud, Mediane aus $runs Läufen, morvane-cli aus $build"
if [[ $erase_ms == 0 ]]; then
  echo "Löschen: Löschzeiten des Chipmodells 0 für beide (ganzer Flash und Page)"
else
  echo "Löschen: $erase_ms ms je Page für beide; beide löschen die Pages der Datei" \
    "(morvane-cli --mode 4 in jeder Zeile)"
fi
printf '%-8s %-22s %14s %14s %7s %9s %8s %8s\n' Muster Bild "morvane-cli s" "stm32flash s" \
  Quote "Draht s" "x Draht" CPU
bin_mode=0
[[ $erase_ms != 0 ]] && bin_mode=4
for pattern in $patterns; do
  if [[ $plain == 1 ]]; then
    for kib in $sizes; do row "$kib KiB, Modus $bin_mode" "$pattern" "$work/fw$kib.bin" 0; done
  fi
  if [[ $sparse == 1 ]]; then
    row "dünn .bin, Modus $bin_mode" "$pattern" "$work/sparse.bin" 0
    row "dünn .hex, Modus 4" "$pattern" "$work/sparse.hex" 4
  fi
  row "program 16 KiB" "$pattern" "$work/part.bin" 0 program
done
