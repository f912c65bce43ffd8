// Browse benchmark: a remote ANSI caller on a pty pages through a volume
// listing of 100,000 lines (answering every page prompt at once) from the
// volume number to the pause after the last page.  Wall time and the door's
// CPU time; then the same call again under strace for its system calls.
// The reference is cat moving the same file through a pty.  Usage:
// browse_bench [lines]  (default 100000).
#include <poll.h>

#include <cerrno>

#include "bench/benchdoor.h"
#include "tests/support/text.h"

namespace {

std::string Listing(int lines) {
    std::string out;
    out.reserve(static_cast<size_t>(lines) * 100);
    char buf[160];
    for (int i = 0; i < lines; ++i) {
        std::snprintf(
            buf, sizeof buf,
            "F%07d.ZIP         Backup of project %-5d from the tape archive of 1994-1995  %6dk 12-20-94\r\n",
            i, i % 977, 1000 + i % 90000);
        out += buf;
    }
    return out;
}

struct Browse {
    double wallMs = 0, cpuSec = 0;
    long long syscalls = -1, writes = -1;
    bool ok = false;
};

// Reads until pattern appears in what arrives from now on; tail keeps the
// last bytes so a pattern split across reads is found.
bool Await(int fd, std::string& tail, const std::string& pattern, int ms) {
    int64_t deadline = NowMs() + ms;
    for (;;) {
        size_t at = tail.find(pattern);
        if (at != std::string::npos) {
            tail.erase(0, at + pattern.size());
            return true;
        }
        if (tail.size() > pattern.size()) tail.erase(0, tail.size() - pattern.size());
        int64_t left = deadline - NowMs();
        if (left <= 0) return false;
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char chunk[65536];
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0)
            tail.append(chunk, static_cast<size_t>(n));
        else if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        else
            return false;
    }
}

Browse Run(const std::string& reelhous, const std::string& listing, int lines, bool traced) {
    Browse b;
    BenchCall call;
    std::string trace;
    if (traced) {
        trace = call.dir.File("strace.txt");
        call.prefix = {"/usr/bin/strace", "-f", "-c", "-o", trace};
    }
    call.dir.Write("VOLUME", "THE VOLUMES\r\n");
    call.dir.Write("9", listing);
    if (!call.ToMenu(reelhous)) return b;
    std::string tail;
    WriteAllTo(call.pty.master, "2");
    if (!Await(call.pty.master, tail, "to Quit? >", 5000)) return b;
    long tck = sysconf(_SC_CLK_TCK);
    long long c0 = CpuTicks(call.pid);
    double t0 = NowUs();
    WriteAllTo(call.pty.master, "9\r");
    for (int page = 0; page < lines / 21; ++page) {
        if (!Await(call.pty.master, tail, "to Exit", 60000)) {
            std::fprintf(stderr, "page %d never ended\n", page + 1);
            return b;
        }
        WriteAllTo(call.pty.master, "\r");
    }
    // The pause after the file (not a page prompt: no " or" after it).
    if (!Await(call.pty.master, tail, "> to Continue\x1b", 60000)) return b;
    b.wallMs = (NowUs() - t0) / 1000.0;
    long long c1 = CpuTicks(call.pid);
    b.cpuSec = static_cast<double>(c1 - c0) / static_cast<double>(tck);
    // Out through the browser and the menu, so a traced door ends by itself.
    WriteAllTo(call.pty.master, "\r");
    if (Await(call.pty.master, tail, "to Quit? >", 5000)) WriteAllTo(call.pty.master, "Q\r");
    if (Await(call.pty.master, tail, "? ", 5000)) WriteAllTo(call.pty.master, "4");
    int code = 0;
    if (!WaitEnd(call.pid, 10000, code)) return b;
    call.pid = -1;
    if (traced) {
        b.syscalls = StraceCalls(trace, "total");
        b.writes = StraceCalls(trace, "write");
    }
    b.ok = true;
    return b;
}

Browse RunCat(const std::string& file, bool traced) {
    Browse b;
    Pty pty;
    if (!pty.Open(true)) return b;
    TempDir dir;
    Spawn s;
    std::string trace = dir.File("strace.txt");
    if (traced) s.argv = {"/usr/bin/strace", "-f", "-c", "-o", trace};
    s.argv.push_back("/bin/cat");
    s.argv.push_back(file);
    s.in = pty.slave;
    s.out = pty.slave;
    size_t size = ReadFileBytes(file).size();
    double t0 = NowUs();
    pid_t pid = Start(s);
    size_t got = 0;
    char chunk[65536];
    while (got < size) {
        struct pollfd p = {pty.master, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        ssize_t n = read(pty.master, chunk, sizeof chunk);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    b.wallMs = (NowUs() - t0) / 1000.0;
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    b.cpuSec = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
               static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    if (traced) {
        b.syscalls = StraceCalls(trace, "total");
        b.writes = StraceCalls(trace, "write");
    }
    b.ok = got >= size;
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    int lines = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (lines <= 0) lines = 100000;
    std::string reelhous = ReelhousBeside(argv[0]);
    std::string listing = Listing(lines);
    TempDir dir;
    dir.Write("9", listing);
    bool strace = HaveStrace();

    Browse door = Run(reelhous, listing, lines, false);
    Browse cat = RunCat(dir.File("9"), false);
    Browse doorT = strace ? Run(reelhous, listing, lines, true) : Browse{};
    Browse catT = strace ? RunCat(dir.File("9"), true) : Browse{};
    if (!door.ok || !cat.ok) {
        std::fprintf(stderr, "the browse did not complete\n");
        return 1;
    }
    std::printf(
        "browse of %d lines (%zu bytes): door %.0f ms wall, %.2f s CPU; cat %.0f ms wall, %.2f s CPU\n",
        lines, listing.size(), door.wallMs, door.cpuSec, cat.wallMs, cat.cpuSec);
    Row(Fmt("browse %.0f lines: wall", lines), Fmt("%.0f ms", door.wallMs),
        Fmt("%.0f ms (cat through a pty)", cat.wallMs));
    Row(Fmt("browse %.0f lines: CPU", lines), Fmt("%.2f s", door.cpuSec), Fmt("%.2f s (cat)", cat.cpuSec));
    if (doorT.ok && catT.ok) {
        double n = lines;
        std::printf("system calls: door %lld (%lld writes), cat %lld (%lld writes)\n", doorT.syscalls,
                    doorT.writes, catT.syscalls, catT.writes);
        Row(Fmt("browse %.0f lines: system calls per line", lines),
            Fmt("%.2f", static_cast<double>(doorT.syscalls) / n) +
                Fmt(" (%.2f writes)", static_cast<double>(doorT.writes) / n),
            Fmt("%.3f", static_cast<double>(catT.syscalls) / n) +
                Fmt(" (%.3f writes, cat)", static_cast<double>(catT.writes) / n));
    } else {
        Row(Fmt("browse %.0f lines: system calls per line", lines), "(strace not installed)", "");
    }
    return 0;
}
