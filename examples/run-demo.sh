#!/bin/sh
# Builds Reelhouse and runs the demo door for a local call in this terminal.
# The door runs in a copy of examples/demo, so the drop-file write-back,
# log.inf and the requests it receives never change the repository.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
# REELHOUS names an already built program (the tests use it); otherwise
# the door is built in build-demo, after scripts/deps.sh has installed what
# that needs (or said what to install).
if [ -z "$REELHOUS" ]; then
    bash "$top/scripts/deps.sh" programs
    build=$top/build-demo
    log=$(mktemp "${TMPDIR:-/tmp}/reelhouse-build.XXXXXX")
    if ! { cmake -S "$top" -B "$build" -DREEL_TESTS=OFF &&
           cmake --build "$build" --target reelhous -j 4; } >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        echo "run-demo.sh: building the door in $build failed" >&2
        exit 1
    fi
    rm -f "$log"
    REELHOUS=$build/reelhous
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/reelhouse-demo.XXXXXX")
cp -p "$top"/examples/demo/* "$work"/
cd "$work"
status=0
"$REELHOUS" REEL.CFG || status=$?
echo "Reelhouse ended with exit code $status (255 quit, 254 request sent, 253 request refused)."
echo "The demo door directory was $work"
if [ -f log.inf ]; then echo "log.inf:"; cat log.inf; fi
if [ -f requests.txt ]; then echo "REELREQ.BAT received:"; cat requests.txt; fi
