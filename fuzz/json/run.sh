#!/bin/sh
# The JSON parser target alone; see scripts/fuzz.
#   fuzz/json/run.sh [MINUTES]
exec "$(dirname "$0")/../../scripts/fuzz" "${1:-10}" json
