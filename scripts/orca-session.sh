#!/usr/bin/env bash
# Runs a whole calculation job with the screen reader Orca listening and checks
# what it says at each step (tests/orca/orca_job.py); prints the transcript.
# Without --program and --service it takes them from ${KX_BUILD_DIR:-build}/bin.
# Other options go to the job: --keep keeps its logs, --allow-known-failures
# lets the expectations listed as known failures pass.
# Exit status: 0 passed, 1 failed, 77 Orca or the desktop tools missing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KX_BUILD_DIR:-$top/build}
args=("$@")
case " $* " in *" --program "*) ;; *) args+=(--program "$build/bin/kalkulation") ;; esac
case " $* " in *" --service "*) ;; *) args+=(--service "$build/bin/kx-exchange-service") ;; esac
command -v python3 >/dev/null || { echo "SKIP: python3 ist nicht installiert (scripts/install-deps.sh)"; exit 77; }
exec python3 "$top/tests/orca/orca_job.py" "${args[@]}"
