#!/usr/bin/env bash
# Checks a Debian package of Morvane: the control fields (name, the project's version, the
# dependencies computed from the shared libraries), the files it holds and those it must not
# hold, and the desktop entry, AppStream metainfo and manual pages inside it.
#   scripts/check-package.sh morvane_<version>_<arch>.deb
set -euo pipefail
if [[ $# -ne 1 ]]; then
  echo "Aufruf: $0 PAKET.deb" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
deb=$1
failures=0
fail() {
  echo "FEHLER: $*" >&2
  failures=$((failures + 1))
}
version=$(sed -n 's/^project(Morvane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")

control=$(dpkg-deb -I "$deb" control)
field() { sed -n "s/^$1: //p" <<<"$control"; }
[[ $(field Package) == morvane ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version), erwartet $version"
[[ $(field Section) == electronics ]] || fail "Section: $(field Section)"
[[ -n $(field Maintainer) ]] || fail "kein Maintainer"
[[ -n $(field Description) ]] || fail "keine Description"
depends=$(field Depends)
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
  [[ ", $depends," == *", $lib "* ]] || fail "Depends ohne $lib: $depends"
done
[[ $(field Recommends) == *qt6-translations-l10n* ]] || fail "Recommends: $(field Recommends)"

listing=$(dpkg-deb -c "$deb")
files=$(awk '{print $NF}' <<<"$listing" | sed 's|^\./|/|')
for f in /usr/bin/morvane /usr/bin/morvane-cli /usr/share/morvane/targets.cfi \
  /usr/share/morvane/sample.hex /usr/share/mime/packages/org.morvane.Morvane.xml \
  /usr/share/applications/org.morvane.Morvane.desktop \
  /usr/share/metainfo/org.morvane.Morvane.metainfo.xml \
  /usr/share/icons/hicolor/scalable/apps/morvane.svg /usr/share/icons/hicolor/48x48/apps/morvane.png \
  /usr/share/icons/hicolor/128x128/apps/morvane.png /usr/share/icons/hicolor/256x256/apps/morvane.png \
  /usr/share/man/de/man1/morvane.1.gz /usr/share/man/de/man1/morvane-cli.1.gz \
  /usr/share/man/man1/morvane.1.gz /usr/share/man/man1/morvane-cli.1.gz \
  /usr/share/doc/morvane/copyright /usr/share/doc/morvane/LICENSE; do
  grep -qxF "$f" <<<"$files" || fail "$f fehlt im Paket"
done
grep -q 'morvane-chipsim\|/usr/bin/targets.cfi\|default.cfp' <<<"$files" &&
  fail "gehört nicht ins Paket: $(grep 'morvane-chipsim\|/usr/bin/targets.cfi\|default.cfp' <<<"$files")"
grep -v '^/usr/' <<<"$files" | grep -qv '^/$' && fail "außerhalb von /usr: $(grep -v '^/usr/' <<<"$files")"
awk '$2 != "root/root" {bad = 1} END {exit !bad}' <<<"$listing" && fail "Dateien nicht root/root"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work"
out=$(desktop-file-validate "$work/usr/share/applications/org.morvane.Morvane.desktop" 2>&1) ||
  fail "desktop-file-validate: $out"
[[ -z $out ]] || fail "desktop-file-validate: $out"
grep -qx 'MimeType=application/x-morvane-config;text/x-hex;text/x-srecord;' \
  "$work/usr/share/applications/org.morvane.Morvane.desktop" || fail "MimeType fehlt im Menüeintrag"
cmp -s "$work/usr/share/morvane/sample.hex" "$root/data/sample.hex" || fail "sample.hex verändert"
if command -v xmllint >/dev/null; then
  out=$(xmllint --noout "$work/usr/share/mime/packages/org.morvane.Morvane.xml" 2>&1) ||
    fail "org.morvane.Morvane.xml: $out"
fi
for type in application/x-morvane-config text/x-hex text/x-srecord; do
  grep -qF "type=\"$type\"" "$work/usr/share/mime/packages/org.morvane.Morvane.xml" ||
    fail "$type fehlt in org.morvane.Morvane.xml"
done
out=$(appstreamcli validate --no-net "$work/usr/share/metainfo/org.morvane.Morvane.metainfo.xml" 2>&1) ||
  fail "appstreamcli validate: $out"
for page in "$work"/usr/share/man/*/man1/*.gz "$work"/usr/share/man/man1/*.gz; do
  out=$(zcat "$page" | groff -k -man -Tutf8 -ww -z 2>&1)
  [[ -z $out ]] || fail "$(basename "$page"): $out"
done
for program in morvane morvane-cli; do
  file "$work/usr/bin/$program" | grep -q ', stripped' || fail "$program nicht gestrippt"
done

if [[ $failures -ne 0 ]]; then
  echo "check-package: $failures Fehler in $deb" >&2
  exit 1
fi
echo "check-package: $(basename "$deb") in Ordnung ($(wc -l <<<"$files") Einträge; Depends: $depends)"
