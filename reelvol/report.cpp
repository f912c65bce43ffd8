// The worker's reports.  Failures to write them are logged and never stop
// a restore: the request files are the record, these only show them.
#include "reelvol/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>

#include "reelvol/callers.h"
#include "reelvol/fsys.h"
#include "reelvol/notify.h"
#include "reelvol/page.h"
#include "reelvol/status.h"
#include "reelvol/steer.h"

namespace {

// How often worker.state (and the page) follow a file in hand.
constexpr double kStateEverySeconds = 1.0;

double Monotonic() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// The page follows the changes at most once a second while the worker is
// busy (a page costs a look at the whole queue), and at once when it waits
// or ends.
void Publish(WorkerReport& w, bool now = false) {
    if (w.htmlPath.empty()) return;
    double t = Monotonic();
    if (!now && t - w.lastPage < kStateEverySeconds) {
        w.pageDirty = true;
        return;
    }
    w.lastPage = t;
    w.pageDirty = false;
    std::string why;
    try {
        if (!WritePage(w.htmlPath, StatusHtml(GatherStatus(w.doorDir, kDoneShown, &w.cache), w.showCallers),
                       why))
            LogLine(why);
    } catch (const VolError& e) {
        LogLine(e.what);
    }
}

void WriteState(WorkerReport& w) {
    w.state.updated = UtcStamp();
    std::string why;
    if (!WriteWorkerState(w.doorDir, w.state, why)) LogLine(why);
    Publish(w);
}

}  // namespace

void ReportStart(WorkerReport& w) {
    w.lastPage = Monotonic();
    w.state = WorkerState{};
    w.state.pid = static_cast<long>(getpid());
    w.state.started = UtcStamp();
    WriteState(w);
}

void ReportTake(WorkerReport& w, const std::string& id) {
    w.state.request = id;
    w.state.file.clear();
    WriteState(w);
}

void ReportProgress(WorkerReport& w, const Progress& p, bool ended) {
    double now = Monotonic();
    if (ended) {
        w.state.file.clear();
    } else {
        bool started = w.state.file != p.label || p.done == 0;
        if (!started && now - w.lastWrite < kStateEverySeconds) return;
        w.state.file = p.label;
        w.state.bytes = p.done;
        w.state.total = p.total;
        double elapsed = now - p.start;
        w.state.rate = elapsed > 0 ? static_cast<int64_t>(static_cast<double>(p.done) / elapsed) : 0;
    }
    w.lastWrite = now;
    WriteState(w);
}

void ReportEnd(WorkerReport& w, const std::string& id, const Request& r) {
    std::string why;
    if (!NoteRequestEnd(w.doorDir, id, r, why)) LogLine(why + " (the callers' index)");
    w.state.request.clear();
    w.state.file.clear();
    WriteState(w);
    if (!w.notifyArgv.empty()) RunNotify(w.notifyArgv, NotifyEnvironment(id, r), w.notifySeconds);
}

void ReportCancelled(WorkerReport& w) {
    std::vector<std::string> marks = CancelMarks(w.doorDir);
    if (marks.empty()) return;
    std::string doneDir = DoneDir(w.doorDir);
    int doneFd = open(doneDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (doneFd < 0) return;
    for (const std::string& id : marks) {
        std::string text, why;
        Request r;
        if (!ReadRequestAt(doneFd, id, text, why) || !ParseRequest(text, r, why)) continue;
        ClearCancel(w.doorDir, id);
        if (!w.notifyArgv.empty() && r.state == "cancelled")
            RunNotify(w.notifyArgv, NotifyEnvironment(id, r), w.notifySeconds);
    }
    close(doneFd);
    Publish(w);
}

void ReportChanged(WorkerReport& w) { Publish(w); }

void ReportIdle(WorkerReport& w) {
    if (w.pageDirty) Publish(w, true);
}

void ReportStop(WorkerReport& w) {
    RemoveWorkerState(w.doorDir);
    Publish(w, true);
}
