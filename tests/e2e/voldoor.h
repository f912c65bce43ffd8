// reelvol's end-to-end helpers: running the built reelvol, a door directory
// with a hand-made volume 1 and a download directory, reading directories
// and catalogue keys back, and the worker's staged file seen from outside.
#pragma once
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/proc.h"
#include "tests/support/tempdir.h"
#include "tests/support/text.h"

// Runs reelvol with the arguments and waits for it.
inline Ran Vol(const std::vector<std::string>& args, int ms = 30000) {
    std::vector<std::string> argv = {REELVOL_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    Ran r;
    r.code = RunCaptured(argv, r.out, r.err, ms);
    return r;
}

// The key (first 13 columns, blanks trimmed) of each catalogue line.
inline std::vector<std::string> Keys(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& l : TextLines(text)) {
        std::string k = l.substr(0, std::min<size_t>(13, l.size()));
        k.erase(k.find_last_not_of(' ') + 1);
        if (!k.empty()) out.push_back(k);
    }
    return out;
}

inline const std::string kVolumeFile =
    "\r\n         {Tapes in the vault{\r\n\r\n   Volume  1   Communications\r\n\r\n"
    "   Type the volume number.\r\n";

// A door directory with a hand-made volume 1, and a download directory.
struct VolDoor {
    TempDir top;
    std::string door, downloads;
    VolDoor() {
        door = top.File("door");
        downloads = top.File("downloads");
        mkdir(door.c_str(), 0755);
        mkdir(downloads.c_str(), 0755);
        top.Write("door/VOLUME", kVolumeFile);
        top.Write("door/1", "BBSLIST.ZIP        Board list      41k\r\n");
        top.Write("door/REELINDX.DAT", "BBSLIST.ZIP        Board list (vol 1)\r\n");
    }
    std::string Read(const std::string& rel) const { return top.Read(rel); }
    std::vector<std::string> Queued() const { return DirNames(door + "/REELVOL/queue"); }
    std::vector<std::string> Done() const { return DirNames(door + "/REELVOL/done"); }
    std::string DoneText() const {
        std::string all;
        for (const std::string& n : Done()) all += ReadFileBytes(door + "/REELVOL/done/" + n);
        return all;
    }
    Ran Add(const std::string& n, const std::string& source, const std::string& title = "") const {
        std::vector<std::string> a = {"add", door, n, source};
        if (!title.empty()) a.push_back(title);
        return Vol(a);
    }
    Ran Queue(const std::vector<std::string>& args) const {
        std::vector<std::string> a = {"queue", door};
        a.insert(a.end(), args.begin(), args.end());
        return Vol(a);
    }
    Ran Restore(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> a = {"restore", door, "--to", downloads};
        a.insert(a.end(), extra.begin(), extra.end());
        return Vol(a);
    }
};

// Polls (with a deadline) until the condition holds.
template <typename F>
bool Eventually(F f, int ms = 20000) {
    int64_t end = NowMs() + ms;
    while (NowMs() < end) {
        if (f()) return true;
        struct timespec nap = {0, 5000000};
        nanosleep(&nap, nullptr);
    }
    return f();
}

// The bytes of the file the worker has open in its staging directory in
// the download directory (an unnamed file shows as ".../.reelvol-XXXX/#123
// (deleted)" among its descriptors); 0 when there is none.
inline int64_t StagedBytes(pid_t pid, const std::string& downloads) {
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const std::string& n : DirNames(fds)) {
        char target[4096];
        ssize_t len = readlink((fds + "/" + n).c_str(), target, sizeof target - 1);
        if (len <= 0) continue;
        std::string t(target, static_cast<size_t>(len));
        struct stat st;
        if (t.rfind(downloads + "/.reelvol-", 0) == 0 &&
            t.find('/', downloads.size() + 1) != std::string::npos &&
            stat((fds + "/" + n).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return st.st_size;
    }
    return 0;
}
