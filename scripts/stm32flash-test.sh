#!/usr/bin/env bash
# Runs Debian's stm32flash, an independent client of the STM32 USART bootloader protocol, against
# morvane-chipsim on a pseudo-terminal: identify, write and verify, read back, erase, protection.
#   scripts/stm32flash-test.sh BUILD_DIR
# A pty carries no parity and has no modem lines, so stm32flash runs with -m 8n1 and without
# reset sequences; the chip sits in its bootloader throughout.
set -uo pipefail

build=${1:?Aufruf: $0 BUILD_DIR}
chipsim="$build/bin/morvane-chipsim"
command -v stm32flash >/dev/null || { echo "stm32flash fehlt (scripts/setup --tests)"; exit 1; }
[[ -x "$chipsim" ]] || { echo "$chipsim fehlt"; exit 1; }

work=$(mktemp -d)
simpid=""
stop_chipsim() {
  if [[ -n "$simpid" ]]; then
    kill "$simpid" 2>/dev/null
    wait "$simpid" 2>/dev/null
    simpid=""
  fi
}
trap 'stop_chipsim; rm -rf "$work"' EXIT

passed=0
failed=0
check() {  # check NAME COMMAND...: one step, its output kept for the report
  local name=$1
  shift
  if "$@" >"$work/step.log" 2>&1; then
    passed=$((passed + 1))
    echo "ok    $name"
  else
    failed=$((failed + 1))
    echo "FEHLER $name"
    tail -n 5 "$work/step.log" | cut -c1-200 | sed 's/^/      /'
  fi
}

pty=""
start_chipsim() {  # start_chipsim OPTIONS...: starts the chip, sets pty
  stop_chipsim
  "$chipsim" --trace "$@" >"$work/chipsim.out" 2>"$work/chipsim.trace" &
  simpid=$!
  for _ in $(seq 100); do
    pty=$(head -n 1 "$work/chipsim.out" 2>/dev/null)
    [[ -n "$pty" ]] && return 0
    sleep 0.05
  done
  echo "morvane-chipsim nennt kein Geraet"
  exit 1
}

flash() { timeout 120 stm32flash -m 8n1 "$@" "$pty"; }
identify() { flash | tee "$work/id.txt" && grep -q "Device ID    : 0x0414" "$work/id.txt" &&
  grep -q "Version      : 0x22" "$work/id.txt"; }
blank_file() { head -c "$1" /dev/zero | tr '\0' '\377' >"$2"; }
readback_equals() {  # readback_equals FILE LENGTH
  rm -f "$work/back.bin"
  flash -r "$work/back.bin" -S "0x08000000:$2" && cmp "$1" "$work/back.bin"
}
fails() { ! "$@"; }
# After an unprotect the chip restarts; a 0x7F sent meanwhile is lost, as on a board.
settle() { sleep 0.2; }

# An STM32F103 of high density (product ID 0x414, 512 KiB, 2 KiB pages), Extended Erase.
start_chipsim --pid 0x414 --flash-size 0x80000 --page-size 0x800 --version 0x22 --erase 44
head -c 65536 /dev/urandom >"$work/image.bin"
blank_file 65536 "$work/blank.bin"
check "identifizieren" identify
check "schreiben und pruefen (64 KiB)" flash -w "$work/image.bin" -v
check "zuruecklesen gleich dem Abbild" readback_equals "$work/image.bin" 65536
check "loeschen (-o)" flash -o
check "nach dem Loeschen leer" readback_equals "$work/blank.bin" 65536
# The client's own words for how it erased: Extended Erase of pages, then the mass erase code.
check "Seitenloeschung 44 BB beim Schreiben" grep -q "^> 00 1F 00 00 00 01" "$work/chipsim.trace"
check "Massenloeschung FF FF 00" grep -q "^> FF FF 00$" "$work/chipsim.trace"

# The older Erase command, with the replies paced to 115200 baud.
start_chipsim --erase 43 --version 0x21 --baud 115200
head -c 4096 /dev/urandom >"$work/small.bin"
check "Erase 0x43: schreiben und pruefen" flash -w "$work/small.bin" -v
check "Erase 0x43: zuruecklesen" readback_equals "$work/small.bin" 4096
check "Erase 0x43: loeschen" flash -o
check "Erase 0x43: leer" readback_equals <(head -c 4096 "$work/blank.bin") 4096

# A chip with the rules of current families: writes aligned to 16 bytes, ECC granules of 32 bytes
# written once after their erase, no write over unerased flash. The client writes whole 256-byte
# blocks from the flash start, which such a chip takes; its last block of a file whose length is
# no multiple of 32 is padded to 4 bytes only, which such a chip refuses (the client's own writes).
start_chipsim --granule 32 --align 16 --strict-flash
check "Granulat 32: schreiben und pruefen (64 KiB)" flash -w "$work/image.bin" -v
check "Granulat 32: zuruecklesen" readback_equals "$work/image.bin" 65536
head -c 5000 /dev/urandom >"$work/odd.bin"
check "Granulat 32: 5000 Bytes, letzter Block kein ganzes Granulat, abgelehnt" \
  fails flash -w "$work/odd.bin"

# Protection: refused while protected, allowed after the unprotect commands and a restart.
start_chipsim --read-protected --write-protected
check "Ausleseschutz: Lesen abgelehnt" fails flash -r "$work/x.bin" -S 0x08000000:256
check "Ausleseschutz aufheben (-k)" flash -k
settle
check "Schreibschutz: Loeschen abgelehnt" fails flash -o
check "Schreibschutz aufheben (-u)" flash -u
settle
check "danach loeschen" flash -o
check "danach leer" readback_equals <(head -c 4096 "$work/blank.bin") 4096

stop_chipsim
echo "stm32flash gegen morvane-chipsim: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
