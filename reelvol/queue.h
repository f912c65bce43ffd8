// The request queue: REELREQ.BAT hands each confirmed request to
// "reelvol queue", which writes one file into REELVOL/queue/ atomically, under
// a name that sorts in arrival order.  The restore worker reads them back.
#pragma once
#include <string>
#include <vector>

// Why the worker kept a request back once.  cls: source, space, error or other.
struct KeptNote {
    std::string time, cls, reason;
    bool operator==(const KeptNote&) const = default;
};

// One file's result in a finished request.
struct FileResult {
    std::string outcome, name, detail;
};

// A request as the door handed it over, with what the worker added to it.
// The form is reelvol-queue(5); both headers are read, the second written.
struct Request {
    int version = 2;
    std::string queued;  // when it was queued (UTC)
    std::string caller, node, dropFile, doorDir;
    std::vector<std::string> args;  // REELREQ.BAT's arguments, as received
    std::vector<KeptNote> kept;     // each time it was kept in the queue, oldest first
    std::string next;               // in queue/: when the worker tries it again
    std::string retried;            // in queue/: when the sysop asked for it at once
    // In done/ only.
    std::string result, state;  // state: done, failed or cancelled
    std::vector<FileResult> files;
};

// The kept lines a request keeps at most (the latest).
constexpr size_t kKeptNotesKept = 20;
// The largest request file read.
constexpr size_t kRequestBytesMax = 65536;

std::string QueueDir(const std::string& doorDir);
std::string DoneDir(const std::string& doorDir);
std::string BadDir(const std::string& doorDir);

// The text of the request and of its result (when r.result is set).
std::string RequestText(const Request& r);
// False with why when the text is not a request.
bool ParseRequest(const std::string& text, Request& r, std::string& why);
// The request file name of an open directory: a regular file (no link, no
// FIFO waited on), at most kRequestBytesMax bytes and one more.  False with
// why (ENOENT: why is empty; *unknown set when nothing could be learnt of
// the file, which is then no reason to call it bad).
bool ReadRequestAt(int dirFd, const std::string& name, std::string& text, std::string& why,
                   bool* unknown = nullptr);
// Where a kept request's reason points: space (the download directory is
// full), error (writing in downloadDir failed), else source.
std::string KeptClass(const std::string& reason, const std::string& downloadDir);
// done when a file was restored or is already there, else failed.
std::string FinishedState(const std::vector<FileResult>& files);
// "2 restored, 1 not found": each outcome counted, in the order first met.
std::string OutcomeCounts(const std::vector<FileResult>& files);

// Writes the request into the queue: a temporary file, synced, renamed to a
// name of its own that never replaces another.  The name, or throws VolError.
std::string QueueRequest(const std::string& doorDir, const Request& r);

// The queue's request names (files not starting with "."), in arrival order.
std::vector<std::string> QueuedNames(const std::string& doorDir);
