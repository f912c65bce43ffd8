// Start-up benchmark: a remote caller on a pty whose terminal answers the
// ANSI probe at once; the time from starting reelhous to the complete main
// menu (its prompt included).  The reference is cat sending the same bytes
// through a pty of its own, started the same way.  Usage: startup_bench
// [runs]  (default 5; the median is reported).
#include "bench/benchdoor.h"

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    if (runs <= 0) runs = 5;
    std::string reelhous = ReelhousBeside(argv[0]);

    std::vector<double> door, ref;
    std::string menu;
    for (int i = 0; i < runs; ++i) {
        BenchCall call;
        if (!call.ToMenu(reelhous)) return 1;
        door.push_back(call.startMs);
        menu = call.menuBytes;
        struct rusage ru {};
        call.End(ru);
    }
    TempDir dir;
    dir.Write("menu", menu);
    for (int i = 0; i < runs; ++i) {
        Pty pty;
        if (!pty.Open(true)) return 1;
        double t0 = NowUs();
        pid_t pid = StartCat(pty, dir.File("menu"));
        std::string buf;
        ReadUntil(
            pty.master, buf, [&](const std::string& b) { return b.size() >= menu.size(); }, 5000);
        ref.push_back((NowUs() - t0) / 1000.0);
        int code = 0;
        WaitEnd(pid, 2000, code);
    }
    double d = MedianOf(door), r = MedianOf(ref);
    std::printf("start-up to the full menu: median of %d  door %.1f ms, cat of the same %zu bytes %.1f ms\n",
                runs, d, menu.size(), r);
    Row("remote start-up to full menu (answering terminal)", Fmt("%.1f ms", d),
        Fmt("%.1f ms (cat of the menu bytes)", r));
    return 0;
}
