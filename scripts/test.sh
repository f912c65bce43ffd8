#!/usr/bin/env bash
# Builds Reelhouse and runs every test, after installing what the build needs
# (scripts/deps.sh).  Usage: scripts/test.sh [build-dir] [extra cmake args...]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
shift || true
bash "$here/scripts/deps.sh" tests
gen=()
command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
jobs="$(nproc 2>/dev/null || echo 2)"
# Configure quietly, but show everything it said when it fails.
log="$(mktemp "${TMPDIR:-/tmp}/reelhouse-configure.XXXXXX")"
trap 'rm -f "$log"' EXIT
if ! cmake -S "$here" -B "$build" "${gen[@]}" "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "scripts/test.sh: configuring the build in $build failed" >&2
    exit 1
fi
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure --no-tests=error -j "$jobs" --timeout 300
