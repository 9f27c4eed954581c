#!/usr/bin/env bash
# Builds the Debian package from a built tree and tries it out as an
# administrator would: its fields and contents, then unpacked into a temporary
# root (dpkg -x) the installed programs run from there and find their data
# files in the installed share/kalkulation/.
# Usage: scripts/check-package.sh [BUILD_DIR]   (default: build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-${KX_BUILD_DIR:-$top/build}}" && pwd)
cpack=${CPACK_COMMAND:-cpack}

fail() { echo "Paketprüfung: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The package, built into a folder of its own so a parallel run cannot mix files.
(cd "$build" && "$cpack" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack schlug fehl"; }
deb=$(ls "$work"/out/kalkulation_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "kein Paket kalkulation_*.deb gebaut"
echo "Paket: $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kalkulation ] || fail "Paketname ist $(field Package)"
if [ -n "${KX_VERSION:-}" ]; then
  [ "$(field Version)" = "$KX_VERSION" ] || fail "Version $(field Version) statt $KX_VERSION"
fi
depends=$(field Depends)
for dep in libqt6sql6-sqlite qt6-translations-l10n libqt6core6 libqt6widgets6 libqpdf; do
  grep -q "$dep" <<<"$depends" || fail "Abhängigkeit $dep fehlt: $depends"
done
[[ "$(field Recommends)" == *libqt6sql6-psql* ]] || fail "Empfehlung libqt6sql6-psql fehlt"
description=$(field Description)
grep -q 'Kalkulation ist die Kalkulation' <<<"$description" || fail "deutsche Beschreibung fehlt"
grep -q 'Kalkulation is the calculation add-on' <<<"$description" || fail "englische Beschreibung fehlt"

# Exactly the program's files: no tests, benchmarks or build helpers.
dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
for path in /usr/bin/kalkulation /usr/bin/kalk-tool /usr/bin/kx-exchange-service \
  /usr/share/kalkulation/VOBDIC.adt /usr/share/kalkulation/VOBDIC.adi /usr/share/kalkulation/VOBDIC.adm \
  /usr/share/kalkulation/detailheader.rvf /usr/share/kalkulation/detail.rvf /usr/share/kalkulation/bottom.rvf \
  /usr/share/kalkulation/title.rvf /usr/share/kalkulation/subtotal.rvf \
  /usr/share/applications/kalkulation.desktop /usr/share/icons/hicolor/scalable/apps/kalkulation.svg \
  /usr/share/man/man1/kalkulation.1.gz /usr/share/man/man1/kalk-tool.1.gz /usr/share/man/man1/kx-exchange-service.1.gz; do
  grep -qx "$path" "$work/contents" || fail "$path fehlt im Paket"
done
if grep -E '/(test_|bench_|make-)[^/]*$' "$work/contents"; then
  fail "Test-, Benchmark- oder Bauprogramme im Paket"
fi
bins=$(grep -c '^/usr/bin/.' "$work/contents")
[ "$bins" -eq 3 ] || fail "$bins Programme in /usr/bin statt 3"

root="$work/root"
dpkg -x "$deb" "$root"
bin="$root/usr/bin"
share="$root/usr/share/kalkulation"
cmp -s "$share/VOBDIC.adt" "$build/bin/install/Zelkan001/VOBDIC.adt" || fail "VOBDIC.adt im Paket weicht ab"

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/kalkulation.desktop" || fail "Desktop-Eintrag ungültig"
fi

# The installed programs run from the temporary root without a display.
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
version=$(field Version)
[ "$("$bin/kalkulation" --version)" = "kalkulation $version" ] || fail "kalkulation --version"
[ "$("$bin/kalk-tool" --version)" = "kalk-tool $version" ] || fail "kalk-tool --version"
[ "$("$bin/kx-exchange-service" --version)" = "kx-exchange-service $version" ] || fail "kx-exchange-service --version"

"$bin/kalk-tool" json "$top/data/sample-order.json" >"$work/installed.json" || fail "installiertes kalk-tool json"
"$build/bin/kalk-tool" json "$top/data/sample-order.json" >"$work/built.json"
[ -s "$work/installed.json" ] || fail "kalk-tool json gab nichts aus"
cmp -s "$work/installed.json" "$work/built.json" || fail "installiertes kalk-tool json weicht vom gebauten ab"

# The install folder is not beside the installed program, so the memory
# template must come from the installed share/kalkulation/.
[ ! -e "$bin/install" ] || fail "install/ neben dem installierten Programm"
data="$work/data"
"$bin/kalk-tool" memory --data "$data" list >"$work/list.txt" || fail "kalk-tool memory list im leeren Datenordner"
for f in VOBDIC.adt VOBDIC.adi VOBDIC.adm; do
  [ -f "$data/Zelkan001/$f" ] || fail "$f nicht aus dem Installationsordner bereitgestellt"
done
cmp -s "$data/Zelkan001/VOBDIC.adi" "$share/VOBDIC.adi" || fail "VOBDIC.adi ist nicht die installierte Vorlage"

# The printout templates come from there too, where kalk-tool can print.
if "$bin/kalk-tool" --help | grep -q '^  print '; then
  "$bin/kalk-tool" print --order "$top/data/sample-order.json" --data "$data" --out "$work/print.pdf" ||
    fail "installiertes kalk-tool print"
  [ -s "$work/print.pdf" ] || fail "kalk-tool print schrieb kein PDF"
  for f in detailheader.rvf detail.rvf bottom.rvf title.rvf subtotal.rvf; do
    cmp -s "$data/Zelkan001/$f" "$share/$f" || fail "$f nicht aus dem Installationsordner bereitgestellt"
  done
fi

# The manual pages are readable: rendered without a warning from groff.
for page in kalkulation kalk-tool kx-exchange-service; do
  file="$root/usr/share/man/man1/$page.1.gz"
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" >"$work/$page.txt" 2>"$work/$page.warn" || fail "man -l $page"
  [ ! -s "$work/$page.warn" ] || { cat "$work/$page.warn" >&2; fail "Warnungen in der Handbuchseite $page"; }
  grep -q "RÜCKGABEWERT\|OPTIONEN" "$work/$page.txt" || fail "Handbuchseite $page ohne Abschnitte"
done
echo "Paketprüfung bestanden: $(basename "$deb"), $(wc -l <"$work/contents") Einträge"
