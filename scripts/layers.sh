#!/usr/bin/env bash
# Prints the table of the libraries and programs and what each links, made
# from the real target_link_libraries lines: CMake writes its dependency graph
# (--graphviz) while configuring into a temporary folder. docs/architecture.md
# carries the output; run this again when a link line changes.
#   bash scripts/layers.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Only our own targets and Qt's modules; no tests, benchmarks or package.
mkdir -p "$work/build"
cat >"$work/build/CMakeGraphVizOptions.cmake" <<'OPTIONS'
set(GRAPHVIZ_EXTERNAL_LIBS ON)
set(GRAPHVIZ_GENERATE_PER_TARGET OFF)
set(GRAPHVIZ_GENERATE_DEPENDERS OFF)
set(GRAPHVIZ_CUSTOM_TARGETS OFF)
OPTIONS
(cd "$work" && cmake -S "$top" -B "$work/build" -DKX_BUILD_TESTS=OFF -DKX_BUILD_BENCH=OFF -DKX_PACKAGE_CHECK=OFF \
  --graphviz="$work/graph.dot" >/dev/null)
# Nodes read '"node3" [ label = "kx_files", ... ];', edges '"node3" -> "node1" ...'.
echo "| Target | Links directly |"
echo "|---|---|"
awk '
  /\[ *label *= *"/ { match($0, /label *= *"[^"]*"/); s = substr($0, RSTART, RLENGTH); sub(/label *= *"/, "", s); sub(/"$/, "", s); name[$1] = s }
  $2 == "->" { from = name[$1]; to = name[$3]; if (from != "" && to != "") deps[from] = deps[from] (deps[from] != "" ? ", " : "") "`" to "`" }
  END { for (t in deps) if (t ~ /^(kx_|kalk|kx-)/) print "| `" t "` | " deps[t] " |" }' "$work/graph.dot" | sort
