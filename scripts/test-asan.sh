#!/usr/bin/env bash
# Builds everything but the benchmarks and the package check with
# AddressSanitizer and UndefinedBehaviorSanitizer into
# ${KX_ASAN_BUILD_DIR:-build-asan} and runs the whole test suite under them.
# Any memory error, leak or undefined behaviour stops the test that hit it, so
# the suite fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KX_ASAN_BUILD_DIR:-$top/build-asan}
jobs=${KX_JOBS:-$(nproc)}
bash "$top/scripts/install-deps.sh"

sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# GCC's flow warnings misfire on instrumented code (maybe-uninitialized in
# std::optional and Qt templates); the normal build keeps warnings as errors.
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=${KX_BUILD_TYPE:-RelWithDebInfo} -DKX_BUILD_BENCH=OFF -DKX_PACKAGE_CHECK=OFF \
  -DKX_WERROR=OFF -DCMAKE_CXX_FLAGS="$sanitize -Wno-maybe-uninitialized" -DCMAKE_EXE_LINKER_FLAGS="$sanitize" >/dev/null
# KX_ASAN_TARGETS builds only those targets (and runs every test that is built).
cmake --build "$build" -j "$jobs" ${KX_ASAN_TARGETS:+--target $KX_ASAN_TARGETS}

# Memory the system's font and graphics libraries keep for the whole process
# is not ours to free.
cat >"$build/lsan.supp" <<'SUPP'
leak:libfontconfig.so
leak:libfreetype.so
SUPP
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=${KX_ASAN_LEAKS:-1}:strict_init_order=1:detect_stack_use_after_return=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$build/lsan.supp
cd "$build"
# The screen-reader job runs in the normal suite: its timing is Orca's, and
# the desktop's own libraries are not ours to check for leaks.
ctest --output-on-failure -j "${KX_JOBS:-$(nproc)}" -LE orca "$@"
