#!/usr/bin/env bash
# Wall and CPU time of morvane-cli against morvane-chipsim on pseudo-terminals: one device, then
# several at once, each an automatic run (erase, program, verify) of the same image.
#   bench/cli-throughput.sh [-s KiB] [-n devices] [-b baud] [--processes] [BUILD_DIR]
# BUILD_DIR (default: build) holds bin/morvane-cli and bin/morvane-chipsim (MORVANE_CHIPSIM may
# name another one, to compare two builds against the same chip); a Release build gives the
# figures that matter. --processes runs one morvane-cli per device side by side instead of
# one morvane-cli with --device given once per device (for builds without that).
# Protocol time is the flow's own duration (--stats); wire time is the bytes that crossed the
# line in both directions times 11 bits (8E1 frames, as the simulated chip paces them) / baud.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kib=256
devices=4
baud=115200
processes=0
build=$root/build
while [[ $# -gt 0 ]]; do
  case $1 in
    -s) kib=$2; shift 2 ;;
    -n) devices=$2; shift 2 ;;
    -b) baud=$2; shift 2 ;;
    --processes) processes=1; shift ;;
    -h|--help) sed -n '2,/^set /p' "$0" | sed '$d'; exit 0 ;;
    *) build=$1; shift ;;
  esac
done
cli=$build/bin/morvane-cli
chipsim=${MORVANE_CHIPSIM:-$build/bin/morvane-chipsim}
for p in "$cli" "$chipsim"; do
  [[ -x $p ]] || { echo "fehlt: $p" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "fehlt: /usr/bin/time (apt-get install time)" >&2; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# An image without 0xFF bytes, so the used range is the whole size.
head -c $((kib * 1024)) < <(yes 'Morvane-Messung ') >"$work/fw.bin"

ptys=()
for i in $(seq "$devices"); do
  "$chipsim" --baud "$baud" >"$work/sim$i.out" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 200); do
    [[ -s $work/sim$i.out ]] && break
    sleep 0.05
  done
  ptys+=("$(head -n 1 "$work/sim$i.out")")
done

# wall user sys of one timed command
timed() {
  local out=$1
  shift
  /usr/bin/time -f '%e %U %S' -o "$out.time" "$@" >"$out.stdout" 2>"$out.stderr" || {
    echo "fehlgeschlagen: $*" >&2
    cat "$out.stdout" "$out.stderr" >&2
    return 1
  }
}

# From --stats ("gesendet: S Bytes, empfangen: R Bytes, Dauer: D ms") and the final text
# ("programmiert in P ms, ..., in V ms"): the whole flow and its programming and verifying
# phases beside the wire time of all bytes (sync and erase add a few dozen).
protocol_line() {  # stderr file, stdout file
  local stats text
  stats=$(grep -h 'gesendet:' "$1" | head -n 1)
  text=$(grep -h 'programmiert in' "$2" | head -n 1)
  awk -v baud="$baud" -v text="$text" '{
    gsub(/[:,]/, " ");
    for (i = 1; i <= NF; i++) { if ($i == "gesendet") s = $(i + 1); if ($i == "empfangen") r = $(i + 1);
                                if ($i == "Dauer") d = $(i + 1) }
    wire = (s + r) * 11 / baud * 1000;
    n = split(text, w, " "); p = 0; v = 0;
    for (i = 1; i < n; i++) if (w[i] == "in") { if (p == 0) p = w[i + 1]; else v = w[i + 1] }
    printf "wire %.0f ms (%d + %d bytes); whole flow %.0f ms = %.3f x wire;", wire, s, r, d, d / wire
    printf " program + verify %d + %d ms = %.3f x wire", p, v, (p + v) / wire
  }' <<<"$stats"
}

report() {  # label, time file
  read -r wall user sys <"$2"
  awk -v l="$1" -v w="$wall" -v u="$user" -v s="$sys" \
    'BEGIN { printf "%-22s wall %7.2f s  cpu %6.2f s (user %.2f, sys %.2f)  cpu/wall %5.1f %%\n",
             l, w, u + s, u, s, 100 * (u + s) / w }'
}

echo "Bild $kib KiB, $baud Baud, morvane-cli aus $build"
timed "$work/one" "$cli" --device "${ptys[0]}" --baud "$baud" -q --stats auto "$work/fw.bin"
report "1 Gerät" "$work/one.time"
echo "  $(protocol_line "$work/one.stderr" "$work/one.stdout")"
read -r one_wall _ <"$work/one.time"

if [[ $devices -gt 1 ]]; then
  if [[ $processes == 1 ]]; then
    args=()
    for pty in "${ptys[@]}"; do args+=("$pty"); done
    timed "$work/many" bash -c '
      cli=$1 baud=$2 image=$3; shift 3
      for pty in "$@"; do "$cli" --device "$pty" --baud "$baud" -q auto "$image" & done
      status=0
      for job in $(jobs -p); do wait "$job" || status=1; done
      exit $status' _ "$cli" "$baud" "$work/fw.bin" "${args[@]}"
    label="$devices Prozesse parallel"
  else
    args=()
    for pty in "${ptys[@]}"; do args+=(--device "$pty"); done
    timed "$work/many" "$cli" "${args[@]}" --baud "$baud" -q auto "$work/fw.bin"
    label="$devices Geräte (--device)"
  fi
  report "$label" "$work/many.time"
  read -r many_wall _ <"$work/many.time"
  awk -v m="$many_wall" -v o="$one_wall" 'BEGIN { printf "  Wandzeit %.3f x ein Gerät\n", m / o }'
fi
