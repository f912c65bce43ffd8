// The worker's state file: key-space-value lines under "reelvol worker 1",
// replaced whole, and the test of whether the worker it names still runs.
#include "reelvol/workerstate.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "reelvol/catalog.h"
#include "reelvol/fsys.h"

namespace {
const char kHeader[] = "reelvol worker 1";
}

std::string WorkerStatePath(const std::string& doorDir) { return VolDir(doorDir) + "/worker.state"; }

std::string WorkerStateText(const WorkerState& s) {
    std::string out = std::string(kHeader) + "\n";
    out += "pid " + std::to_string(s.pid) + "\n";
    out += "started " + Escape(s.started) + "\n";
    out += "updated " + Escape(s.updated) + "\n";
    if (!s.request.empty()) out += "request " + Escape(s.request) + "\n";
    if (!s.file.empty()) {
        out += "file " + Escape(s.file) + "\n";
        out += "bytes " + std::to_string(s.bytes) + "\n";
        out += "total " + std::to_string(s.total) + "\n";
        out += "rate " + std::to_string(s.rate) + "\n";
    }
    return out;
}

bool ParseWorkerState(const std::string& text, WorkerState& s) {
    s = WorkerState{};
    std::vector<std::string> lines = Lines(text);
    if (lines.empty() || lines[0] != kHeader) return false;
    for (size_t i = 1; i < lines.size(); ++i) {
        size_t sp = lines[i].find(' ');
        if (sp == std::string::npos) continue;
        std::string key = lines[i].substr(0, sp), value = Unescape(lines[i].substr(sp + 1));
        if (key == "pid")
            s.pid = atol(value.c_str());
        else if (key == "started")
            s.started = value;
        else if (key == "updated")
            s.updated = value;
        else if (key == "request")
            s.request = value;
        else if (key == "file")
            s.file = value;
        else if (key == "bytes")
            s.bytes = atoll(value.c_str());
        else if (key == "total")
            s.total = atoll(value.c_str());
        else if (key == "rate")
            s.rate = atoll(value.c_str());
    }
    return s.pid > 0;
}

bool WriteWorkerState(const std::string& doorDir, const WorkerState& s, std::string& why) {
    return ReplaceFileQuickly(WorkerStatePath(doorDir), WorkerStateText(s), why);
}

void RemoveWorkerState(const std::string& doorDir) { unlink(WorkerStatePath(doorDir).c_str()); }

bool ReadRunningWorker(const std::string& doorDir, WorkerState& s) {
    std::string text, why;
    if (!ReadFile(WorkerStatePath(doorDir), text, why) || !ParseWorkerState(text, s)) return false;
    if (kill(static_cast<pid_t>(s.pid), 0) != 0 && errno != EPERM) return false;
    // A pid used again by another program is no worker.
    std::string cmdline;
    if (ReadFile("/proc/" + std::to_string(s.pid) + "/cmdline", cmdline, why))
        return cmdline.find("reelvol") != std::string::npos;
    return true;
}
