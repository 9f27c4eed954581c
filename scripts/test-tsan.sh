#!/usr/bin/env bash
# Builds the tests that run the exchange with the host on its worker thread
# (the main window's wait for the host, the substitute service, the
# hand-back's faults) and those of the printout, whose pages are laid out
# ahead on threads of their own, with ThreadSanitizer into
# ${KX_TSAN_BUILD_DIR:-build-tsan} and runs them. A data race stops the test
# that hit it, so the run fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KX_TSAN_BUILD_DIR:-$top/build-tsan}
jobs=${KX_JOBS:-$(nproc)}
bash "$top/scripts/install-deps.sh"

tests="test_ULiveImportFrmHostStates test_ULiveImportFrm test_FaultsHandBack test_ExchangeService test_UClientCommon
  test_URVPages test_URVDataGrid test_UCalcPrintout"
sanitize="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=${KX_BUILD_TYPE:-RelWithDebInfo} -DKX_BUILD_BENCH=OFF -DKX_PACKAGE_CHECK=OFF \
  -DKX_WERROR=OFF -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="$sanitize" >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" --target $tests kx-exchange-service kx_tests_data

# Qt is not built with the sanitizer: its own locks and atomics are invisible
# to it, so what happens inside Qt's libraries is not reported; our code is.
cat >"$build/tsan.supp" <<'SUPP'
called_from_lib:libQt6Core.so.6
called_from_lib:libQt6Test.so.6
called_from_lib:libQt6Gui.so.6
called_from_lib:libQt6Widgets.so.6
called_from_lib:libQt6Network.so.6
called_from_lib:libQt6Sql.so.6
called_from_lib:libglib-2.0.so.0
called_from_lib:libfontconfig.so.1
race:libQt6Core.so.6
race:libQt6Test.so.6
race:QTest::qRun
race:libQt6Gui.so.6
race:libQt6Widgets.so.6
race:libQt6Network.so.6
race:libglib-2.0.so.0
race:libfontconfig.so.1
deadlock:libQt6Core.so.6
SUPP
export QT_QPA_PLATFORM=offscreen
# The tests start the substitute service as a process of its own (fork and
# exec from a program with threads), which the sanitizer allows when told.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$build/tsan.supp"
cd "$build"
ctest --output-on-failure -j "${KX_JOBS:-$(nproc)}" -R "^($(echo $tests | tr ' ' '|'))\$" "$@"
