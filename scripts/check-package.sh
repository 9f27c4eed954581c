#!/usr/bin/env bash
# Builds the Debian packages kalkulation and kalkulation-testhost with
# Debian's hardening flags (scripts/build-package.sh) and tries them as a
# Debian maintainer and an office administrator would: their fields and
# contents; lintian -E --pedantic and appstreamcli without an error or
# warning; both installed with dpkg into a throw-away root, the installed
# programs run from there (the window twice as a normal user on a virtual
# display, against the installed substitute service: the settings are kept in
# the user's folder and nothing is written beside the program); both purged
# again, leaving nothing behind.
# Usage: scripts/check-package.sh [BUILD_DIR]   (default: build)
# The packages are built in BUILD_DIR/package-build, kept between runs so a
# second run builds only what changed; BUILD_DIR's own kalk-tool is the
# yardstick for the installed one.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-${KX_BUILD_DIR:-$top/build}}" && pwd)

fail() { echo "Paketprüfung: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

KX_PACKAGE_BUILD_DIR="$build/package-build" bash "$top/scripts/build-package.sh" "$work/out" >"$work/build.log" 2>&1 ||
  { tail -n 50 "$work/build.log" >&2; fail "Bau der Pakete schlug fehl"; }
deb=$(ls "$work"/out/kalkulation_*.deb 2>/dev/null | head -n 1)
testhost=$(ls "$work"/out/kalkulation-testhost_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "kein Paket kalkulation_*.deb gebaut"
[ -n "$testhost" ] || fail "kein Paket kalkulation-testhost_*.deb gebaut"
[ "$(ls "$work"/out/*.deb | wc -l)" -eq 2 ] || fail "mehr als zwei Pakete gebaut: $(ls "$work"/out/*.deb)"
echo "Pakete: $(basename "$deb") $(basename "$testhost")"

# Fields.
field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$deb" Package)" = kalkulation ] || fail "Paketname ist $(field "$deb" Package)"
[ "$(field "$testhost" Package)" = kalkulation-testhost ] || fail "Paketname ist $(field "$testhost" Package)"
version=$(field "$deb" Version)
if [ -n "${KX_VERSION:-}" ]; then
  [ "$version" = "$KX_VERSION" ] || fail "Version $version statt $KX_VERSION"
fi
[ "$(field "$testhost" Version)" = "$version" ] || fail "kalkulation-testhost hat eine andere Version"
depends=$(field "$deb" Depends)
for dep in libqt6sql6-sqlite fonts-liberation2 libqt6core6 libqt6widgets6 libqpdf; do
  grep -q "$dep" <<<"$depends" || fail "Abhängigkeit $dep fehlt: $depends"
done
! grep -q qt6-translations-l10n <<<"$depends" || fail "qt6-translations-l10n ist Abhängigkeit statt Empfehlung"
recommends=$(field "$deb" Recommends)
for rec in libqt6sql6-psql qt6-translations-l10n xdg-utils; do
  grep -q "$rec" <<<"$recommends" || fail "Empfehlung $rec fehlt: $recommends"
done
description=$(field "$deb" Description)
grep -q 'Kalkulation ist die Kalkulation' <<<"$description" || fail "deutsche Beschreibung fehlt"
grep -q 'Kalkulation is the calculation add-on' <<<"$description" || fail "englische Beschreibung fehlt"

# Contents: exactly the program's files, the service only in its own package.
contents() { dpkg-deb --contents "$1" | awk '{print $6}' | sed 's|^\./|/|'; }
contents "$deb" >"$work/contents"
contents "$testhost" >"$work/contents-testhost"
for path in /usr/bin/kalkulation /usr/bin/kalk-tool \
  /usr/share/kalkulation/VOBDIC.adt /usr/share/kalkulation/VOBDIC.adi /usr/share/kalkulation/VOBDIC.adm \
  /usr/share/kalkulation/detailheader.rvf /usr/share/kalkulation/detail.rvf /usr/share/kalkulation/bottom.rvf \
  /usr/share/kalkulation/title.rvf /usr/share/kalkulation/subtotal.rvf \
  /usr/share/applications/kalkulation.desktop /usr/share/icons/hicolor/scalable/apps/kalkulation.svg \
  /usr/share/icons/hicolor/48x48/apps/kalkulation.png /usr/share/icons/hicolor/256x256/apps/kalkulation.png \
  /usr/share/man/man1/kalkulation.1.gz /usr/share/man/man1/kalk-tool.1.gz \
  /usr/share/man/de/man1/kalkulation.1.gz /usr/share/man/de/man1/kalk-tool.1.gz \
  /usr/share/doc/kalkulation/copyright /usr/share/doc/kalkulation/changelog.gz \
  /usr/share/doc/kalkulation/Verwaltung.md; do
  grep -qx "$path" "$work/contents" || fail "$path fehlt im Paket kalkulation"
done
grep -qx '/usr/share/metainfo/[^/]*\.metainfo\.xml' "$work/contents" || fail "AppStream-Datei fehlt"
for path in /usr/bin/kx-exchange-service /usr/share/man/man1/kx-exchange-service.1.gz \
  /usr/share/man/de/man1/kx-exchange-service.1.gz \
  /usr/share/doc/kalkulation-testhost/copyright /usr/share/doc/kalkulation-testhost/changelog.gz; do
  grep -qx "$path" "$work/contents-testhost" || fail "$path fehlt im Paket kalkulation-testhost"
done
if grep -h kx-exchange-service "$work/contents"; then
  fail "der Ersatzdienst gehört nicht ins Paket kalkulation"
fi
if grep -hE '/(test_|bench_|make-)[^/]*$' "$work/contents" "$work/contents-testhost"; then
  fail "Test-, Benchmark- oder Bauprogramme im Paket"
fi
bins=$(grep -c '^/usr/bin/.' "$work/contents")
[ "$bins" -eq 2 ] || fail "$bins Programme in /usr/bin von kalkulation statt 2"
bins=$(grep -c '^/usr/bin/.' "$work/contents-testhost")
[ "$bins" -eq 1 ] || fail "$bins Programme in /usr/bin von kalkulation-testhost statt 1"

# Debian's own checks: no error, warning or pedantic remark of lintian, and
# valid AppStream metadata.
lintian -E --pedantic --fail-on error,warning,pedantic "$deb" "$testhost" >"$work/lintian.txt" 2>&1 ||
  { cat "$work/lintian.txt" >&2; fail "lintian meldet Fehler oder Warnungen"; }
if grep -E '^[EWPX]: ' "$work/lintian.txt"; then
  fail "lintian hat Anmerkungen"
fi

root="$work/root"
dpkg -x "$deb" "$work/unpacked"
metainfo=$(ls "$work"/unpacked/usr/share/metainfo/*.metainfo.xml)
appstreamcli validate --no-net --strict --pedantic "$metainfo" >"$work/appstream.txt" 2>&1 ||
  { cat "$work/appstream.txt" >&2; fail "appstreamcli validate meldet Fehler oder Warnungen"; }
desktop-file-validate "$work/unpacked/usr/share/applications/kalkulation.desktop" || fail "Desktop-Eintrag ungültig"

# The programs are built with the hardening flags: bind-now, relro, stack
# protector, and _FORTIFY_SOURCE, which shows as checked functions (the
# window program's --version prints with __printf_chk).
for program in kalkulation kalk-tool; do
  elf="$work/unpacked/usr/bin/$program"
  readelf -dlW --dyn-syms -S "$elf" >"$work/$program.elf"
  grep -q 'BIND_NOW' "$work/$program.elf" || fail "$program ohne -z now"
  grep -q 'GNU_RELRO' "$work/$program.elf" || fail "$program ohne relro"
  grep -q '__stack_chk_fail' "$work/$program.elf" || fail "$program ohne Stapelschutz"
  ! grep -q '\.comment' "$work/$program.elf" || fail "$program hat einen Abschnitt .comment"
done
grep -q '__printf_chk' "$work/kalkulation.elf" || fail "kalkulation ohne _FORTIFY_SOURCE"

# The manual pages, English and German, render without a warning of groff and
# name the files an administrator looks for.
for dir in man1 de/man1; do
  for page in kalkulation kalk-tool kx-exchange-service; do
    file=$(ls "$work"/unpacked/usr/share/man/$dir/$page.1.gz 2>/dev/null || true)
    [ -n "$file" ] || { dpkg -x "$testhost" "$work/unpacked-testhost"; file="$work/unpacked-testhost/usr/share/man/$dir/$page.1.gz"; }
    text="$work/$page.${dir%%/*}.txt"
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" >"$text" 2>"$text.warn" || fail "man -l $dir/$page"
    [ ! -s "$text.warn" ] || { cat "$text.warn" >&2; fail "Warnungen in der Handbuchseite $dir/$page"; }
    if [ "$dir" = man1 ]; then sections='EXIT STATUS|OPTIONS|ENVIRONMENT'; else sections='RÜCKGABEWERT|OPTIONEN|UMGEBUNG'; fi
    [ "$(grep -cE "^($sections)$" "$text")" -eq 3 ] || fail "Handbuchseite $dir/$page ohne $sections"
  done
  for word in VOBDIC.adt 'files/LUID.json' VOBDIC.INI UserMode.INI zelka01.COL LANG XDG_RUNTIME_DIR XDG_CONFIG_HOME; do
    grep -qF "$word" "$work/kalkulation.${dir%%/*}.txt" || fail "$dir/kalkulation(1) nennt $word nicht"
  done
  grep -qF VOBDIC.INI "$work/kalk-tool.${dir%%/*}.txt" || fail "$dir/kalk-tool(1) nennt VOBDIC.INI nicht"
done

# Installed with dpkg into a throw-away root of its own (its own package
# database; the libraries come from this system, so dependencies are not
# looked at there).
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
find "$root" >"$work/root-before"
dpkgroot() { dpkg --root="$root" --log=/dev/null --force-not-root --force-depends "$@"; }
dpkgroot --install "$deb" "$testhost" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --install schlug fehl"; }
[ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${db:Status-Abbrev}' kalkulation)" = "ii " ] ||
  fail "kalkulation ist nach dpkg --install nicht installiert"
bin="$root/usr/bin"
share="$root/usr/share/kalkulation"
cmp -s "$share/VOBDIC.adt" "$build/bin/install/Zelkan001/VOBDIC.adt" || fail "VOBDIC.adt im Paket weicht ab"
stamp="$work/installed.stamp"
touch "$stamp"

# The installed programs run from the throw-away root without a display.
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
[ "$("$bin/kalkulation" --version)" = "kalkulation $version" ] || fail "kalkulation --version"
[ "$("$bin/kalk-tool" --version)" = "kalk-tool $version" ] || fail "kalk-tool --version"
[ "$("$bin/kx-exchange-service" --version)" = "kx-exchange-service $version" ] || fail "kx-exchange-service --version"

"$bin/kalk-tool" json "$top/data/sample-order.json" >"$work/installed.json" || fail "installiertes kalk-tool json"
"$build/bin/kalk-tool" json "$top/data/sample-order.json" >"$work/built.json"
[ -s "$work/installed.json" ] || fail "kalk-tool json gab nichts aus"
cmp -s "$work/installed.json" "$work/built.json" || fail "installiertes kalk-tool json weicht vom gebauten ab"

# The install folder is not beside the installed program, so the memory
# template and the printout templates come from the installed
# share/kalkulation/.
[ ! -e "$bin/install" ] || fail "install/ neben dem installierten Programm"
data="$work/data"
"$bin/kalk-tool" memory --data "$data" list >"$work/list.txt" || fail "kalk-tool memory list im leeren Datenordner"
for f in VOBDIC.adt VOBDIC.adi VOBDIC.adm; do
  [ -f "$data/Zelkan001/$f" ] || fail "$f nicht aus dem Installationsordner bereitgestellt"
done
cmp -s "$data/Zelkan001/VOBDIC.adi" "$share/VOBDIC.adi" || fail "VOBDIC.adi ist nicht die installierte Vorlage"
"$bin/kalk-tool" print --order "$top/data/sample-order.json" --data "$data" --out "$work/print.pdf" ||
  fail "installiertes kalk-tool print"
[ -s "$work/print.pdf" ] || fail "kalk-tool print schrieb kein PDF"
for f in detailheader.rvf detail.rvf bottom.rvf title.rvf subtotal.rvf; do
  cmp -s "$data/Zelkan001/$f" "$share/$f" || fail "$f nicht aus dem Installationsordner bereitgestellt"
done

# The window, twice, as a normal user (as root: nobody) on a virtual display,
# against the installed substitute service. Closed as a window manager closes
# it, it stores its placement; the second start must read it back.
user="$work/user"
mkdir -p "$user/home" "$user/config" "$user/cache" "$user/tmp" "$user/data"
mkdir -m 0700 "$user/runtime"
cp "$top/data/sample-order.json" "$user/order.json"
cp "$top/tests/support/x11-close.py" "$user/"
cat >"$user/session.sh" <<'SESSION'
# One start of the installed program against the installed service; runs as
# the user inside xvfb-run. Arguments: ROOT USERDIR RUN
set -euo pipefail
root=$1 user=$2 run=$3
bad() { echo "Paketprüfung (Start $run): $*" >&2; cat "$user/service-$run.log" "$user/kalkulation-$run.log" >&2 2>/dev/null || true; exit 1; }
"$root/usr/bin/kx-exchange-service" --order "$user/order.json" --data "$user/data" >"$user/service-$run.log" 2>&1 &
service=$!
trap 'kill "$service" 2>/dev/null; wait "$service" 2>/dev/null || true' EXIT
for _ in $(seq 200); do
  grep -q bereit "$user/service-$run.log" && break
  kill -0 "$service" 2>/dev/null || bad "kx-exchange-service endete"
  sleep 0.1
done
grep -q bereit "$user/service-$run.log" || bad "kx-exchange-service wurde nicht bereit"
QT_QPA_PLATFORM=xcb "$root/usr/bin/kalkulation" >"$user/kalkulation-$run.log" 2>&1 &
app=$!
# The order is loaded once the last question of the start is answered.
for _ in $(seq 600); do
  grep -q CANPOSTJSON "$user/service-$run.log" && break
  kill -0 "$app" 2>/dev/null || bad "kalkulation endete vor dem Laden des Auftrags"
  sleep 0.1
done
grep -q CANPOSTJSON "$user/service-$run.log" || bad "kalkulation fragte nicht nach CANPOSTJSON"
# A close while the program still waits for the service is refused once;
# asked again, it closes.
for _ in $(seq 120); do
  kill -0 "$app" 2>/dev/null || break
  python3 "$user/x11-close.py" kalkulation || true
  sleep 0.5
done
if kill -0 "$app" 2>/dev/null; then
  kill "$app"
  bad "kalkulation schloss sein Fenster nicht"
fi
rc=0
wait "$app" || rc=$?
[ "$rc" -eq 0 ] || bad "kalkulation endete mit $rc"
SESSION
runas=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R 65534:65534 "$user"
  chmod 0755 "$work"
  runas=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
start() {
  "${runas[@]}" env -i PATH=/usr/bin:/bin HOME="$user/home" LANG=de_DE.UTF-8 \
    XDG_CONFIG_HOME="$user/config" XDG_CACHE_HOME="$user/cache" XDG_RUNTIME_DIR="$user/runtime" \
    TMPDIR="$user/tmp" KX_NO_VIEWER=1 \
    xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$user/session.sh" "$root" "$user" "$1" ||
    fail "das installierte Programm lief nicht als Benutzer (Start $1)"
}
settings="$user/config/kalkulation/UserMode.INI"
start 1
[ -f "$settings" ] || fail "nach dem ersten Start keine Einstellungen in \$XDG_CONFIG_HOME/kalkulation/"
grep -q '^zelka01\.Width=' "$settings" || fail "Fensterlage nicht gespeichert: $(cat "$settings")"
sed -i -e 's/^\(zelka01\.Width=\)[0-9-]*/\1777/' -e 's/^\(zelka01\.Height=\)[0-9-]*/\1555/' "$settings"
start 2
tr -d '\r' <"$settings" >"$work/settings.txt"
grep -qx 'zelka01\.Width=777' "$work/settings.txt" && grep -qx 'zelka01\.Height=555' "$work/settings.txt" ||
  fail "die Fenstergröße des ersten Starts galt beim zweiten nicht: $(cat "$settings")"
written=$(find "$root" -newer "$stamp" -not -path "$root/var/lib/dpkg*")
[ -z "$written" ] || fail "im Installationsbaum geschrieben: $written"

# Purged again, nothing of the packages is left: only the empty package
# database the root started with.
dpkgroot --purge kalkulation kalkulation-testhost >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --purge schlug fehl"; }
left=$(find "$root" | grep -vxFf "$work/root-before" | grep -v "^$root/var/lib/dpkg/" || true)
[ -z "$left" ] || fail "nach dpkg --purge übrig: $left"
echo "Paketprüfung bestanden: $(basename "$deb") ($(wc -l <"$work/contents") Einträge), $(basename "$testhost") ($(wc -l <"$work/contents-testhost") Einträge)"
