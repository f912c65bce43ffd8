#!/bin/sh
# REELREQ.BAT that queues each confirmed request for "reelvol restore".
# Reelhouse runs it with the port, the volume (absent when no volume is
# asked) and the file names as separate arguments, and sets REEL_CALLER,
# REEL_NODE, REEL_DROPFILE and REEL_DOORDIR for it.  reelvol writes the
# request into REELVOL/queue/ of the door directory; REELVOL names the
# program when it is not on PATH.
exec "${REELVOL:-reelvol}" queue "${REEL_DOORDIR:-.}" "$@"
