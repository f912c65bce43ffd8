#!/bin/sh
# REELREQ.BAT of the demo.  Reelhouse runs it with the request as separate
# arguments: the port (0 in a local call), the volume (absent when no volume
# is asked), then the file names, or *.* for a whole volume.  It shows the
# request on the sysop's screen and keeps it in requests.txt.
port=$1
shift
{
    printf 'port %s:' "$port"
    for a in "$@"; do printf ' [%s]' "$a"; done
    printf '\n'
} >>requests.txt
printf '\r\n  REELREQ.BAT received: port %s' "$port"
for a in "$@"; do printf ' [%s]' "$a"; done
printf '\r\n'
sleep 3
