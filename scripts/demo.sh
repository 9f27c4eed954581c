#!/usr/bin/env bash
# Installs, builds and runs the program against the substitute exchange
# service with the bundled sample order and a demo data folder; with a tender
# file as argument (bash scripts/demo.sh data/sample-tender.X83) on that
# tender, without the service.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KX_BUILD_DIR:-$top/build}
demo=${KX_DEMO_DIR:-$build/demo}

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Kalkulation braucht eine grafische Oberfläche, aber es ist kein Bildschirm eingerichtet" >&2
  echo "(DISPLAY und WAYLAND_DISPLAY sind leer). Bitte in einer Desktop-Sitzung starten" >&2
  echo "oder mit einem virtuellen Bildschirm: xvfb-run -a bash scripts/demo.sh" >&2
  exit 1
fi

bash "$top/scripts/install-deps.sh"
KX_BUILD_DIR="$build" bash "$top/scripts/build.sh"

# With a tender (GAEB X83), the program calculates it without the host; the
# demo works on a copy, so the bid (X84) lands beside the copy.
if [ $# -gt 0 ]; then
  mkdir -p "$demo/tender" "$demo/data"
  tender="$demo/tender/$(basename "$1")"
  [ -f "$tender" ] || cp "$1" "$tender"
  LC_ALL=${LC_ALL:-de_DE.UTF-8} exec "$build/bin/kalkulation" --data "$demo/data" "$tender"
fi

# The service applies handed-back prices to its order file, so the demo works
# on its own copy; the next start shows the prices of the last hand-back.
mkdir -p "$demo/data" "$demo/received"
[ -f "$demo/order.json" ] || cp "$top/data/sample-order.json" "$demo/order.json"

log="$demo/service.log"
"$build/bin/kx-exchange-service" --order "$demo/order.json" --data "$demo/data" \
  --received "$demo/received" >"$log" 2>&1 &
service=$!
trap 'kill "$service" 2>/dev/null; wait "$service" 2>/dev/null || true' EXIT

for _ in $(seq 100); do
  grep -q 'bereit' "$log" 2>/dev/null && break
  kill -0 "$service" 2>/dev/null || { cat "$log" >&2; exit 1; }
  sleep 0.1
done

# German number formats, as the program's users have them; LC_ALL may be set
# to another German or Austrian locale beforehand.
LC_ALL=${LC_ALL:-de_DE.UTF-8} "$build/bin/kalkulation"
