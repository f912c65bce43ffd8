#!/bin/sh
# reelvol's benchmark: each case timed in interleaved pairs with its
# reference from the same run (the order of the two swapped every pair),
# medians of RUNS pairs, peak memory beside the reference's, the target on
# the same line:
#   restore   FILES small files in one *.* request   vs  tar -xf + sync -f      target 1.5x
#   restore   FILES files into a directory of ENTRIES entries
#                                                    vs  the same into an empty one   1.2x
#   restore   a 7-file request into ENTRIES entries  vs  the same into an empty one   (none)
#   add       a tar of MEMBERS members               vs  bsdtar -tvf             1.2x, 80 MB
#   add       a 1,000-member volume to a door of DOOR names
#                                                    vs  the same into an empty door + cp of its REELINDX.DAT  1.5x
#   restore by name through DOOR lines of REELINDX.DAT
#                                                    vs  grep -F -m1 + the same restore with the volume named  1.2x
#   restore   the last member of a BIG_MB MB tar / zip  vs  tar -xf / unzip      1.2x
# Sizes (small defaults, so scripts/bench.sh stays a few minutes):
#   RUNS=5 FILES=1000 ENTRIES=10000 MEMBERS=100000 DOOR=100000 BIG_MB=64
# The sizes of the issue, for a longer run (about 4 GB under $TMPDIR, some
# minutes to build the archives):
#   ENTRIES=100000 MEMBERS=1000000 DOOR=1000000 BIG_MB=1024
# $TMPDIR must be on a disk file system (not tmpfs): the syncs are measured.
# Usage: bench/reelvol_bench.sh [path/to/reelvol]   (needs python3, tar,
# bsdtar, grep, unzip)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
reelvol=${1:-$top/build/reelvol}
[ -x "$reelvol" ] || { echo "no reelvol at $reelvol (build first)" >&2; exit 2; }
for tool in python3 tar bsdtar grep unzip; do
    command -v "$tool" >/dev/null 2>&1 || { echo "the benchmark needs $tool" >&2; exit 2; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/reelvol-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
exec python3 - "$reelvol" "$work" "$top/bench" <<'PY'
import io, os, shutil, subprocess, sys, tarfile, zipfile

reelvol, work = sys.argv[1], sys.argv[2]
sys.path.insert(0, sys.argv[3])
import benchlib
from benchlib import run
env = lambda name, default: int(os.environ.get(name, default))
RUNS, FILES, ENTRIES = env("RUNS", 5), env("FILES", 1000), env("ENTRIES", 10000)
MEMBERS, DOOR, BIG_MB = env("MEMBERS", 100000), env("DOOR", 100000), env("BIG_MB", 64)
W = lambda *p: os.path.join(work, *p)
rows = []

def steps(commands):
    """Several commands one after the other (a function of peak, as run)."""
    return lambda peak=False: (max if peak else sum)(run(c, peak=peak) for c in commands)

def pair(measure, reference, prepare_m=None, prepare_r=None):
    return benchlib.pair(measure, reference, RUNS, prepare_m, prepare_r)

def row(case, ref, result, target, memtarget=None):
    t, r, m, mr = result.wall, result.ref_wall, result.peak, result.ref_peak
    ratio = t / r
    ok = "met" if ratio <= target and (memtarget is None or m <= memtarget * 1024) else "MISSED"
    mem = f"{m / 1024:.1f} MB vs {mr / 1024:.1f} MB"
    goal = f"target {target}x" + (f", {memtarget} MB" if memtarget else "")
    rows.append((case, f"{t * 1000:.1f} ms", f"{ref} {r * 1000:.1f} ms", f"{ratio:.2f}x", mem, f"{goal}: {ok}"))
    print(f"{case}: {t * 1000:.1f} ms vs {ref} {r * 1000:.1f} ms = {ratio:.2f}x ({goal}: {ok}); peak {mem}",
          file=sys.stderr, flush=True)

def note(case, ref, result, was):
    t, r, m, mr = result.wall, result.ref_wall, result.peak, result.ref_peak
    rows.append((case, f"{t * 1000:.1f} ms", f"{ref} {r * 1000:.1f} ms", f"{t / r:.2f}x",
                 f"{m / 1024:.1f} MB vs {mr / 1024:.1f} MB", f"no target ({was})"))
    print(f"{case}: {t * 1000:.1f} ms vs {ref} {r * 1000:.1f} ms = {t / r:.2f}x", file=sys.stderr, flush=True)

def tar_of(path, members):
    with tarfile.open(path, "w", format=tarfile.USTAR_FORMAT) as t:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.size, info.mtime = len(data), 786240000
            t.addfile(info, io.BytesIO(data))

def many(n):
    for i in range(n):
        yield f"dir{i // 1000:04d}/member file {i:07d}.txt", b"x" * (i % 200)

def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)

