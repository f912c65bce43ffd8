// The status page's cost to a restore worker that runs (as --watch does):
// a one-file request restored in this process again and again, with the
// page written after it and without, in interleaved pairs; medians of the
// wall time and of the CPU time, the target on the same line.  (The page
// in a one-off "reelvol restore" process, which also pays for loading the
// page's code, is measured by bench/reelvol_queue_bench.sh.)
// Usage: reelvol_page_bench [RUNS]   ($TMPDIR on a disk file system)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "reelvol/queue.h"
#include "reelvol/restore.h"

namespace {

double CpuSeconds() {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? atoi(argv[1]) : 41;
    const char* tmp = getenv("TMPDIR");
    std::string top = std::string(tmp ? tmp : "/tmp") + "/reelvol-page-bench.XXXXXX";
    if (!mkdtemp(top.data())) return 2;
    const std::string door = top + "/door", downloads = top + "/dl", page = top + "/page.html";
    std::string setup = "mkdir -p '" + door + "' '" + downloads + "' '" + top +
                        "/src' && printf 'Volume  3  x\\r\\n' > '" + door + "/VOLUME' && : > '" + door +
                        "/REELINDX.DAT' && head -c 4096 /dev/urandom > '" + top + "/src/GAME.ZIP' && '" +
                        REELVOL_BIN + "' add '" + door + "' 3 '" + top + "/src' >/dev/null";
    if (std::system(setup.c_str()) != 0) return 2;
    // The worker's log goes nowhere; the figures go to standard output.
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 2);

    std::vector<double> wall[2], cpu[2];
    for (int i = 0; i < runs; ++i) {
        for (int k = 0; k < 2; ++k) {
            bool html = (k == 0) == (i % 2 == 0);
            unlink((downloads + "/GAME.ZIP").c_str());
            Request r;
            r.queued = "2026-12-21T06:40:00Z";
            r.caller = "JANE DOE";
            r.args = {"1", "3", "GAME.ZIP"};
            QueueRequest(door, r);
            RestoreOptions o;
            o.doorDir = door;
            o.downloadDir = downloads;
            if (html) o.htmlPath = page;
            double c0 = CpuSeconds();
            auto t0 = std::chrono::steady_clock::now();
            RunRestore(o);
            wall[html].push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            cpu[html].push_back(CpuSeconds() - c0);
        }
    }
    double wh = Median(wall[1]), wp = Median(wall[0]), ch = Median(cpu[1]), cp = Median(cpu[0]);
    printf(
        "one-file request in a running worker, --html  %7.2f ms   beside %7.2f ms without   +%.1f%% (target "
        "<= +5%%)\n",
        wh * 1000, wp * 1000, (wh / wp - 1) * 100);
    printf(
        "  the same in CPU time                        %7.2f ms   beside %7.2f ms without   +%.1f%% (target "
        "<= +5%%)\n",
        ch * 1000, cp * 1000, (ch / cp - 1) * 100);
    std::system(("rm -rf '" + top + "'").c_str());
    return 0;
}
