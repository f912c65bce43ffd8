"""The timing the reelvol benchmark scripts share: one run of a command
(its wall time, with its CPU time beside it, or its peak memory) and a case
timed in interleaved pairs with its reference, medians of each side."""
import collections
import os
import statistics
import subprocess
import time


def run(argv, cwd=None, peak=False, ok=(0,)):
    """Wall seconds of one run, its user+system seconds left in run.cpu; or
    (peak) its peak memory in KiB as GNU time reports it (a child forked by
    this interpreter would count the interpreter's own pages)."""
    if peak:
        p = subprocess.run(["/usr/bin/time", "-f", "%M", *argv], cwd=cwd, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True)
        if p.returncode not in ok:
            raise SystemExit(f"failed ({p.returncode}): {' '.join(argv)}")
        return int(p.stderr.strip().splitlines()[-1])
    t = time.perf_counter()
    p = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t
    code = os.waitstatus_to_exitcode(status)
    if code not in ok:
        raise SystemExit(f"failed ({code}): {' '.join(argv)}")
    run.cpu = usage.ru_utime + usage.ru_stime
    return wall


run.cpu = 0.0

# Medians of a pair: wall and CPU seconds of each side, and each side's
# peak memory in KiB (None where not measured).
Pair = collections.namedtuple("Pair", "wall ref_wall cpu ref_cpu peak ref_peak")


def pair(measure, reference, runs, prepare_m=None, prepare_r=None, peaks=True):
    """runs interleaved pairs, the order of the two swapped every pair (each
    side's prepare run untimed before it); then, with peaks, each side's peak
    memory once (measure and reference then take peak=True)."""
    tm, tr, cm, cr = [], [], [], []
    for i in range(runs):
        order = [(measure, prepare_m, tm, cm), (reference, prepare_r, tr, cr)]
        if i % 2:
            order.reverse()
        for fn, prep, times, cpus in order:
            if prep:
                prep()
            times.append(fn())
            cpus.append(run.cpu)
    pm = pr = None
    if peaks:
        if prepare_m:
            prepare_m()
        pm = measure(peak=True)
        if prepare_r:
            prepare_r()
        pr = reference(peak=True)
    med = statistics.median
    return Pair(med(tm), med(tr), med(cm), med(cr), pm, pr)
