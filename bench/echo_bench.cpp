// Echo benchmark: keys sent one at a time to reelhous at its main menu over
// a pty; the time from writing a key to its echo arriving back.  Reports
// the median and the tail, beside the same measured for cat echoing through
// a pty of its own.  Usage: echo_bench [keys]  (default 1000).
#include <time.h>

#include <algorithm>
#include <vector>

#include "bench/benchdoor.h"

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
        if (!ReadUntil(call.pty.master, buf, [](const std::string& b) { return b.find('x') != std::string::npos; },
                       2000)) {
            std::fprintf(stderr, "no echo for key %d\n", i + 1);
            return 1;
        }
        micros.push_back(us() - t0);
        // The rest of the answer: the prompt drawn again.
        ReadUntil(call.pty.master, buf, [](const std::string& b) { return b.find("? ") != std::string::npos; }, 2000);
    }
    struct rusage ru {};
    call.End(ru);
    if (micros.empty()) return 1;
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) { return micros[static_cast<size_t>(q * static_cast<double>(micros.size() - 1))]; };
    std::printf("keys               %zu through a pty at the menu prompt\n", micros.size());
    std::printf("echo latency       median %.0f us (target < 1000 us), p90 %.0f us, p99 %.0f us, max %.0f us\n",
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
        if (!ReadUntil(pty.master, buf, [](const std::string& b) { return !b.empty(); }, 2000)) break;
        ref.push_back(us() - t0);
    }
    KillChild(cat);
    std::sort(ref.begin(), ref.end());
    if (ref.empty()) return 1;
    auto rat = [&](double q) { return ref[static_cast<size_t>(q * static_cast<double>(ref.size() - 1))]; };
    std::printf("cat echo latency   median %.0f us, p99 %.0f us\n", rat(0.5), rat(0.99));
    Row("echo at the menu prompt: median", Fmt("%.0f us", at(0.5)), Fmt("%.0f us (cat echoing on a pty)", rat(0.5)));
    Row("echo at the menu prompt: p99", Fmt("%.0f us", at(0.99)), Fmt("%.0f us (cat)", rat(0.99)));
    return 0;
}
