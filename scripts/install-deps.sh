#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-private-dev libqt6sql6-sqlite libqt6sql6-psql qt6-translations-l10n
  postgresql libpq-dev
  libqpdf-dev qpdf poppler-utils
  libbenchmark-dev libsqlite3-dev rapidjson-dev nlohmann-json3-dev libsimdjson-dev libstemmer-dev
  xvfb xauth fonts-dejavu-core fonts-liberation2
  dpkg-dev file man-db desktop-file-utils libglib2.0-bin
  # GAEB tenders and bids are checked against the official schemas.
  libxml2-utils
  # The packages' icons (rsvg-convert) and their check: lintian,
  # appstreamcli, and closing the window on the virtual display.
  librsvg2-bin lintian appstream python3-xlib
  # The screen-reader test: Orca on a desktop of its own (openbox, the AT-SPI
  # bus, a D-Bus session; xkbcomp for Orca's key map), keys typed with xdotool.
  orca openbox xdotool at-spi2-core dbus-daemon x11-xkb-utils
  locales
)

# The users' number formats: the tests run with the German locale active in
# the C library and in Qt, and compare with the English one.
locales=(de_DE.UTF-8 en_US.UTF-8)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
missing_locales=()
for l in "${locales[@]}"; do
  # locale -a writes "de_DE.utf8" for de_DE.UTF-8.
  short="${l%%.*}.utf8"
  locale -a 2>/dev/null | grep -qx "$short" || missing_locales+=("$l")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_locales[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Bitte als root ausführen oder sudo installieren: ${missing[*]} ${missing_locales[*]}" >&2; exit 1; }
  sudo="sudo"
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installiere: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
for l in "${missing_locales[@]}"; do
  echo "Erzeuge das Gebietsschema $l"
  # Kept in locale.gen too, so a later locale-gen (an update of the locales
  # package) does not remove it again.
  grep -qx "$l UTF-8" /etc/locale.gen 2>/dev/null || echo "$l UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo localedef -i "${l%%.*}" -f UTF-8 "$l"
done
