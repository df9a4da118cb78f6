#!/usr/bin/env bash
# Builds the core and its tests for Windows (MinGW-w64) and runs them under Wine; then drives the
# Windows serial driver against the simulated chip: morvane-chipsim on a pseudo-terminal, linked
# into Wine as COM5.
#   scripts/wine-tests.sh [native build folder [cross build folder]]
# The native build folder (default: build) provides morvane-chipsim; MORVANE_CHIPSIM may name the
# program instead. The cross build goes into build-mingw unless named (or MORVANE_MINGW_BUILD).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
native=${1:-$root/build}
cross=${2:-${MORVANE_MINGW_BUILD:-$root/build-mingw}}
native=$(realpath -m "$native")
cross=$(realpath -m "$cross")
com=5
start=$(date +%s)

missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || command -v x86_64-w64-mingw32-g++ \
  >/dev/null || missing+=(g++-mingw-w64-x86-64)
command -v wine >/dev/null && command -v wineserver >/dev/null || missing+=(wine wine64)
[[ -f /usr/src/googletest/CMakeLists.txt ]] || missing+=(googletest)
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Für die Windows-Tests fehlen Pakete: apt-get install ${missing[*]}" >&2
  exit 1
fi

echo "== Windows-Build (MinGW-w64) in $cross"
rm -rf "$cross/cross-tests"  # rewritten by the configuration: only tests that still exist
cmake -S "$root" -B "$cross" -G Ninja -DCMAKE_BUILD_TYPE= \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DMORVANE_BUILD_GUI=OFF -DMORVANE_BUILD_BENCH=OFF >/dev/null
logs=$cross/wine-logs
rm -rf "$logs"
mkdir -p "$logs"
failed=()
# -k 0: one broken test program must not hide the results of the others.
if ! cmake --build "$cross" -j "$(nproc)" --target morvane_cross_tests com_link_check -- -k 0 \
  >"$logs/build.txt" 2>&1; then
  grep -E -A3 '^FAILED|error:' "$logs/build.txt" | head -n 60 || true
  failed+=("Build")
fi

export WINEPREFIX=$cross/wineprefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono/Gecko installer dialogs
export GTEST_BRIEF=1

# Wine's output goes to a file: a pipe would stay open as long as Wine's helper processes live.
run_wine() {  # name, program, arguments...
  local name=$1
  shift
  local rc=0
  timeout 300 wine "$@" >"$logs/$name.txt" 2>&1 || rc=$?
  grep -v -e '^it looks like wine32 is missing' -e '^multiarch needs' -e '^execute "dpkg' \
    -e '^apt-get install wine32' "$logs/$name.txt" || true
  return "$rc"
}

for list in "$cross"/cross-tests/*.txt; do
  [[ -e $list ]] || continue
  name=$(basename "$list" .txt)
  exe=$(head -n 1 "$list")
  echo "== $name (Wine)"
  if [[ ! -f $exe ]]; then
    echo "nicht gebaut"
    failed+=("$name")
  elif ! run_wine "$name" "$exe"; then
    failed+=("$name")
  fi
done

echo "== Windows-Treiber gegen morvane-chipsim (COM$com)"
chipsim=${MORVANE_CHIPSIM:-$native/bin/morvane-chipsim}
if [[ -z ${MORVANE_CHIPSIM:-} && ! -x $chipsim ]]; then
  if [[ ! -f $native/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      -DMORVANE_BUILD_GUI=OFF -DMORVANE_BUILD_BENCH=OFF >/dev/null
  fi
  cmake --build "$native" --target morvane-chipsim >/dev/null
fi
sim_out=$logs/chipsim.out
# Wine's SetCommState drops the parity on a pty: the chip frames its bytes without one.
"$chipsim" --no-parity >"$sim_out" 2>"$logs/chipsim.err" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true' EXIT
pty=""
for _ in $(seq 100); do
  pty=$(head -n 1 "$sim_out" 2>/dev/null || true)
  [[ -n $pty ]] && break
  sleep 0.05
done
if [[ -z $pty ]]; then
  echo "morvane-chipsim nennt kein Gerät"
  cat "$logs/chipsim.err"
  failed+=("com_link_check")
else
  ln -sfn "$pty" "$WINEPREFIX/dosdevices/com$com"
  run_wine com_link_check "$cross/bin/com_link_check.exe" "$com" || failed+=("com_link_check")
fi
kill "$sim_pid" 2>/dev/null || true
wait "$sim_pid" 2>/dev/null || true
trap - EXIT
rm -f "$WINEPREFIX/dosdevices/com$com"
wineserver -w

echo "== Windows-Tests nach $(($(date +%s) - start)) s"
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "Fehlgeschlagen: ${failed[*]}"
  exit 1
fi
echo "alle bestanden"
