#!/usr/bin/env bash
# Installs the Debian package on a clean Debian 12 as a user would (apt-get install ./morvane_*.deb)
# and uses it as a normal user: morvane-cli against the simulated chip, and the window started
# from its menu entry under Xvfb, AUTO pressed, closed, started again. Not part of scripts/test:
# it needs root and the network to the Debian mirror, and takes a few minutes the first time.
#   scripts/deb-clean-install-test.sh morvane_<version>_<arch>.deb [SCREENSHOT.png]
# The clean system is a debootstrap of bookworm (minbase), made once and kept outside the clone
# (MORVANE_CHROOT, default ~/.cache/morvane/bookworm-root); each run works on an overlay of it, so
# it stays clean. The mirror is the one of this machine's apt sources.
set -euo pipefail
if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "Aufruf: $0 PAKET.deb [BILDSCHIRMFOTO.png]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
deb=$(realpath "$1")
shot=${2:+$(realpath -m "$2")}
[[ $(id -u) -eq 0 ]] || { echo "deb-clean-install-test: nur als root" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "debootstrap fehlt (Paket debootstrap)" >&2; exit 1; }

base=${MORVANE_CHROOT:-$HOME/.cache/morvane/bookworm-root}
if [[ ! -f $base/.complete ]]; then
  mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null |
    grep -v security | head -1)
  [[ -n $mirror ]] || mirror=$(awk '$1 == "deb" && $3 == "bookworm" {print $2; exit}' /etc/apt/sources.list)
  [[ -n $mirror ]] || { echo "kein Debian-Spiegel in den apt-Quellen" >&2; exit 1; }
  echo "== debootstrap bookworm nach $base"
  rm -rf "$base.tmp"
  mkdir -p "$(dirname "$base")"
  debootstrap --variant=minbase bookworm "$base.tmp" "$mirror" >"$base.log" 2>&1 ||
    { tail -20 "$base.log" >&2; exit 1; }
  touch "$base.tmp/.complete"
  rm -rf "$base"
  mv "$base.tmp" "$base"
fi

work=$(mktemp -d /tmp/morvane-deb-test.XXXXXX)
sys=$work/root
mkdir -p "$work/upper" "$work/overlay-work" "$sys"
mounts=()
cleanup() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}"; done
  rm -rf "$work"
}
trap cleanup EXIT
if mount -t overlay overlay -o "lowerdir=$base,upperdir=$work/upper,workdir=$work/overlay-work" "$sys" 2>/dev/null; then
  mounts+=("$sys")
else
  cp -a "$base/." "$sys/"
fi
mount -t proc proc "$sys/proc" && mounts+=("$sys/proc")
mount --bind /dev "$sys/dev" && mounts+=("$sys/dev")
mount -t devpts devpts "$sys/dev/pts" -o newinstance,ptmxmode=0666 && mounts+=("$sys/dev/pts")
cp /etc/resolv.conf "$sys/etc/resolv.conf"
cp "$deb" "$root/data/sample.hex" "$sys/tmp/"
in_sys() { chroot "$sys" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

echo "== apt-get install ./$(basename "$deb")"
start=$(date +%s)
in_sys sh -c 'export DEBIAN_FRONTEND=noninteractive; apt-get update -qq &&
  apt-get install -y -qq "$1" >/tmp/apt.log 2>&1 || { tail -30 /tmp/apt.log; exit 1; }' \
  sh "/tmp/$(basename "$deb")"
echo "installiert in $(( $(date +%s) - start )) s: $(in_sys dpkg-query -W -f='${Package} ${Version}' morvane)"
# Only what the test itself needs: a display for the window.
in_sys sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends xvfb xauth >/dev/null'
in_sys useradd -m -s /bin/bash anwender
as_user() {
  chroot "$sys" runuser -u anwender -- env -i HOME=/home/anwender PATH=/usr/bin:/bin \
    LANG=C.UTF-8 XDG_RUNTIME_DIR=/tmp/anwender-runtime "$@"
}
in_sys install -d -o anwender -m 700 /tmp/anwender-runtime
in_sys install -o anwender -m 644 /tmp/sample.hex /home/anwender/sample.hex

echo "== morvane-cli als anwender"
as_user morvane-cli --version
as_user sh -c 'cd && morvane-cli --device sim --baud 115200 auto sample.hex'

echo "== Fenster aus dem Menüeintrag als anwender"
desktop=$sys/usr/share/applications/org.morvane.Morvane.desktop
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
# As the desktop runs it for a file opened with it: %f becomes the file.
command_line=${exec_line//%f//home/anwender/sample.hex}
echo "Exec: $command_line"
# shellcheck disable=SC2086  # the Exec line is split into words, as the desktop does
as_user sh -c 'cd && MORVANE_COM1=sim MORVANE_AUTORUN=AutoButton MORVANE_CONTROLS=$HOME/first.txt \
  MORVANE_SCREENSHOT=$HOME/first.png timeout 60 xvfb-run -a -s "-screen 0 800x600x24" '"$command_line"
status=$(sed -n 's/^StatusPanel\.Caption=//p' "$sys/home/anwender/first.txt")
echo "Statuszeile nach AUTO: $status"
[[ $status == programmiert*verifiziert\ bis* ]] || { echo "FEHLER: AUTO nicht verifiziert" >&2; exit 1; }
grep -q '^Dialog\.' "$sys/home/anwender/first.txt" && { echo "FEHLER: Fehlermeldung offen" >&2; exit 1; }
cfg=$sys/home/anwender/.config/morvane/default.cfp
grep -q "^HEX     /home/anwender/sample.hex" "$cfg" ||
  { echo "FEHLER: Einstellungen nicht gesichert" >&2; exit 1; }
as_user sh -c 'cd && MORVANE_COM1=sim MORVANE_CONTROLS=$HOME/second.txt MORVANE_SCREENSHOT=$HOME/second.png \
  timeout 60 xvfb-run -a -s "-screen 0 800x600x24" morvane'
grep -qxF "HexDateiEdit.Text=/home/anwender/sample.hex" "$sys/home/anwender/second.txt" ||
  { echo "FEHLER: zweiter Start zeigt das Image nicht" >&2; exit 1; }
[[ -n $shot ]] && cp "$sys/home/anwender/first.png" "$shot" && echo "Bildschirmfoto: $shot"
echo "deb-clean-install-test: $(basename "$deb") installiert und benutzt, in $(( $(date +%s) - start )) s"
