#!/usr/bin/env bash
# Configures and builds everything into ${KX_BUILD_DIR:-build}. KX_WERROR=ON
# (as CI sets it) turns compiler warnings into errors.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KX_BUILD_DIR:-$top/build}
jobs=${KX_JOBS:-$(nproc)}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=${KX_BUILD_TYPE:-RelWithDebInfo} ${KX_WERROR:+-DKX_WERROR=$KX_WERROR} >/dev/null
cmake --build "$build" -j "$jobs"
