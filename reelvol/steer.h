// The sysop steering the queue: requests named by a unique prefix of their
// ids, "retry" (tried at once, before the others) and "cancel" (moved to
// done/ as cancelled; the request the worker has in hand is cancelled after
// its current file).  The worker and these commands take queue.lock while
// they move or rewrite a request.
#pragma once
#include <string>
#include <vector>

#include "reelvol/queue.h"

// REELVOL/queue.lock held exclusively while the object lives (held briefly).
struct QueueLock {
    int fd = -1;
    explicit QueueLock(const std::string& doorDir);
    ~QueueLock();
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;
};

// The ids in queue/ that the prefixes name, one each.  False with why (an
// unknown or ambiguous prefix) and no ids.
bool ResolveQueuedIds(const std::string& doorDir, const std::vector<std::string>& prefixes,
                      std::vector<std::string>& ids, std::string& why);

// What the commands print and exit with (reelvol(1)'s table).
int RetryRequests(const std::string& doorDir, const std::vector<std::string>& prefixes, bool allKept);
int CancelRequests(const std::string& doorDir, const std::vector<std::string>& prefixes);

// REELVOL/cancel/: a mark per id the sysop cancelled; the worker cancels
// the request it has in hand when marked, tells the caller of one the
// command filed itself, and takes the mark away.
std::string CancelDir(const std::string& doorDir);
std::vector<std::string> CancelMarks(const std::string& doorDir);
// The sysop asked, with cancel, for the request to be cancelled.
bool CancelAsked(const std::string& doorDir, const std::string& id);
void ClearCancel(const std::string& doorDir, const std::string& id);

// Files the finished request r as done/id and takes id out of queue/.
// False with why and the errno in *err (it stays queued).
bool FileFinished(const std::string& doorDir, const std::string& id, const Request& r, std::string& why,
                  int* err = nullptr);

// A request's end as the cancel leaves it: every file not settled yet is
// "cancelled".
constexpr const char* kCancelledDetail = "cancelled by the sysop";
