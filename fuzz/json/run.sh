#!/bin/sh
# Builds the JSON parser fuzz target with clang's libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer, and runs it for the given number of minutes.
#   fuzz/json/run.sh [MINUTES] [BUILD_DIR]
# Findings land in BUILD_DIR/artifacts; the script exits non-zero on one.
set -eu
minutes=${1:-10}
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../../src" && pwd)
build=${2:-${KX_FUZZ_BUILD:-/work/build-json/fuzz}}
export here src build

if ! command -v clang++ >/dev/null 2>&1 || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  apt-get install -y clang libclang-rt-14-dev
fi

mkdir -p "$build/corpus" "$build/artifacts"
cp "$here"/corpus/* "$build/corpus/"

compile='clang++ -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src" $(pkg-config --cflags Qt6Core) \
  "$here/fuzz_parse.cpp" "$src/json/UKXJSON.cpp" "$src/json/UKXJSONText.cpp" \
  "$src/text/UAnsi.cpp" "$src/text/UTextUtil.cpp" \
  $(pkg-config --libs Qt6Core) -o "$build/fuzz_json_parse"'
# Only the compile takes the shared build lock; the run does not.
if [ -e /work/build.lock ]; then
  flock /work/build.lock sh -c "$compile"
else
  sh -c "$compile"
fi

ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  "$build/fuzz_json_parse" "$build/corpus" -max_total_time=$((minutes * 60)) -max_len=65536 \
  -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$build/artifacts/" -print_final_stats=1
