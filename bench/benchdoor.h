// Shared by the door benchmarks: a door directory with a remote DOOR.SYS
// caller, the built reelhous beside the benchmark, and a call brought to
// the main menu's prompt over a pty.
#pragma once
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/proc.h"
#include "tests/support/tempdir.h"
#include "tests/support/text.h"

inline std::string BenchDoorSys() {
    const char* lines[52] = {"COM1:",     "38400",    "8",        "1",       "38400",
                             "Y",         "N",        "N",        "N",       "Bench Caller",
                             "Testville", "555-0100", "555-0199", "benchpw", "100",
                             "5",         "01/02/95", "5400",     "200",     "GR",
                             "24",        "N",        "1,2,3",    "7",       "12-31-99",
                             "1",         "Z",        "0",        "0",       "0",
                             "0",         "01/01/70", "C:\\",     "C:\\",    "Sysop",
                             "bench",     "00:00",    "Y",        "N",       "Y",
                             "14",        "0",        "01-01-95", "09:00",   "18:00",
                             "32768",     "0",        "0",        "0",       "Bench",
                             "0",         "0"};
    std::string out;
    for (const char* l : lines) out += std::string(l) + "\r\n";
    return out;
}

// reelhous from the same build directory as this benchmark.
inline std::string ReelhousBeside(const char* argv0) {
    char buf[PATH_MAX];
    std::string self = realpath(argv0, buf) ? buf : argv0;
    return self.substr(0, self.rfind('/') + 1) + "reelhous";
}

// One row of the table scripts/bench.sh prints: what was measured, the
// door's figure, and the reference measured in the same run.
inline void Row(const std::string& measure, const std::string& door, const std::string& reference) {
    std::printf("ROW\t%s\t%s\t%s\n", measure.c_str(), door.c_str(), reference.c_str());
    std::fflush(stdout);
}

inline std::string Fmt(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

inline double MedianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Microseconds on a monotonic clock.
inline double NowUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// The reference program of a pty figure: cat with the pty's slave as its
// standard input and output (or with a file as its input).
inline pid_t StartCat(Pty& pty, const std::string& file = "") {
    Spawn s;
    s.argv = {"/bin/cat"};
    if (!file.empty()) s.argv.push_back(file);
    s.in = pty.slave;
    s.out = pty.slave;
    return Start(s);
}

// strace -c's summary in its file: the calls of one name, or of all on the
// total row.
inline long long StraceCalls(const std::string& summaryFile, const std::string& name) {
    for (const std::string& line : TextLines(ReadFileBytes(summaryFile))) {
        char w[6][64] = {};
        int n =
            std::sscanf(line.c_str(), "%63s %63s %63s %63s %63s %63s", w[0], w[1], w[2], w[3], w[4], w[5]);
        if (n >= 5 && name == w[n - 1]) return std::atoll(w[3]);
        if (n >= 4 && name == "total" && std::string(w[n - 1]) == "total") return std::atoll(w[2]);
    }
    return -1;
}

inline bool HaveStrace() { return access("/usr/bin/strace", X_OK) == 0; }

struct BenchCall {
    TempDir dir;
    Pty pty;
    pid_t pid = -1;
    std::vector<std::string> prefix;  // run the door under this (strace ...)
    bool stdio = false;               // the caller on standard input and output, not --com
    std::string menuBytes;            // what the door sent up to its menu prompt
    double startMs = 0;               // spawn to the complete menu

    // The door's files for the call: the configuration and a remote caller.
    void WriteFiles() {
        dir.Write("REEL.CFG", "DOOR.SYS\r\nBench BBS\r\nSam\r\nSysop\r\nN\r\nY\r\nN\r\n7\r\nN\r\nY\r\n");
        dir.Write("DOOR.SYS", BenchDoorSys());
    }

    // Starts the door for a caller on the pty, answers the ANSI probe and
    // waits for the main menu's prompt.  False (with a note) when it never
    // got there.
    bool ToMenu(const std::string& reelhous) {
        WriteFiles();
        if (!pty.Open(false)) return false;
        Spawn s;
        s.argv = prefix;
        if (stdio) {
            s.argv.insert(s.argv.end(), {reelhous, "--headless", "--stdio", "REEL.CFG"});
            s.in = s.out = pty.slave;
        } else {
            s.argv.insert(s.argv.end(), {reelhous, "--headless", "--com", "1=" + pty.slaveName, "REEL.CFG"});
        }
        s.cwd = dir.path;
        double t0 = NowUs();
        pid = Start(s);
        if (pid <= 0) return false;
        std::string buf;
        auto has = [](const std::string& needle) {
            return [needle](const std::string& b) { return b.find(needle) != std::string::npos; };
        };
        if (!ReadUntil(pty.master, buf, has("\x1b[6n"), 5000)) {
            std::fprintf(stderr, "no ANSI probe from %s\n", reelhous.c_str());
            return false;
        }
        // A terminal answers the probe at once.
        WriteAllTo(pty.master, "\x1b[24;80R");
        auto menu = [](const std::string& b) {
            size_t at = b.find("Enter your selection");
            return at != std::string::npos && b.find("? ", at) != std::string::npos;
        };
        if (!ReadUntil(pty.master, buf, menu, 5000)) {
            std::fprintf(stderr, "the door never showed its menu prompt\n");
            return false;
        }
        startMs = (NowUs() - t0) / 1000.0;
        menuBytes = buf;
        return true;
    }

    // Hangs up (SIGHUP, as a BBS does) and reaps; the child's own usage.
    bool End(struct rusage& ru) {
        if (pid <= 0) return false;
        kill(pid, SIGHUP);
        int status = 0;
        pid_t r = wait4(pid, &status, 0, &ru);
        pid = -1;
        return r > 0;
    }

    ~BenchCall() {
        if (pid > 0) KillChild(pid);
    }
};

// utime + stime of a running process in clock ticks, from /proc/<pid>/stat.
inline long long CpuTicks(pid_t pid) {
    std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
    size_t p = stat.rfind(')');
    if (p == std::string::npos) return -1;
    // Fields after the name: state(3) ... utime(14) stime(15).
    const char* s = stat.c_str() + p + 2;
    long long utime = 0, stime = 0;
    int field = 3;
    while (*s && field < 14) {
        if (*s++ == ' ') ++field;
    }
    if (std::sscanf(s, "%lld %lld", &utime, &stime) != 2) return -1;
    return utime + stime;
}

// A number from /proc/<pid>/status ("voluntary_ctxt_switches:" ...).
inline long long StatusValue(pid_t pid, const std::string& key) {
    std::string st = ReadFileBytes("/proc/" + std::to_string(pid) + "/status");
    size_t p = st.find(key + ":");
    if (p == std::string::npos) return -1;
    return std::atoll(st.c_str() + p + key.size() + 1);
}
