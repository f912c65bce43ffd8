#!/bin/sh
# Builds Reelhouse and runs the demo door for a local call in this terminal.
# The door runs in a copy of examples/demo, so the drop-file write-back,
# log.inf and the requests it receives never change the repository.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
# REELHOUS names an already built program (the tests use it); otherwise
# the door is built in build-demo (DEMO_BUILD names another directory),
# after scripts/deps.sh has installed what that needs (or said what to
# install), with the build's progress shown.
if [ -z "$REELHOUS" ]; then
    . "$top/scripts/demo-build.sh"
    demo_build run-demo.sh reelhous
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
