// Idle benchmark: reelhous waiting at its main menu prompt for a caller who
// types nothing.  Reports the processor time the door used meanwhile, from
// the kernel's accounting of the process (/proc/<pid>/stat), and its usage
// over the whole run from wait4, beside cat blocked on a pty of its own
// over the same window.  Usage: idle_bench [seconds]  (default 60;
// the menu's own limit ends the call after 240).
#include "bench/benchdoor.h"

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    if (seconds <= 0) seconds = 60;
    if (seconds > 230) std::fprintf(stderr, "note: the door ends an idle caller after 240 s\n");
    std::string reelhous = ReelhousBeside(argv[0]);

    BenchCall call;
    if (!call.ToMenu(reelhous)) return 1;
    Pty refPty;
    if (!refPty.Open(true)) return 1;
    pid_t cat = StartCat(refPty);
    long tck = sysconf(_SC_CLK_TCK);
    long long r0 = CpuTicks(cat);
    long long t0 = CpuTicks(call.pid);
    long long w0 = StatusValue(call.pid, "voluntary_ctxt_switches");
    int64_t start = NowMs();
    // Drain anything the door sends (it should send nothing) while it idles.
    std::string sent = ReadFor(call.pty.master, seconds * 1000);
    int64_t elapsed = NowMs() - start;
    long long t1 = CpuTicks(call.pid);
    long long r1 = CpuTicks(cat);
    KillChild(cat);
    long long w1 = StatusValue(call.pid, "voluntary_ctxt_switches");
    struct rusage ru {};
    bool ended = call.End(ru);
    if (t0 < 0 || t1 < 0) {
        std::fprintf(stderr, "the door ended during the idle window\n");
        return 1;
    }

    double cpuSec = static_cast<double>(t1 - t0) / static_cast<double>(tck);
    double wall = static_cast<double>(elapsed) / 1000.0;
    std::printf("idle window        %.1f s at the menu prompt\n", wall);
    std::printf("door CPU (idle)    %.3f s = %.3f%% of one core (target < 1%%)\n", cpuSec,
                100.0 * cpuSec / wall);
    std::printf("wake-ups (idle)    %lld voluntary context switches\n", w1 - w0);
    std::printf("bytes to caller    %zu while idle\n", sent.size());
    if (ended) {
        double total = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                       static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
        std::printf("door CPU (run)     %.3f s user+system over the whole call (wait4)\n", total);
    }
    double refSec = static_cast<double>(r1 - r0) / static_cast<double>(tck);
    Row(Fmt("idle CPU at the menu prompt (%.0f s)", wall), Fmt("%.3f%% of one core", 100.0 * cpuSec / wall),
        Fmt("%.3f%% (cat blocked on a pty)", 100.0 * refSec / wall));
    return 0;
}
