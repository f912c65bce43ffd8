#!/usr/bin/env bash
# Builds Reelhouse (Release) and runs the benchmarks, each figure beside its
# reference measured in the same run.  Usage: scripts/bench.sh [build-dir]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build-bench}"
gen=()
command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
cmake -S "$here" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

echo "=== reelvol: add beside tar -tvf, restore beside tar -xf and unzip"
sh "$here/bench/reelvol_bench.sh" "$build/reelvol"
