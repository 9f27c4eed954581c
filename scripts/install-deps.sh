#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-private-dev libqt6sql6-sqlite libqt6sql6-psql qt6-translations-l10n
  postgresql libpq-dev
  libqpdf-dev qpdf poppler-utils
  libbenchmark-dev libsqlite3-dev rapidjson-dev nlohmann-json3-dev libstemmer-dev
  xvfb xauth fonts-dejavu-core fonts-liberation2
  dpkg-dev file man-db desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Bitte als root ausführen oder sudo installieren: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
echo "Installiere: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