def vol(*args):
    subprocess.run([reelvol, *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

def clear_restored(dl, names):
    for n in names:
        try:
            os.unlink(os.path.join(dl, n))
        except FileNotFoundError:
            pass

print("building the archives", file=sys.stderr, flush=True)
small = [(f"FILE{i:04d}.TXT", bytes([65 + i % 26]) * (1000 + i % 3000)) for i in range(FILES)]
tar_of(W("small.tar"), small)
small_names = [n for n, _ in small]
seven = small_names[:: max(1, FILES // 7)][:7]
tar_of(W("many.tar"), many(MEMBERS))
if DOOR != MEMBERS:
    tar_of(W("door.tar"), many(DOOR))
else:
    os.link(W("many.tar"), W("door.tar"))
tar_of(W("vol1000.tar"), ((f"new/added member {i:04d}.txt", b"y" * 100) for i in range(1000)))

# A door with the small volume, and download directories: empty and full.
fresh(W("door"))
vol("add", W("door"), "1", W("small.tar"))
fresh(W("dl-empty"))
fresh(W("dl-full"))
for i in range(ENTRIES):
    open(W("dl-full", f"other{i:07d}.dat"), "wb").close()
fresh(W("out"))

def restore_into(dl, names, volume="1"):
    def prep():
        clear_restored(dl, small_names)
        vol("queue", W("door"), "0", volume, *names)
    return prep, lambda peak=False: run([reelvol, "restore", W("door"), "--to", dl], peak=peak)

print(f"== restore of {FILES} small files in one *.* request", file=sys.stderr, flush=True)
prep_m, meas = restore_into(W("dl-empty"), ["*.*"])
result = pair(meas, steps([["tar", "-xf", W("small.tar"), "-C", W("out")], ["sync", "-f", W("out")]]),
              prep_m, lambda: fresh(W("out")))
row(f"restore {FILES} small files, one request", "tar -xf + sync -f", result, 1.5)

print(f"== restore of {FILES} files into {ENTRIES} entries", file=sys.stderr, flush=True)
prep_full, meas_full = restore_into(W("dl-full"), ["*.*"])
result = pair(meas_full, meas, prep_full, prep_m)
row(f"restore {FILES} files into {ENTRIES} entries", "into an empty dir", result, 1.2)

prep_full7, meas_full7 = restore_into(W("dl-full"), seven)
prep_empty7, meas_empty7 = restore_into(W("dl-empty"), seven)
result = pair(meas_full7, meas_empty7, prep_full7, prep_empty7)
note(f"restore 7 files into {ENTRIES} entries", "into an empty dir", result, "was 39x at 10^5")

print(f"== add of {MEMBERS} members", file=sys.stderr, flush=True)
result = pair(lambda peak=False: run([reelvol, "add", W("addoor"), "1", W("many.tar")], peak=peak),
              lambda peak=False: run(["bsdtar", "-tvf", W("many.tar")], peak=peak), lambda: fresh(W("addoor")))
row(f"add of {MEMBERS} members", "bsdtar -tvf", result, 1.2, 80)

print(f"== add of 1,000 members to a door of {DOOR} names", file=sys.stderr, flush=True)
fresh(W("bigdoor"))
vol("add", W("bigdoor"), "1", W("door.tar"))
last = open(W("bigdoor", "1"), "rb").read().rstrip(b"\r\n").rsplit(b"\n", 1)[-1][:13].strip().decode()
result = pair(lambda peak=False: run([reelvol, "add", W("bigdoor"), "2", W("vol1000.tar")], peak=peak),
              steps([[reelvol, "add", W("emptydoor"), "2", W("vol1000.tar")],
                     ["cp", W("bigdoor", "REELINDX.DAT"), W("index.copy")]]),
              None, lambda: fresh(W("emptydoor")))
row(f"add 1,000 to a door of {DOOR} names", "empty door + cp index", result, 1.5)

print(f"== restore by name through {DOOR} index lines ({last})", file=sys.stderr, flush=True)
fresh(W("dl-name"))
def queue_last(*args):
    def prep():
        clear_restored(W("dl-name"), [last])
        vol("queue", W("bigdoor"), "0", *args)
    return prep
result = pair(lambda peak=False: run([reelvol, "restore", W("bigdoor"), "--to", W("dl-name")], peak=peak),
              steps([["grep", "-F", "-m1", last, W("bigdoor", "REELINDX.DAT")],
                     [reelvol, "restore", W("bigdoor"), "--to", W("dl-name")]]),
              queue_last(last), queue_last("1", last))
row(f"restore by name, {DOOR} index lines", "grep -F -m1 + by volume", result, 1.2)

print(f"== the last member of a {BIG_MB} MB tar and zip", file=sys.stderr, flush=True)
chunk = bytes(range(256)) * 4096
lastdata = b"the last member\n" * 64
big = [(f"data/part{i:04d}.bin", chunk) for i in range(BIG_MB)] + [("data/LAST.TXT", lastdata)]
tar_of(W("big.tar"), big)
with zipfile.ZipFile(W("big.zip"), "w", zipfile.ZIP_STORED) as z:
    for name, data in big:
        z.writestr(name, data)
vol("add", W("door"), "3", W("big.tar"))
vol("add", W("door"), "4", W("big.zip"))
def requeue(volume):
    def prep():
        clear_restored(W("dl-empty"), ["LAST.TXT"])
        vol("queue", W("door"), "0", volume, "LAST.TXT")
    return prep
restore_last = lambda peak=False: run([reelvol, "restore", W("door"), "--to", W("dl-empty")], peak=peak)
result = pair(restore_last, lambda peak=False: run(["tar", "-xf", W("big.tar"), "data/LAST.TXT"], cwd=W("out"), peak=peak),
              requeue("3"), lambda: fresh(W("out")))
row(f"restore the last member of a {BIG_MB} MB tar", "tar -xf", result, 1.2)
result = pair(restore_last, lambda peak=False: run(["unzip", "-qo", W("big.zip"), "data/LAST.TXT"], cwd=W("out"), peak=peak),
              requeue("4"), lambda: fresh(W("out")))
row(f"restore the last member of a {BIG_MB} MB zip", "unzip", result, 1.2)

print()
head = ("case", "reelvol", "reference (same run)", "ratio", "peak memory (vs ref)", "target")
widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(len(head))]
for r in [head, tuple("-" * w for w in widths)] + rows:
    print(" | ".join(str(c).ljust(w) for c, w in zip(r, widths)))
PY
