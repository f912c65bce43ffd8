#!/bin/sh
# The queue in the open, each figure beside its reference from the same
# run, interleaved (the order swapped every pair), medians of RUNS pairs,
# the target on the same line:
#   status    with DONE finished and QUEUED waiting requests
#                      vs  the same with 1,000 finished      target 100 ms; memory flat (1.1x)
#   restore   of a one-file request with --html (the page rewritten after each change)
#                      vs  the same without                  target +5% (wall time, and CPU time)
# Defaults are the issue's sizes: RUNS=11 DONE=100000 QUEUED=1000.
# $TMPDIR must be on a disk file system (not tmpfs): the syncs are measured.
# Usage: bench/reelvol_queue_bench.sh [path/to/reelvol]   (needs python3, GNU time)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
reelvol=${1:-$top/build/reelvol}
[ -x "$reelvol" ] || { echo "no reelvol at $reelvol (build first)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "the benchmark needs GNU time (/usr/bin/time)" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/reelvol-queue-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
exec python3 - "$reelvol" "$work" "$top/bench" <<'PY'
import os, shutil, subprocess, sys, tarfile, io

reelvol, work = sys.argv[1], sys.argv[2]
sys.path.insert(0, sys.argv[3])
from benchlib import pair, run
env = lambda name, default: int(os.environ.get(name, default))
RUNS, DONE, QUEUED = env("RUNS", 11), env("DONE", 100000), env("QUEUED", 1000)
W = lambda *p: os.path.join(work, *p)

def door(name, done):
    """A door directory with volume 3 (a small tar), QUEUED requests waiting
    and `done` finished, in the files' own form."""
    d = W(name)
    os.makedirs(d + "/REELVOL/queue")
    os.makedirs(d + "/REELVOL/done")
    os.makedirs(d + "/REELVOL/bad")
    with open(d + "/VOLUME", "w") as f:
        f.write("   Volume  3   Games\r\n")
    open(d + "/REELINDX.DAT", "w").close()
    subprocess.run([reelvol, "add", d, "3", W("v3.tar")], check=True, stdout=subprocess.DEVNULL)
    def request(i, finished):
        head = (f"reelvol request 2\nqueued 2026-12-{1 + i % 28:02d}T06:40:00Z\ncaller CALLER {i % 97}\n"
                f"node {i % 8}\ndropfile /bbs/node/DOOR.SYS\ndoordir {d}\narg 1\narg 3\narg GAME{i % 50}.ZIP\n")
        if finished:
            head += (f"result 2026-12-21T06:47:00Z\nstate done\n"
                     f"file restored\tGAME{i % 50}.ZIP\t120 bytes from volume 3\n")
        return head
    with open(d + "/REELVOL/done.log", "w") as log:
        for i in range(done):
            name = f"20261101T000000.{i:09d}-0000000001-0.req"
            with open(f"{d}/REELVOL/done/{name}", "w") as f:
                f.write(request(i, True))
            log.write(name + "\n")
    for i in range(QUEUED):
        with open(f"{d}/REELVOL/queue/20261221T000000.{i:09d}-0000000002-0.req", "w") as f:
            f.write(request(i, False))
    return d

with tarfile.open(W("v3.tar"), "w") as t:
    for i in range(50):
        data = bytes(range(256)) * 40
        info = tarfile.TarInfo(f"GAME{i}.ZIP")
        info.size, info.mtime = len(data), 786240000
        t.addfile(info, io.BytesIO(data))
big, small = door("big", DONE), door("small", 1000)

# status's exit bits say there is no worker (and what is kept back).
STATUS_OK = (32, 40, 96, 104)
status = lambda d: (lambda: run([reelvol, "status", d], ok=STATUS_OK))
tb, ts = pair(status(big), status(small), RUNS, peaks=False)[:2]
mb = max(run([reelvol, "status", big], peak=True, ok=STATUS_OK) for _ in range(3))
ms = max(run([reelvol, "status", small], peak=True, ok=STATUS_OK) for _ in range(3))
print(f"status, {DONE} done + {QUEUED} queued      {tb * 1000:8.1f} ms   beside {ts * 1000:8.1f} ms with 1000 done"
      f"   target <= 100 ms")
print(f"status peak memory, {DONE} done     {mb:8d} KiB  beside {ms:8d} KiB with 1000 done"
      f"   ratio {mb / ms:.2f} (target <= 1.10, flat)")

# One-file restores, with and without the page; the queue and downloads
# made afresh before each (untimed).
one = W("one")
os.makedirs(one + "/REELVOL/queue")
with open(one + "/VOLUME", "w") as f:
    f.write("   Volume  3   Games\r\n")
open(one + "/REELINDX.DAT", "w").close()
subprocess.run([reelvol, "add", one, "3", W("v3.tar")], check=True, stdout=subprocess.DEVNULL)
dl, page = W("dl"), W("page.html")
def prepare():
    shutil.rmtree(dl, ignore_errors=True)
    os.makedirs(dl)
    for sub in ("queue", "done"):
        shutil.rmtree(f"{one}/REELVOL/{sub}", ignore_errors=True)
        os.makedirs(f"{one}/REELVOL/{sub}")
    if os.path.exists(one + "/REELVOL/placed.log"):
        os.unlink(one + "/REELVOL/placed.log")
    subprocess.run([reelvol, "queue", one, "1", "3", "GAME7.ZIP"], check=True, stderr=subprocess.DEVNULL)
restore = lambda *extra: (lambda: run([reelvol, "restore", one, "--to", dl, *extra]))
th, tp, ch, cp, _, _ = pair(restore("--html", page), restore(), RUNS, prepare, prepare, peaks=False)
print(f"restore of a one-file request, --html  {th * 1000:8.2f} ms   beside {tp * 1000:8.2f} ms without"
      f"   +{(th / tp - 1) * 100:.1f}% (target <= +5%)")
print(f"  the same in CPU time (user+system)    {ch * 1000:8.2f} ms   beside {cp * 1000:8.2f} ms without"
      f"   +{(ch / cp - 1) * 100:.1f}% (target <= +5%)")
print(f"  load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} CPUs")
PY
