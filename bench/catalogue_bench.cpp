// Benchmark of the catalogue search: a generated REELINDX.DAT (1,000,000
// lines unless the first argument says otherwise), a name on its last line
// looked up with CatalogueLookup, against `grep -F -m1` for the same name on
// the same file in the same run; and the caller's search of main-menu
// choice 5 (every line scanned, the matches counted) against
// `grep -i -F -c` for the same text, with the peak memory it adds.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "door/catalogue.h"
#include "door/search.h"
#include "door/settings.h"
#include "tests/support/tempdir.h"

extern char** environ;

namespace {

// The settings the door would hand its routines.
DoorConfig Door;

int kLines = 1000000;
constexpr int kRuns = 7;

std::string Name(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "F%07d.ZIP", i);
    return buf;
}

void Generate(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    std::string line;
    for (int i = 0; i < kLines; ++i) {
        line = Name(i);
        line.resize(19, ' ');
        line += "Backup of project " + std::to_string(i % 977) + "  " + std::to_string(1000 + i % 90000) +
                "k 12-20-94\r\n";
        out << line;
    }
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double TimeLookup(const std::string& name) {
    auto t0 = std::chrono::steady_clock::now();
    bool found = CatalogueLookup(name, "", Door.settings);
    auto t1 = std::chrono::steady_clock::now();
    if (!found) {
        std::fprintf(stderr, "not found: %s\n", name.c_str());
        std::exit(1);
    }
    return Seconds(t1 - t0);
}

double TimeGrep(const std::string& name, const std::string& file, const char* options = "-Fm1") {
    std::vector<std::string> words{"grep", options, name, file};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // GNU grep stops at the first match when its output is /dev/null, so a
    // count goes to a file.
    const bool counting = std::string(options).find('c') != std::string::npos;
    posix_spawn_file_actions_addopen(&fa, 1, counting ? "grep.out" : "/dev/null",
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, "grep", &fa, nullptr, argv.data(), environ) != 0) {
        std::perror("grep");
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    auto t1 = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&fa);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "grep %s did not find %s\n", options, name.c_str());
        std::exit(1);
    }
    return Seconds(t1 - t0);
}

// The whole search as the screen runs it, without the screen: every
// matching line taken from the scan.
int64_t SearchCount(const std::string& text) {
    CatalogueScan scan;
    ScanOpen(scan, "REELINDX.DAT");
    SearchPattern p = MakeSearchPattern(text);
    std::string_view line;
    int64_t n = 0;
    while (ScanNext(scan, p, line)) ++n;
    TextClose(scan.file);
    return n;
}

double TimeSearch(const std::string& text, int64_t& count) {
    auto t0 = std::chrono::steady_clock::now();
    count = SearchCount(text);
    return Seconds(std::chrono::steady_clock::now() - t0);
}

long MaxRssKb() {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::atoi(argv[1]) > 0) kLines = std::atoi(argv[1]);
    TempDir dir(TempDir::Enter);
    Generate("REELINDX.DAT");
    const std::string last = Name(kLines - 1);
    Door.settings = DoorSettingsRecord{"N", "N", "N", 7, "N", "Y"};

    // One pass of each first, so both read the file from the page cache.
    TimeGrep(last, "REELINDX.DAT");
    long rssBefore = MaxRssKb();
    TimeLookup(last);
    long rssAfter = MaxRssKb();

    std::vector<double> door, grep;
    for (int i = 0; i < kRuns; ++i) {
        door.push_back(TimeLookup(last));
        grep.push_back(TimeGrep(last, "REELINDX.DAT"));
    }
    double d = Median(door), g = Median(grep);
    std::printf("REELINDX.DAT: %d lines, %lld bytes; name on the last line: %s\n", kLines,
                static_cast<long long>(std::filesystem::file_size("REELINDX.DAT")), last.c_str());
    std::printf("CatalogueLookup  median of %d: %8.2f ms\n", kRuns, d * 1000);
    std::printf("grep -F -m1      median of %d: %8.2f ms\n", kRuns, g * 1000);
    std::printf("ratio: %.2fx (target 1.1x or less)\n", d / g);
    std::printf("peak memory grew by %ld kB during the first search\n", rssAfter - rssBefore);
    std::printf("ROW\tlookup, last of %d lines\t%.1f ms (%.2fx; memory +%ld kB)\t%.1f ms (grep -F -m1)\n",
                kLines, d * 1000, d / g, rssAfter - rssBefore, g * 1000);

    // The caller's search: a text of a few lines in a hundred (in the
    // descriptions, in lower case), a name's start that one line holds,
    // and a text every line holds.
    bool searchOk = true;
    for (const std::string& text :
         {std::string("project 97"), Name(kLines - 1).substr(0, 8), std::string("zip")}) {
        int64_t count = 0;
        TimeGrep(text, "REELINDX.DAT", "-iFc");
        long before = MaxRssKb();
        TimeSearch(text, count);
        long grown = MaxRssKb() - before;
        std::vector<double> search, grepc;
        for (int i = 0; i < kRuns; ++i) {
            search.push_back(TimeSearch(text, count));
            grepc.push_back(TimeGrep(text, "REELINDX.DAT", "-iFc"));
        }
        double s = Median(search), r = Median(grepc);
        std::printf(
            "search \"%s\": %lld lines found; median of %d: %.2f ms, grep -i -F -c %.2f ms, ratio %.2fx "
            "(target 1.2x or less); memory +%ld kB\n",
            text.c_str(), static_cast<long long>(count), kRuns, s * 1000, r * 1000, s / r, grown);
        std::printf(
            "ROW\tsearch \"%s\", %d lines (%lld found)\t%.1f ms (%.2fx, target 1.2x; memory +%ld kB)"
            "\t%.1f ms (grep -i -F -c)\n",
            text.c_str(), kLines, static_cast<long long>(count), s * 1000, s / r, grown, r * 1000);
        searchOk = searchOk && s <= 2 * r;
    }
    return d <= 2 * g && searchOk ? 0 : 2;
}
