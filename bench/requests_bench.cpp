// Benchmark of "Your requests": a door directory whose REELVOL/ holds
// 100,000 finished requests of 1,000 callers (done/ and the callers'
// index, in reelvol-queue(5)'s form) and a short queue; the time to the
// first page for one caller (the index read, the queue and the worker
// looked at, the lines of the requests a page shows, each finished one's
// result file read), beside listing done/ alone in the same run.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "door/settings.h"
#include "door/yours.h"
#include "os/folders.h"
#include "tests/support/tempdir.h"

namespace {

// The settings the door would hand its routines.
DoorConfig Door;

constexpr int kCallers = 1000, kPerCaller = 100, kRuns = 9, kPageLines = 21;

std::string Id(int n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "20261221T%06d.000000000-%010d-0.req", n / 1000, n);
    return buf;
}

std::string CallerName(int c) { return "CALLER NUMBER " + std::to_string(c); }

std::string Stamp(int n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "2026-12-%02dT%02d:%02d:%02dZ", 1 + n / 86400 % 28, n / 3600 % 24,
                  n / 60 % 60, n % 60);
    return buf;
}

void Generate() {
    std::filesystem::create_directories("REELVOL/done");
    std::filesystem::create_directories("REELVOL/queue");
    std::filesystem::create_directories("REELVOL/callers");
    std::vector<std::ofstream> index;
    for (int c = 0; c < kCallers; ++c) {
        index.emplace_back("REELVOL/callers/" + CallerIndexKey(CallerName(c)), std::ios::binary);
        index.back() << "reelvol caller 1\ncaller " << CallerName(c) << "\n";
    }
    for (int n = 0; n < kCallers * kPerCaller; ++n) {
        const int c = n % kCallers;
        const std::string id = Id(n);
        std::ofstream done("REELVOL/done/" + id, std::ios::binary);
        done << "reelvol request 2\nqueued " << Stamp(n) << "\ncaller " << CallerName(c)
             << "\nnode 1\ndropfile /srv/bbs/node1/DOOR.SYS\ndoordir /srv/bbs/door\narg 1\narg 3\narg GAME"
             << n % 1000 << ".ZIP\narg DOCS.TXT\nresult " << Stamp(n + 60)
             << "\nstate done\nfile restored\tGAME" << n % 1000
             << ".ZIP\t120 bytes from volume 3\nfile not found\tDOCS.TXT\tnot on volume 3\n";
        index[c] << Stamp(n) << "\t" << id << "\tqueued\t3 GAME" << n % 1000 << ".ZIP DOCS.TXT\n"
                 << Stamp(n + 60) << "\t" << id << "\tdone\t1 restored, 1 not found\n";
    }
    for (int q = 0; q < 20; ++q)
        std::ofstream("REELVOL/queue/" + Id(kCallers * kPerCaller + q)) << "reelvol request 2\n";
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// What the screen does before its first more-prompt.
double FirstPage(const std::string& caller, size_t& lines) {
    auto t0 = std::chrono::steady_clock::now();
    std::vector<OwnRequest> list;
    ReadOwnRequests(caller, list);
    QueueView queue = ReadQueueView();
    lines = 1;  // the title
    for (size_t i = 0; i < list.size() && lines < kPageLines; ++i)
        lines += RequestLines(list[i], queue, Door).size();
    return Seconds(std::chrono::steady_clock::now() - t0);
}

double ListDone() {
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::string> names;
    ListDirectory("REELVOL/done", names);
    return Seconds(std::chrono::steady_clock::now() - t0);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    TempDir dir(TempDir::Enter);
    Generate();
    Door.settings.AskVolume = "Y";
    size_t lines = 0;
    FirstPage(CallerName(0), lines);
    ListDone();
    std::vector<double> page, listing;
    for (int i = 0; i < kRuns; ++i) {
        page.push_back(FirstPage(CallerName(i * 97 % kCallers), lines));
        listing.push_back(ListDone());
    }
    double p = Median(page), l = Median(listing);
    std::printf(
        "Your requests: %d callers, %d finished requests; first page (%zu lines) median of %d: %.2f ms "
        "(target 50 ms); listing done/ alone %.2f ms\n",
        kCallers, kCallers * kPerCaller, lines, kRuns, p * 1000, l * 1000);
    std::printf(
        "ROW\tYour requests, first page, %d done of %d callers\t%.2f ms (target 50 ms)\t%.2f ms (listing "
        "done/)\n",
        kCallers * kPerCaller, kCallers, p * 1000, l * 1000);
    return p <= 0.05 ? 0 : 2;
}
