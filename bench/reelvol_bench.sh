#!/bin/sh
# reelvol's benchmark, each figure beside its reference measured in the same
# run on the same file:
#   - "reelvol add" of a 100,000-member tar against "tar -tvf" (target:
#     within 1.5x), and add's peak memory at 10,000 and 100,000 members
#     (it should grow with the members, not with their sizes);
#   - restoring one member from the end of a 1 GB uncompressed tar against
#     "tar -xf ARCHIVE MEMBER", and from a 1 GB zip against "unzip ARCHIVE
#     MEMBER" (target: within 1.2x).
# Usage: bench/reelvol_bench.sh [path/to/reelvol]   (needs python3, tar, unzip;
# about 2.5 GB of space under $TMPDIR)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
reelvol=${1:-$top/build/reelvol}
[ -x "$reelvol" ] || { echo "no reelvol at $reelvol (build first)" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/reelvol-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
runs=${RUNS:-5}

# Best wall time of $runs runs of a command, in seconds (prepare runs before each, untimed).
best() {
    prepare=$1
    shift
    python3 - "$runs" "$prepare" "$@" <<'PY'
import subprocess, sys, time
runs, prepare, cmd = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
best = None
for _ in range(runs):
    if prepare:
        subprocess.run(prepare, shell=True, check=True)
    t = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    d = time.perf_counter() - t
    best = d if best is None or d < best else best
print(f"{best:.4f}")
PY
}

# Peak resident memory of a command, in KiB.
peak() {
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
}

ratio() { python3 -c "print(f'{$1/$2:.2f}')"; }
ms() { python3 -c "print(f'{$1*1000:.1f} ms')"; }

python3 - "$work" <<'PY'
import io, sys, tarfile, zipfile
work = sys.argv[1]
def many(path, n):
    with tarfile.open(path, "w", format=tarfile.USTAR_FORMAT) as t:
        for i in range(n):
            data = b"x" * (i % 200)
            info = tarfile.TarInfo(f"dir{i // 1000:03d}/member file {i:06d}.txt")
            info.size, info.mtime = len(data), 786240000
            t.addfile(info, io.BytesIO(data))
many(f"{work}/m10k.tar", 10000)
many(f"{work}/m100k.tar", 100000)
# 1 GB: 1,024 members of 1 MiB, then the small one asked for.
chunk = bytes(range(256)) * 4096
last = b"the last member\n" * 64
with tarfile.open(f"{work}/big.tar", "w", format=tarfile.USTAR_FORMAT) as t:
    for i in range(1024):
        info = tarfile.TarInfo(f"data/part{i:04d}.bin")
        info.size, info.mtime = len(chunk), 786240000
        t.addfile(info, io.BytesIO(chunk))
    info = tarfile.TarInfo("data/LAST.TXT")
    info.size, info.mtime = len(last), 786240000
    t.addfile(info, io.BytesIO(last))
with zipfile.ZipFile(f"{work}/big.zip", "w", zipfile.ZIP_STORED) as z:
    for i in range(1024):
        z.writestr(f"data/part{i:04d}.bin", chunk)
    z.writestr("data/LAST.TXT", last)
PY
mkdir "$work/door" "$work/out" "$work/dl"

echo "== reelvol add of a 100,000-member tar (best of $runs)"
fresh="rm -rf '$work/door'; mkdir '$work/door'"
t_tar=$(best "" tar -tvf "$work/m100k.tar")
t_add=$(best "$fresh" "$reelvol" add "$work/door" 1 "$work/m100k.tar")
t_again=$(best "" "$reelvol" add "$work/door" 1 "$work/m100k.tar")
echo "tar -tvf        ${t_tar} s"
echo "reelvol add     ${t_add} s    ($(ratio "$t_add" "$t_tar")x tar -tvf; target 1.5x)"
echo "  added again   ${t_again} s    ($(ratio "$t_again" "$t_tar")x; the earlier names are kept)"
for n in 10k 100k; do
    sh -c "$fresh"
    eval "m$n=\$(peak \"\$reelvol\" add \"\$work/door\" 1 \"\$work/m$n.tar\")"
done
mtar=$(peak tar -tvf "$work/m100k.tar")
echo "peak memory     ${m10k} KiB at 10,000 members, ${m100k} KiB at 100,000 (tar -tvf ${mtar} KiB)"
sh -c "$fresh"

echo "== one member from the end of a 1 GB tar and a 1 GB zip (best of $runs)"
m1g=$(peak "$reelvol" add "$work/door" 3 "$work/big.tar")
echo "peak memory     ${m1g} KiB adding the 1 GB tar of 1,025 members (sizes cost nothing)"
"$reelvol" add "$work/door" 4 "$work/big.zip" >/dev/null
requeue() { echo "rm -f '$work/dl/LAST.TXT'; '$reelvol' queue '$work/door' 0 $1 LAST.TXT 2>/dev/null"; }
t_xf=$(cd "$work/out" && best "rm -rf data" tar -xf "$work/big.tar" data/LAST.TXT)
t_rt=$(best "$(requeue 3)" "$reelvol" restore "$work/door" --to "$work/dl")
cmp -s "$work/dl/LAST.TXT" "$work/out/data/LAST.TXT"
t_uz=$(cd "$work/out" && best "rm -rf data" unzip -q "$work/big.zip" data/LAST.TXT)
t_rz=$(best "$(requeue 4)" "$reelvol" restore "$work/door" --to "$work/dl")
cmp -s "$work/dl/LAST.TXT" "$work/out/data/LAST.TXT"
# What starting each program costs alone (reelvol loads libarchive and the
# libraries it needs), for reading the figures above.
s_rv=$(best "" "$reelvol" --help)
s_tar=$(best "" tar --version)
s_uz=$(best "" unzip -h)
echo "tar -xf         $(ms "$t_xf")"
echo "reelvol restore $(ms "$t_rt")    ($(ratio "$t_rt" "$t_xf")x tar -xf; target 1.2x)"
echo "unzip           $(ms "$t_uz")"
echo "reelvol restore $(ms "$t_rz")    ($(ratio "$t_rz" "$t_uz")x unzip; target 1.2x)"
echo "program start   reelvol $(ms "$s_rv"), tar $(ms "$s_tar"), unzip $(ms "$s_uz")"
