// Echo benchmark: keys sent one at a time to reelhous at its main menu over
// a pty; the time from writing a key to its echo arriving back.  Reports
// the median and the tail, beside the same measured for cat echoing through
// a pty of its own.  Then, under strace, the system calls the door makes
// per echoed key on a device and on stdio (the difference between a short
// and a long run of keys, so start-up and end do not count), beside cat's.
// Usage: echo_bench [keys]  (default 1000).
#include <time.h>

#include <algorithm>
#include <vector>

#include "bench/benchdoor.h"

namespace {

// Types keys at the menu prompt, each once the last one's answer is in.
bool TypeKeys(int master, int keys) {
    for (int i = 0; i < keys; ++i) {
        if (!WriteAllTo(master, "x")) return false;
        std::string buf;
        if (!ReadUntil(
                master, buf, [](const std::string& b) { return b.find("? ") != std::string::npos; }, 2000))
            return false;
    }
    return true;
}

// All system calls of a traced call that types keys and then quits.
long long TracedCall(const std::string& reelhous, bool stdio, int keys) {
    BenchCall call;
    std::string trace = call.dir.File("strace.txt");
    call.prefix = {"/usr/bin/strace", "-f", "-c", "-o", trace};
    call.stdio = stdio;
    if (!call.ToMenu(reelhous) || !TypeKeys(call.pty.master, keys)) return -1;
    WriteAllTo(call.pty.master, "4");  // quit: strace ends with the door
    int code = 0;
    if (!WaitEnd(call.pid, 10000, code)) return -1;
    call.pid = -1;
    return StraceCalls(trace, "total");
}

long long TracedCat(int keys) {
    TempDir dir;
    std::string trace = dir.File("strace.txt");
    Pty pty;
    if (!pty.Open(true)) return -1;
    Spawn s;
    s.argv = {"/usr/bin/strace", "-f", "-c", "-o", trace, "/bin/cat"};
    s.in = s.out = pty.slave;
    pid_t pid = Start(s);
    for (int i = 0; i < keys; ++i) {
        std::string buf;
        WriteAllTo(pty.master, "x");
        if (!ReadUntil(
                pty.master, buf, [](const std::string& b) { return !b.empty(); }, 2000))
            break;
    }
    WriteAllTo(pty.master, "\x04");  // end of input: cat ends
    pty.CloseMaster();
    int code = 0;
    if (!WaitEnd(pid, 10000, code)) KillChild(pid);
    return StraceCalls(trace, "total");
}

}  // namespace

int main(int argc, char** argv) {
    int keys = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (keys <= 0) keys = 1000;
    std::string reelhous = ReelhousBeside(argv[0]);

    BenchCall call;
    if (!call.ToMenu(reelhous)) return 1;
    std::vector<double> micros;
    micros.reserve(static_cast<size_t>(keys));
    auto us = []() {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
    };
    for (int i = 0; i < keys; ++i) {
        // 'x' is no menu choice: echoed, blanked, the prompt shown again.
        double t0 = us();
        if (!WriteAllTo(call.pty.master, "x")) break;
        std::string buf;
        if (!ReadUntil(
                call.pty.master, buf, [](const std::string& b) { return b.find('x') != std::string::npos; },
                2000)) {
            std::fprintf(stderr, "no echo for key %d\n", i + 1);
            return 1;
        }
        micros.push_back(us() - t0);
        // The rest of the answer: the prompt drawn again.
        ReadUntil(
            call.pty.master, buf, [](const std::string& b) { return b.find("? ") != std::string::npos; },
            2000);
    }
    struct rusage ru {};
    call.End(ru);
    if (micros.empty()) return 1;
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) {
        return micros[static_cast<size_t>(q * static_cast<double>(micros.size() - 1))];
    };
    std::printf("keys               %zu through a pty at the menu prompt\n", micros.size());
    std::printf(
        "echo latency       median %.0f us (target < 1000 us), p90 %.0f us, p99 %.0f us, max %.0f us\n",
        at(0.5), at(0.9), at(0.99), micros.back());

    // The reference: cat as the far end of a raw pty.
    Pty pty;
    if (!pty.Open(true)) return 1;
    pid_t cat = StartCat(pty);
    std::vector<double> ref;
    for (int i = 0; i < keys; ++i) {
        double t0 = us();
        if (!WriteAllTo(pty.master, "x")) break;
        std::string buf;
        if (!ReadUntil(
                pty.master, buf, [](const std::string& b) { return !b.empty(); }, 2000))
            break;
        ref.push_back(us() - t0);
    }
    KillChild(cat);
    std::sort(ref.begin(), ref.end());
    if (ref.empty()) return 1;
    auto rat = [&](double q) { return ref[static_cast<size_t>(q * static_cast<double>(ref.size() - 1))]; };
    std::printf("cat echo latency   median %.0f us, p99 %.0f us\n", rat(0.5), rat(0.99));
    Row("echo at the menu prompt: median", Fmt("%.0f us", at(0.5)),
        Fmt("%.0f us (cat echoing on a pty)", rat(0.5)));
    Row("echo at the menu prompt: p99", Fmt("%.0f us", at(0.99)), Fmt("%.0f us (cat)", rat(0.99)));

    if (HaveStrace()) {
        const int few = 50, many = 250;
        double cat = static_cast<double>(TracedCat(many) - TracedCat(few)) / (many - few);
        for (bool stdio : {false, true}) {
            long long a = TracedCall(reelhous, stdio, few), b = TracedCall(reelhous, stdio, many);
            std::string door =
                a < 0 || b < 0 ? "(failed)" : Fmt("%.2f", static_cast<double>(b - a) / (many - few));
            Row(std::string("system calls per echoed key, ") + (stdio ? "stdio" : "device"), door,
                Fmt("%.2f (cat echoing on a pty)", cat));
        }
    }
    return 0;
}
