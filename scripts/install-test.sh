#!/usr/bin/env bash
# Installs a build into a temporary prefix and uses it as a normal user with a fresh home would:
# the window under Xvfb against the simulated chip (first start with the defaults, settings saved
# in ~/.config/morvane at a polite close, shown again at the next start), morvane-cli from the
# installed prefix, a portable copy that keeps its settings beside itself, and (as root, where a
# tmpfs can be mounted) a settings write on a full file system at a stop signal, which leaves the
# old file intact, reports on standard error and still ends the window.
#   scripts/install-test.sh BUILD_DIR
# As root the user is nobody (setpriv); as any other user, that user.
set -euo pipefail
if [[ $# -ne 1 ]]; then
  echo "Aufruf: $0 BUILD_DIR" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)

if [[ $(id -u) -eq 0 ]]; then
  if ! id nobody >/dev/null 2>&1 || ! command -v setpriv >/dev/null; then
    echo "install-test: übersprungen (root, aber kein Benutzer nobody oder kein setpriv)"
    exit 0
  fi
  user=nobody
  group=$(id -gn nobody)
else
  user=$(id -un)
  group=$(id -gn)
fi
command -v xvfb-run >/dev/null || { echo "install-test: xvfb-run fehlt (Paket xvfb)" >&2; exit 1; }

work=$(mktemp -d /tmp/morvane-install-test.XXXXXX)
mounted=
cleanup() {
  [[ -n $mounted ]] && umount "$mounted" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
prefix=$work/usr
home=$work/home
failures=0

fail() {
  echo "FEHLER: $*" >&2
  failures=$((failures + 1))
}
ok() { echo "ok: $*"; }

# The installation belongs to root as in /usr: the user may read it, not write it.
cmake --install "$build" --prefix "$prefix" >/dev/null
mkdir -p "$home"
cp "$root/data/sample.hex" "$home/"
chown -R "$user:$group" "$home"

# as_user HOME_DIR [VAR=value...] COMMAND...: runs as the user, in a clean environment.
as_user() {
  local h=$1
  shift
  mkdir -p "$h/runtime"
  chmod 700 "$h/runtime"
  chown -R "$user:$group" "$h"
  local env_cmd=(env -i "HOME=$h" "PATH=/usr/bin:/bin" "LANG=C.UTF-8" "XDG_RUNTIME_DIR=$h/runtime")
  if [[ $(id -u) -eq 0 ]]; then
    (cd "$h" && setpriv --reuid="$user" --regid="$group" --clear-groups "${env_cmd[@]}" "$@")
  else
    (cd "$h" && "${env_cmd[@]}" "$@")
  fi
}

# run_window TAG HOME_DIR PROGRAM [VAR=value...] [-- ARGS...]: starts the window under Xvfb with
# the simulated chip on COM1, waits for the report of its controls (TAG.controls in HOME_DIR),
# ends it with SIGTERM as a desktop session would, and waits for it to end (close_wait tenths of
# a second, 30 s unless set). An error report at start or at exit shows as a window that never
# reports or never ends; window_ended tells which.
run_window() {
  local tag=$1 h=$2 program=$3
  shift 3
  local vars=() args=()
  while [[ $# -gt 0 && $1 != -- ]]; do vars+=("$1"); shift; done
  [[ $# -gt 0 ]] && shift
  args=("$@")
  local controls=$h/$tag.controls pidfile=$h/$tag.pid
  rm -f "$controls" "$pidfile"
  as_user "$h" "${vars[@]}" MORVANE_COM1=sim MORVANE_CONTROLS="$controls" \
    xvfb-run -a -s "-screen 0 800x600x24" \
    sh -c '"$@" & echo $! > "$0"; wait $!' "$pidfile" "$program" "${args[@]}" \
    > "$work/$tag.log" 2>&1 &
  local launcher=$!
  window_launcher=$launcher
  local i
  for ((i = 0; i < 600; i++)); do
    [[ -s $controls ]] && break
    kill -0 "$launcher" 2>/dev/null || break
    sleep 0.1
  done
  if [[ ! -s $controls ]]; then
    fail "$tag: das Fenster hat seine Bedienelemente nicht gemeldet (Fehlermeldung beim Start?)"
    sed 's/^/  /' "$work/$tag.log" >&2
    [[ -s $pidfile ]] && kill -KILL "$(cat "$pidfile")" 2>/dev/null
    wait "$launcher" 2>/dev/null || true
    return 1
  fi
  kill -TERM "$(cat "$pidfile")"
  for ((i = 0; i < ${close_wait:-300}; i++)); do
    kill -0 "$launcher" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$launcher" 2>/dev/null; then
    window_ended=no
    return 0
  fi
  window_ended=yes
  local status=0
  wait "$launcher" || status=$?
  [[ $status -eq 0 ]] || fail "$tag: Exit-Code $status"
  return 0
}

# expect_controls TAG FILE LINE...: the report holds each line as it stands.
expect_controls() {
  local tag=$1 file=$2
  shift 2
  local line
  for line in "$@"; do
    grep -qxF -- "$line" "$file" || fail "$tag: erwartet \"$line\", gemeldet: $(grep -F -- "${line%%=*}=" "$file" | head -1)"
  done
  if grep -q '^Dialog\.' "$file"; then
    fail "$tag: ein weiteres Fenster ist offen: $(grep '^Dialog\.' "$file" | tr '\n' ' ')"
  fi
}

# settings_file FILE BAUD COM RESET BOOT CHIPNAM FLASH FLENG PAGES PAGETYP INI HEX: the file as the
# program writes it.
settings_file() {
  printf '%s\r\n' "BAUD    $2" "COM     $3" "RESET   $4" "BOOT    $5" "APSTART 0" "UNLOCK  0" \
    "CHIPNAM $6" "FLASH   $7" "FLENG   $8" "PAGES   $9" "PAGETYP ${10}" "INI     ${11}" \
    "HEX     ${12}" "LABER   9600" > "$1"
}

echo "== Installation in $prefix"
section=$failures
for f in bin/morvane bin/morvane-cli share/morvane/targets.cfi share/morvane/sample.hex \
  share/mime/packages/org.morvane.Morvane.xml \
  share/applications/org.morvane.Morvane.desktop share/metainfo/org.morvane.Morvane.metainfo.xml \
  share/icons/hicolor/scalable/apps/morvane.svg share/icons/hicolor/48x48/apps/morvane.png \
  share/icons/hicolor/128x128/apps/morvane.png share/icons/hicolor/256x256/apps/morvane.png \
  share/man/de/man1/morvane.1.gz share/man/de/man1/morvane-cli.1.gz share/man/man1/morvane.1.gz \
  share/man/man1/morvane-cli.1.gz share/doc/morvane/LICENSE; do
  [[ -f $prefix/$f ]] || fail "$f fehlt in der Installation"
done
for f in bin/morvane-chipsim bin/targets.cfi bin/default.cfp; do
  [[ ! -e $prefix/$f ]] || fail "$f gehört nicht in die Installation"
done
[[ $failures -eq $section ]] && ok "Dateien der Installation"

version=$(as_user "$home" "$prefix/bin/morvane-cli" --version)
[[ $version == "morvane-cli "* ]] || fail "morvane-cli --version: $version"
version=$(as_user "$home" "$prefix/bin/morvane" --version)
[[ $version == "morvane "* ]] || fail "morvane --version: $version"

chips=$(as_user "$home" "$prefix/bin/morvane-cli" chips | wc -l)
[[ $chips -gt 0 ]] || fail "morvane-cli chips: kein Chip aus share/morvane"

echo "== Fenster als $user, installiert"
section=$failures
cfg=$home/.config/morvane/default.cfp
if run_window first "$home" "$prefix/bin/morvane"; then
  expect_controls first "$home/first.controls" \
    "MainForm.Caption=Morvane:   Programmer via Bootlader Rev 1.04" \
    "PortComboBox.Text=COM 1" "BaudrateBox.Text=28800 Baud" "LaberBaudCombo.Text=9600 Baud" \
    "ChipresetRadio.ItemIndex=1" "BootmodeRadio.ItemIndex=4" "NachProgRadio.ItemIndex=0" \
    "EraRadio.ItemIndex=0" "ChipTypCombo.Text=STM32F???" "ChipTypCombo.ItemIndex=-1" \
    "ChipTypCombo.Items.Count=$chips" "KonfigDateiEdit.Text=" "HexDateiEdit.Text=" \
    "AusleseBisEdit.Text=bis 0003FFFF" "ChipAnzeige.Text=STM32F???,  1 Pages" \
    "StatusPanel.Caption=...pause" "MainPanel.Visible=1"
  [[ $window_ended == yes ]] || fail "first: das Fenster schließt nicht (Fehlermeldung beim Beenden?)"
  settings_file "$work/expected.cfp" 28800 1 1 4 "STM32F???" 134217728 262144 1 P "$cfg" ""
  if cmp -s "$cfg" "$work/expected.cfp"; then
    ok "erster Start: Vorgaben gezeigt, beim Schließen in $cfg gesichert"
  else
    fail "erster Start: $cfg hält nicht die Vorgaben: $(tr '\r\n' ' |' < "$cfg" 2>/dev/null)"
  fi
fi

# Second start: the connection test picks the chip from the catalogue, AUTO programs the image
# named on the command line; both are settings that the close saves.
if run_window second "$home" "$prefix/bin/morvane" MORVANE_AUTORUN=TestChipButton,AutoButton \
  -- "$home/sample.hex"; then
  report=$home/second.controls
  # The chip line shows CHIPNAM, which the connection test took from the catalogue.
  chip_line=$(sed -n 's/^ChipAnzeige\.Text=//p' "$report")
  chip=${chip_line%%,  *}
  [[ -n $chip && $chip != "STM32F???" ]] || fail "second: kein Chip aus dem Katalog erkannt ($chip_line)"
  grep -q '^StatusPanel\.Caption=programmiert in .*verifiziert bis' "$report" ||
    fail "second: AUTO nicht verifiziert: $(grep '^StatusPanel' "$report")"
  expect_controls second "$report" "KonfigDateiEdit.Text=$cfg" "HexDateiEdit.Text=$home/sample.hex"
  [[ $window_ended == yes ]] || fail "second: das Fenster schließt nicht"
  grep -qF "CHIPNAM $chip"$'\r' "$cfg" && grep -qF "HEX     $home/sample.hex"$'\r' "$cfg" ||
    fail "second: Chip und Image nicht gesichert: $(tr '\r\n' ' |' < "$cfg")"
  cp "$cfg" "$work/after-second.cfp"
fi

section=$failures
if run_window third "$home" "$prefix/bin/morvane"; then
  expect_controls third "$home/third.controls" "ChipTypCombo.Text=${chip:-?}" \
    "ChipAnzeige.Text=${chip_line:-?}" \
    "KonfigDateiEdit.Text=$cfg" "HexDateiEdit.Text=$home/sample.hex" \
    "StatusPanel.Caption=COM 1 (28800 Bd) offen" "ChipTypCombo.Items.Count=$chips"
  [[ $window_ended == yes ]] || fail "third: das Fenster schließt nicht"
  cmp -s "$cfg" "$work/after-second.cfp" ||
    fail "third: die Einstellungen haben sich geändert: $(tr '\r\n' ' |' < "$cfg")"
  [[ $failures -eq $section ]] && ok "dritter Start zeigt, was der zweite gesichert hat"
fi
[[ ! -e $prefix/bin/default.cfp ]] || fail "default.cfp neben dem installierten Programm"

echo "== morvane-cli als $user, installiert"
section=$failures
before=$(cat "$cfg" 2>/dev/null || true)
if out=$(as_user "$home" "$prefix/bin/morvane-cli" --device sim --baud 115200 auto \
  "$home/sample.hex" 2>&1); then
  [[ $out == *"verifiziert bis"* ]] && ok "morvane-cli --device sim auto: $out" ||
    fail "morvane-cli auto: $out"
else
  fail "morvane-cli auto endet mit $?: $out"
fi
[[ $(cat "$cfg") == "$before" ]] || fail "morvane-cli hat die Einstellungen geschrieben"

echo "== portable Kopie als $user"
section=$failures
portable=$home/portable
mkdir -p "$portable"
cp "$build/bin/morvane" "$build/bin/morvane-cli" "$build/bin/targets.cfi" "$portable/"
chown -R "$user:$group" "$portable"
other=$work/other-home
mkdir -p "$other"
if run_window portable "$other" "$portable/morvane"; then
  expect_controls portable "$other/portable.controls" "PortComboBox.Text=COM 1" \
    "ChipTypCombo.Items.Count=$chips" "StatusPanel.Caption=...pause"
  [[ $window_ended == yes ]] || fail "portable: das Fenster schließt nicht"
  settings_file "$work/expected.cfp" 28800 1 1 4 "STM32F???" 134217728 262144 1 P \
    "$portable/default.cfp" ""
  cmp -s "$portable/default.cfp" "$work/expected.cfp" ||
    fail "portable: default.cfp neben dem Programm fehlt oder ist anders"
  [[ ! -e $other/.config/morvane ]] || fail "portable: Einstellungen im Benutzerordner"
  [[ $failures -eq $section ]] && ok "portable Kopie hält ihre Einstellungen neben sich"
fi

echo "== volles Dateisystem"
section=$failures
full=$work/full
mkdir -p "$full"
if [[ $(id -u) -eq 0 ]] && mount -t tmpfs -o size=64k,mode=755 tmpfs "$full" 2>/dev/null; then
  mounted=$full
  mkdir -p "$full/morvane"
  # INI empty: the close would write the file's own name there, so any write shows.
  settings_file "$full/morvane/default.cfp" 57600 1 1 4 "STM32F???" 134217728 262144 1 P "" ""
  cp "$full/morvane/default.cfp" "$work/full-before.cfp"
  chown -R "$user:$group" "$full"
  dd if=/dev/zero of="$full/fill" bs=1k 2>/dev/null || true
  full_home=$work/full-home
  mkdir -p "$full_home"
  # The close must fail to write; at a stop signal the error goes to standard error and the
  # window still ends within 2 s (a dialog would keep it open for nobody to answer).
  if close_wait=20 run_window full "$full_home" "$prefix/bin/morvane" XDG_CONFIG_HOME="$full"; then
    expect_controls full "$full_home/full.controls" "BaudrateBox.Text=57600 Baud"
    if [[ $window_ended != yes ]]; then
      fail "full: das Fenster ist 2 s nach dem Signal noch offen"
      kill -KILL "$(cat "$full_home/full.pid")" 2>/dev/null
      wait "$window_launcher" 2>/dev/null || true
    fi
    grep -q "default.cfp" "$work/full.log" ||
      fail "full: kein Schreibfehler auf der Standardfehlerausgabe: $(cat "$work/full.log")"
    cmp -s "$full/morvane/default.cfp" "$work/full-before.cfp" ||
      fail "full: die alte default.cfp ist verändert"
    leftovers=$(find "$full/morvane" -mindepth 1 ! -name default.cfp)
    [[ -z $leftovers ]] || fail "full: liegen geblieben: $leftovers"
    [[ $failures -eq $section ]] && ok "Schreibfehler bei vollem Dateisystem: alte Einstellungen intakt"
  fi
  umount "$full" && mounted=
else
  echo "volles Dateisystem: übersprungen (kein tmpfs einzuhängen)"
fi

if [[ $failures -ne 0 ]]; then
  echo "install-test: $failures Fehler" >&2
  exit 1
fi
echo "install-test: alles in Ordnung"
