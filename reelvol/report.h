// What the restore worker tells the world as it goes: REELVOL/worker.state
// (the request and file in hand), the callers' index at each request's end,
// the --notify command, and the --html page rewritten after every change.
// restore.cpp calls these at its few points; nothing here changes a request.
#pragma once
#include <string>
#include <vector>

#include "reelvol/progress.h"
#include "reelvol/queue.h"
#include "reelvol/status.h"
#include "reelvol/workerstate.h"

struct WorkerReport {
    std::string doorDir;
    std::string htmlPath;  // --html: the page, or empty
    bool showCallers = false;
    std::vector<std::string> notifyArgv;  // --notify: the command, or empty
    int notifySeconds = 30;
    WorkerState state;
    double lastWrite = 0;    // monotonic seconds of the last state written during a file
    double lastPage = 0;     // and of the last page written
    bool pageDirty = false;  // a change the page does not show yet
    StatusCache cache;       // what the last page read of done/
};

// The worker has started: its state written, the page made.
void ReportStart(WorkerReport& w);
// The request id is in hand (called under queue.lock, so cancel sees it).
void ReportTake(WorkerReport& w, const std::string& id);
// Hooked to the progress bar: the file in hand, at most once a second.
void ReportProgress(WorkerReport& w, const Progress& p, bool ended);
// The request r (kept, done, failed or cancelled) was filed under id: the
// callers' index, the notify command, the state and page.
void ReportEnd(WorkerReport& w, const std::string& id, const Request& r);
// Requests the cancel command filed itself: their callers are told, the
// marks taken away.  Marks of requests still queued stay for the worker.
void ReportCancelled(WorkerReport& w);
// Something changed in the queue (a new request, a cancel): the page again.
void ReportChanged(WorkerReport& w);
// The worker is about to wait: a change the page does not show yet is
// written now.  (Between, the page follows at most once a second.)
void ReportIdle(WorkerReport& w);
// The worker ends: the state file removed, the page shows no worker.
void ReportStop(WorkerReport& w);
