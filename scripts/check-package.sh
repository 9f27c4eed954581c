#!/usr/bin/env bash
# Builds the Debian packages kalkulation and kalkulation-testhost with
# Debian's hardening flags (scripts/build-package.sh) and tries them as a
# Debian maintainer and an office administrator would: their fields and
# contents; lintian -E --pedantic and appstreamcli without an error or
# warning; both installed with dpkg into a throw-away root, the installed
# programs run from there (kalk-tool on an order and on a GAEB tender; the
# window twice as a normal user on a virtual display, against the installed
# substitute service: the settings are kept in the user's folder and nothing
# is written beside the program); the tenders' MIME types registered as
# shared-mime-info registers them; both purged again, leaving nothing behind.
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
  /usr/share/applications/kalkulation.desktop /usr/share/mime/packages/kalkulation-gaeb.xml \
  /usr/share/icons/hicolor/scalable/apps/kalkulation.svg \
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
desktop=$work/unpacked/usr/share/applications/kalkulation.desktop
desktop-file-validate "$desktop" || fail "Desktop-Eintrag ungültig"
# A file manager opens a tender with the program: the tender is its argument.
grep -qx 'MimeType=\(.*;\)\?application/x-gaeb-x83;.*' "$desktop" || fail "Desktop-Eintrag ohne MimeType application/x-gaeb-x83"
grep -qx 'Exec=kalkulation %f' "$desktop" || fail "Desktop-Eintrag übergibt die Datei nicht: $(grep '^Exec=' "$desktop")"
grep -q '<mediatype>application/x-gaeb-x83</mediatype>' "$metainfo" || fail "AppStream-Datei nennt application/x-gaeb-x83 nicht"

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
  for word in VOBDIC.INI Bieter.ini 'gaeb order' 'gaeb bid' X84; do
    grep -qF "$word" "$work/kalk-tool.${dir%%/*}.txt" || fail "$dir/kalk-tool(1) nennt $word nicht"
  done
  for word in Bieter.ini kalkulation/daten/ X84 application/x-gaeb-x83 XDG_DATA_HOME; do
    grep -qF "$word" "$work/kalkulation.${dir%%/*}.txt" || fail "$dir/kalkulation(1) nennt $word nicht"
  done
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

# A GAEB tender: the order document and the notes of the installed kalk-tool
# are the built one's; the bid lands beside the tender with the bidder of the
# data folder; a file that is no tender is told in German.
tender="$work/tender"
mkdir -p "$tender/daten/Zelkan001"
cp "$top/tests/gaeb/data/tender.X83" "$tender/LV.X83"
"$bin/kalk-tool" gaeb order "$tender/LV.X83" >"$tender/installed.json" 2>"$tender/installed.notes" ||
  { cat "$tender/installed.notes" >&2; fail "installiertes kalk-tool gaeb order"; }
"$build/bin/kalk-tool" gaeb order "$tender/LV.X83" >"$tender/built.json" 2>"$tender/built.notes"
grep -q '"LUID":"[0-9A-F-]\{36\}"' "$tender/installed.json" || fail "kalk-tool gaeb order gab kein Auftragsdokument aus"
cmp -s "$tender/installed.json" "$tender/built.json" || fail "installiertes kalk-tool gaeb order weicht vom gebauten ab"
cmp -s "$tender/installed.notes" "$tender/built.notes" || fail "die Hinweise des installierten kalk-tool gaeb order weichen ab"
if grep -v '^Hinweis: ' "$tender/installed.notes"; then
  fail "kalk-tool gaeb order schrieb anderes als Hinweise auf die Standardfehlerausgabe"
fi
printf '[Bieter]\r\nName1=Bau Muster GmbH\r\nStreet=Hauptstr. 5\r\nPCode=74072\r\nCity=Heilbronn\r\n' \
  >"$tender/daten/Zelkan001/Bieter.ini"
"$bin/kalk-tool" gaeb bid "$tender/LV.X83" --data "$tender/daten" --auto >"$tender/bid.txt" 2>"$tender/bid.notes" ||
  { cat "$tender/bid.notes" >&2; fail "installiertes kalk-tool gaeb bid"; }
[ -s "$tender/LV.X84" ] || fail "kalk-tool gaeb bid schrieb LV.X84 nicht neben die Ausschreibung: $(ls "$tender")"
grep -q '^Angebot .*LV\.X84 geschrieben: [0-9]* von [0-9]* Positionen mit Preis, Angebotssumme ' "$tender/bid.txt" ||
  fail "kalk-tool gaeb bid meldet: $(cat "$tender/bid.txt")"
grep -q '^[0-9]* Positionen aus dem Kalkulationsgedächtnis ausgefüllt\.$' "$tender/bid.txt" ||
  fail "kalk-tool gaeb bid --auto meldet: $(cat "$tender/bid.txt")"
