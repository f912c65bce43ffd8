#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, installed by scripts/deps.sh when
# missing) and runs each over its corpus in fuzz/corpus, then fuzzes it for
# SECONDS more (default 60; 0 runs the corpus alone, a regression run).  New inputs go to the build directory,
# never into the tree; --merge folds them into fuzz/corpus, minimised.
# A crash, leak, undefined behaviour or fault leaves its input in
# BUILD/artifacts and the script ends with 1.
#
# Usage: scripts/fuzz.sh [--merge] [SECONDS] [TARGET...]
# Environment: FUZZ_BUILD (build-fuzz), FUZZ_JOBS targets run at once (1),
# FUZZ_ARGS more libFuzzer options.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD:-$here/build-fuzz}"
merge=0
if [ "${1:-}" = "--merge" ]; then merge=1; shift; fi
seconds="${1:-60}"
shift || true

bash "$here/scripts/deps.sh" fuzz
gen=()
command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
CXX=clang++ cmake -S "$here" -B "$build" "${gen[@]}" -DREEL_FUZZ=ON -DREEL_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz -j "$(nproc 2>/dev/null || echo 2)"

targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
    for d in "$here"/fuzz/corpus/*/; do targets+=("$(basename "$d")"); done
fi

# The targets write their files in a temporary directory of their own:
# in memory when /dev/shm is there (the write-back syncs the disk).
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
mkdir -p "$build/artifacts" "$build/logs"

run_one() {
    local t="$1" scratch="$build/corpus/$1" log="$build/logs/$1.log"
    mkdir -p "$scratch"
    local args=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-")
    if [ "$seconds" -gt 0 ]; then args+=(-max_total_time="$seconds"); else args+=(-runs=0); fi
    # shellcheck disable=SC2086
    if "$build/fuzz/fuzz_$t" "${args[@]}" ${FUZZ_ARGS:-} "$scratch" "$here/fuzz/corpus/$t" >"$log" 2>&1; then
        local runs
        runs="$(awk '/stat::number_of_executed_units/ {print $2}' "$log")"
        echo "fuzz $t: ok, $runs executions"
    else
        echo "fuzz $t: FAILED (log $log)"
        grep -hE 'FAULT|ERROR|SUMMARY|first:|second:|Test unit written' "$log" | head -8 | sed 's/^/  /'
        return 1
    fi
}
export -f run_one
export build here seconds

status=0
printf '%s\n' "${targets[@]}" | xargs -P "${FUZZ_JOBS:-1}" -I{} bash -c 'run_one "$@"' _ {} || status=1

if [ "$merge" -eq 1 ]; then
    for t in "${targets[@]}"; do
        tmp="$(mktemp -d)"
        "$build/fuzz/fuzz_$t" -merge=1 "$tmp" "$here/fuzz/corpus/$t" "$build/corpus/$t" >/dev/null 2>&1
        rm -f "$here/fuzz/corpus/$t"/*
        cp "$tmp"/* "$here/fuzz/corpus/$t"/
        rm -rf "$tmp"
        echo "merged $t: $(ls "$here/fuzz/corpus/$t" | wc -l) inputs"
    done
fi
exit "$status"
