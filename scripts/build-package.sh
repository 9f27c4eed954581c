#!/usr/bin/env bash
# Builds the Debian packages kalkulation and kalkulation-testhost as Debian
# builds its own: in a build folder of their own with the flags of
# dpkg-buildflags (stack protector, _FORTIFY_SOURCE, relro and bind-now,
# PIE), without tests or benchmarks, and one CPack run for both packages.
# The developer build (scripts/build.sh) keeps its own flags.
# Usage: scripts/build-package.sh [OUT_DIR]   (default: the package build folder)
# KX_PACKAGE_BUILD_DIR names the package build folder (default: build-package).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KX_PACKAGE_BUILD_DIR:-$top/build-package}
out=${1:-$build}
jobs=${KX_JOBS:-$(nproc)}
cmake=${CMAKE_COMMAND:-cmake}
cpack=${CPACK_COMMAND:-cpack}

# dpkg-buildflags maps the current folder to "." in debug paths; the source
# folder is what should not show.
cd "$top"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
# CMake takes no CPPFLAGS: _FORTIFY_SOURCE goes with the compiler's flags.
# The packages are stripped, so no debug information is compiled (-g), and
# NDEBUG keeps assertions as in the developer build.
cxxflags=()
for flag in $(flags CPPFLAGS) $(flags CXXFLAGS); do
  [ "$flag" = -g ] || cxxflags+=("$flag")
done
cxxflags+=(-DNDEBUG)
ldflags=$(flags LDFLAGS)

"$cmake" -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_CXX_FLAGS="${cxxflags[*]}" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DKX_BUILD_TESTS=OFF -DKX_BUILD_BENCH=OFF -DKX_PACKAGE_CHECK=OFF \
  ${KX_WERROR:+-DKX_WERROR=$KX_WERROR} >/dev/null
"$cmake" --build "$build" -j "$jobs"
mkdir -p "$out"
out=$(cd "$out" && pwd)
(cd "$build" && "$cpack" -G DEB -B "$out" >"$build/cpack.log" 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
ls "$out"/*.deb