grep -q '<Name1>Bau Muster GmbH</Name1>' "$tender/LV.X84" || fail "das Angebot trägt den Bieter aus Bieter.ini nicht"
grep -q '<DP>84</DP>' "$tender/LV.X84" || fail "LV.X84 ist kein Angebot (DP 84)"
rc=0
"$bin/kalk-tool" gaeb order "$top/data/sample-order.json" >"$tender/wrong.json" 2>"$tender/wrong.err" || rc=$?
[ "$rc" -eq 1 ] || fail "kalk-tool gaeb order einer JSON-Datei endete mit $rc statt 1"
grep -q 'ist keine GAEB-Datei' "$tender/wrong.err" || fail "keine deutsche Meldung für eine Datei ohne GAEB: $(cat "$tender/wrong.err")"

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

# The tenders' MIME types as a desktop sees them: the file triggers of
# shared-mime-info and desktop-file-utils on their folders rebuild the MIME
# database and the applications' cache (the package has no scripts of its own
# for them), here done by hand on a copy, so the installed tree stays as dpkg
# left it. A tender is typed by its ending in either case and, without one,
# by its content; the program is its default application.
for trigger in shared-mime-info:/usr/share/mime/packages desktop-file-utils:/usr/share/applications; do
  if dpkg-query --control-show "${trigger%%:*}" triggers >"$work/triggers" 2>/dev/null; then
    grep -qx "interest[-a-z]* ${trigger#*:}" "$work/triggers" ||
      fail "${trigger%%:*} hat keinen Trigger für ${trigger#*:}: $(cat "$work/triggers")"
  fi
done
if dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'postinst|postrm|triggers'; then
  fail "das Paket kalkulation hat eigene Skripte oder Trigger"
fi
mime="$work/mime"
mkdir -p "$mime/share/mime/packages" "$mime/share/applications" "$mime/home"
cp "$root/usr/share/mime/packages/kalkulation-gaeb.xml" "$mime/share/mime/packages/"
[ ! -f /usr/share/mime/packages/freedesktop.org.xml ] || cp /usr/share/mime/packages/freedesktop.org.xml "$mime/share/mime/packages/"
cp "$root/usr/share/applications/kalkulation.desktop" "$mime/share/applications/"
desk() {
  env -i PATH="$bin:/usr/bin:/bin" GIO_USE_VFS=local HOME="$mime/home" XDG_DATA_HOME="$mime/home" \
    XDG_CONFIG_HOME="$mime/home" XDG_DATA_DIRS="$mime/share" "$@"
}
desk update-mime-database "$mime/share/mime" >"$work/mime.log" 2>&1 || { cat "$work/mime.log" >&2; fail "update-mime-database"; }
[ ! -s "$work/mime.log" ] || { cat "$work/mime.log" >&2; fail "update-mime-database meldet etwas zu kalkulation-gaeb.xml"; }
grep -qx '[0-9]*:application/x-gaeb-x83:\*\.x83' "$mime/share/mime/globs2" || fail "*.x83 nicht als application/x-gaeb-x83 eingetragen"
grep -qx '[0-9]*:application/x-gaeb-x81:\*\.x81' "$mime/share/mime/globs2" || fail "*.x81 nicht als application/x-gaeb-x81 eingetragen"
desk update-desktop-database "$mime/share/applications" || fail "update-desktop-database"
grep -qx 'application/x-gaeb-x83=kalkulation.desktop;' "$mime/share/applications/mimeinfo.cache" ||
  fail "der Desktop-Eintrag ist nicht für application/x-gaeb-x83 eingetragen: $(cat "$mime/share/applications/mimeinfo.cache")"
if command -v gio >/dev/null; then
  for f in LV.X83 lv.x83 Ausschreibung; do
    cp "$top/tests/gaeb/data/tender.X83" "$mime/$f"
    type=$(desk gio info -a standard::content-type "$mime/$f" | sed -n 's/^ *standard::content-type: //p')
    [ "$type" = application/x-gaeb-x83 ] || fail "$f hat den Dateityp ${type:-keinen} statt application/x-gaeb-x83"
  done
  desk gio mime application/x-gaeb-x83 >"$work/gio-mime.txt" 2>&1 || true
  grep -q 'application/x-gaeb-x83.*: kalkulation\.desktop$' "$work/gio-mime.txt" ||
    fail "kalkulation ist nicht das Programm für LV.X83: $(cat "$work/gio-mime.txt")"
else
  echo "gio fehlt (Paket libglib2.0-bin): Dateityp der Ausschreibungen nur aus globs2 und mimeinfo.cache geprüft"
fi

# Purged again, nothing of the packages is left: only the empty package
# database the root started with.
dpkgroot --purge kalkulation kalkulation-testhost >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --purge schlug fehl"; }
left=$(find "$root" | grep -vxFf "$work/root-before" | grep -v "^$root/var/lib/dpkg/" || true)
[ -z "$left" ] || fail "nach dpkg --purge übrig: $left"
echo "Paketprüfung bestanden: $(basename "$deb") ($(wc -l <"$work/contents") Einträge), $(basename "$testhost") ($(wc -l <"$work/contents-testhost") Einträge)"
