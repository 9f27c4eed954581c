#!/usr/bin/env bash
# Runs every test program of a build as a user would by hand: from a folder of
# its own, without CTest's environment, twice in a row, each with a private
# temporary folder that must be empty afterwards. Assumes a finished build.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KX_BUILD_DIR:-$top/build}
export QT_QPA_PLATFORM=offscreen
# A German desktop, as the users have it.
export LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8
unset KX_TEST_SOURCE_DIR
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The private PostgreSQL server of some tests runs as a user of its own and
# must reach its folder below the temporary folder.
chmod 711 "$work"
failed=()
number=0
for test in "$build"/tests/*; do
  [ -f "$test" ] && [ -x "$test" ] || continue
  name=$(basename "$test")
  number=$((number + 1))
  for run in 1 2; do
    # Short folder names: socket paths below them must stay within the
    # system's limit of about 100 bytes, as they do below /tmp.
    tmp="$work/$number-$run"
    here="$work/$number-$run-cwd"
    runtime="$work/$number-$run-rt" # as a desktop session gives every user
    mkdir -p "$tmp" "$here" "$runtime"
    chmod 700 "$runtime"
    if ! (cd "$here" && TMPDIR="$tmp" XDG_RUNTIME_DIR="$runtime" "$test" >"$work/$name-$run.log" 2>&1); then
      failed+=("$name (run $run)")
      tail -n 30 "$work/$name-$run.log"
    elif [ -n "$(ls -A "$tmp")" ]; then
      failed+=("$name (run $run) left: $(ls -A "$tmp" | tr '\n' ' ')")
    fi
  done
done
if [ ${#failed[@]} -gt 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}"
  exit 1
fi
echo "All test programs passed twice from another folder and left nothing behind."
