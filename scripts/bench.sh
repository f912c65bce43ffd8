#!/usr/bin/env bash
# Builds Reelhouse for speed (Release, in build-bench/) and prints one table
# of the door's figures, each beside its reference measured in the same run.
# Usage: scripts/bench.sh [build-dir]
# IDLE_SECONDS (default 10), ECHO_KEYS (1000), BROWSE_LINES (100000) and
# LOOKUP_LINES (the line counts of the lookup runs, default "1000000 10000000")
# change the sizes.  The lookup runs measure the caller's search too, beside
# grep -i -F -c; requests_bench the first page of "Your requests".
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build-bench}"
gen=()
command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
jobs="$(nproc 2>/dev/null || echo 2)"
cmake -S "$here" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
if ! out="$(cmake --build "$build" -j "$jobs" --target reelhous idle_bench echo_bench startup_bench browse_bench \
        catalogue_bench hangup_bench requests_bench reelvol 2>&1)"; then
    echo "$out" >&2
    exit 1
fi

rows="$(mktemp)"
trap 'rm -f "$rows"' EXIT
run() {
    echo "== $*" >&2
    # Each benchmark's own report goes to standard error; its table rows here.
    local out
    out="$("$@")" || echo "failed: $*" >&2
    grep -v '^ROW' <<<"$out" >&2 || true
    grep '^ROW' <<<"$out" | cut -f2- >>"$rows" || true
}
run "$build/idle_bench" "${IDLE_SECONDS:-10}"
run "$build/echo_bench" "${ECHO_KEYS:-1000}"
run "$build/startup_bench" 5
run "$build/browse_bench" "${BROWSE_LINES:-100000}"
run "$build/hangup_bench" 3
for n in ${LOOKUP_LINES:-1000000 10000000}; do run "$build/catalogue_bench" "$n"; done
run "$build/requests_bench"

echo
printf '%-52s | %-36s | %s\n' "measure" "reelhous" "reference (same run)"
printf '%-52s-+-%-36s-+-%s\n' "$(printf '%.0s-' {1..52})" "$(printf '%.0s-' {1..36})" "$(printf '%.0s-' {1..30})"
while IFS=$'\t' read -r measure door ref; do
    printf '%-52s | %-36s | %s\n' "$measure" "$door" "$ref"
done <"$rows"

echo
echo "=== reelvol: restores, add and lookups beside their references (bench/reelvol_bench.sh)"
sh "$here/bench/reelvol_bench.sh" "$build/reelvol"
echo "=== reelvol: status at 10^5 finished requests, the status page beside a restore without it"
sh "$here/bench/reelvol_queue_bench.sh" "$build/reelvol"
