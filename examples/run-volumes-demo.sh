#!/bin/sh
# The demo door with its volumes built from archives: examples/volumes/
# holds volume 1 as a tar.gz, volume 2 as a zip and volume 3 as a
# compressed ISO 9660 image.  reelvol adds them to a copy of examples/demo,
# the door runs for a local call with a REELREQ.BAT that queues what you
# request, and reelvol restore then puts the files into downloads/.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
# REELHOUS and REELVOL name already built programs (the tests use them);
# otherwise both are built in build-demo (DEMO_BUILD names another
# directory), after scripts/deps.sh has installed what that needs (or said
# what to install), with the build's progress shown.
if [ -z "$REELHOUS" ] || [ -z "$REELVOL" ]; then
    . "$top/scripts/demo-build.sh"
    demo_build run-volumes-demo.sh reelhous reelvol
    REELHOUS=${REELHOUS:-$build/reelhous}
    REELVOL=${REELVOL:-$build/reelvol}
fi
export REELVOL
work=$(mktemp -d "${TMPDIR:-/tmp}/reelhouse-volumes.XXXXXX")
cp -p "$top"/examples/demo/* "$work"/
mkdir "$work/tapes" "$work/downloads"
for tape in 1.tar.gz 2.zip 3.iso.gz; do cp -p "$top/examples/volumes/$tape" "$work/tapes/"; done
cp -p "$top"/examples/volumes/REELREQ.BAT "$work/REELREQ.BAT"
"$REELVOL" add "$work" 1 "$work/tapes/1.tar.gz" "Communications programs and board lists"
"$REELVOL" add "$work" 2 "$work/tapes/2.zip" "Games, part one"
"$REELVOL" add "$work" 3 "$work/tapes/3.iso.gz" "Games, part two, with sources"
cd "$work"
status=0
"$REELHOUS" REEL.CFG || status=$?
echo "Reelhouse ended with exit code $status (255 quit, 254 request sent, 253 request refused)."
"$REELVOL" restore "$work" --to "$work/downloads" || true
echo "The demo door directory was $work"
echo "Restored into $work/downloads:"
ls -l "$work/downloads"
