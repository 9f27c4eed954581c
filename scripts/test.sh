#!/usr/bin/env bash
# Installs, builds and runs every test headless.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KX_BUILD_DIR:-$top/build}
bash "$top/scripts/install-deps.sh"
KX_BUILD_DIR="$build" bash "$top/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j "${KX_JOBS:-$(nproc)}" "$@"
