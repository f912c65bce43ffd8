// retry and cancel: ids resolved first, all or none, so a wrong id changes
// nothing; each request then rewritten or moved under queue.lock, so the
// worker never takes a request that is being moved.
#include "reelvol/steer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "reelvol/callers.h"
#include "reelvol/catalog.h"
#include "reelvol/doneindex.h"
#include "reelvol/fsys.h"
#include "reelvol/restore.h"
#include "reelvol/status.h"
#include "reelvol/workerstate.h"

namespace {

bool ReadQueued(const std::string& doorDir, const std::string& id, Request& r, std::string& why) {
    std::string dir = QueueDir(doorDir);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        why = ErrnoText(dir, errno);
        return false;
    }
    std::string text;
    bool ok = ReadRequestAt(fd, id, text, why) && ParseRequest(text, r, why);
    close(fd);
    if (!ok && why.empty()) why = "no longer in the queue";
    return ok;
}

void NoteCaller(const std::string& doorDir, const std::string& id, const Request& r,
                const std::string& event) {
    std::string why;
    if (!AppendCallerEvent(
            doorDir, r.caller, id, event,
            event == "cancelled" ? std::vector<std::string>{"by the sysop"} : std::vector<std::string>{},
            why))
        fprintf(stderr, "reelvol: %s (the callers' index)\n", why.c_str());
}

void MarkCancel(const std::string& doorDir, const std::string& id) {
    MakeDirs(CancelDir(doorDir));
    std::string path = CancelDir(doorDir) + "/" + id;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw VolError{ErrnoText(path, errno)};
    close(fd);
}

}  // namespace

std::string CancelDir(const std::string& doorDir) { return VolDir(doorDir) + "/cancel"; }

std::vector<std::string> CancelMarks(const std::string& doorDir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(CancelDir(doorDir).c_str())) {
        while (dirent* de = readdir(d))
            if (de->d_name[0] != '.') out.push_back(de->d_name);
        closedir(d);
    }
    return out;
}

QueueLock::QueueLock(const std::string& doorDir) {
    std::string path = VolDir(doorDir) + "/queue.lock";
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw VolError{ErrnoText(path, errno)};
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

QueueLock::~QueueLock() {
    if (fd >= 0) close(fd);
}

bool ResolveQueuedIds(const std::string& doorDir, const std::vector<std::string>& prefixes,
                      std::vector<std::string>& ids, std::string& why) {
    ids.clear();
    std::vector<std::string> queued = QueuedNames(doorDir);
    for (const std::string& p : prefixes) {
        std::vector<std::string> hits;
        for (const std::string& q : queued)
            if (!p.empty() && q.compare(0, p.size(), p) == 0) hits.push_back(q);
        if (hits.size() == 1) {
            ids.push_back(hits[0]);
            continue;
        }
        struct stat st;
        if (hits.empty() && stat((DoneDir(doorDir) + "/" + p).c_str(), &st) == 0 &&
            p.find('/') == std::string::npos)
            why = p + ": already finished (in done/)";
        else
            why = hits.empty()
                      ? p + ": no request in the queue has that id"
                      : p + ": " + std::to_string(hits.size()) + " requests' ids begin so; give more of it";
        ids.clear();
        return false;
    }
    return true;
}

int RetryRequests(const std::string& doorDir, const std::vector<std::string>& prefixes, bool allKept) {
    std::vector<std::string> ids;
    std::string why;
    if (allKept) {
        for (const std::string& id : QueuedNames(doorDir)) {
            Request r;
            if (ReadQueued(doorDir, id, r, why) && !r.kept.empty() && r.retried.empty()) ids.push_back(id);
        }
    } else if (!ResolveQueuedIds(doorDir, prefixes, ids, why)) {
        fprintf(stderr, "reelvol: %s; nothing was changed\n", why.c_str());
        return ExitFailed;
    }
    int rc = ExitOk;
    try {
        std::string dir = QueueDir(doorDir);
        int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0) throw VolError{ErrnoText(dir, errno)};
        for (const std::string& id : ids) {
            QueueLock lock(doorDir);
            Request r;
            if (!ReadQueued(doorDir, id, r, why)) {
                fprintf(stderr, "reelvol: %s: %s\n", id.c_str(), why.c_str());
                rc = ExitFailed;
                continue;
            }
            r.retried = UtcStamp();
            r.next.clear();
            WriteFileAt(dirFd, dir, id, RequestText(r));
            NoteCaller(doorDir, id, r, "retried");
            printf("%s: retried, taken before the others\n", id.c_str());
        }
        close(dirFd);
    } catch (const VolError& e) {
        fprintf(stderr, "reelvol: %s\n", e.what.c_str());
        return ExitFailed;
    }
    if (allKept && ids.empty()) printf("no request is kept back\n");
    return rc;
}

bool FileFinished(const std::string& doorDir, const std::string& id, const Request& r, std::string& why,
                  int* err) {
    std::string doneDir = DoneDir(doorDir), queueDir = QueueDir(doorDir);
    try {
        MakeDirs(doneDir);
    } catch (const VolError& e) {
        why = e.what;
        return false;
    }
    int doneFd = open(doneDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (doneFd < 0) {
        why = ErrnoText(doneDir, errno);
        return false;
    }
    try {
        WriteFileAt(doneFd, doneDir, id, RequestText(r));
    } catch (const VolError& e) {
        close(doneFd);
        why = e.what;
        if (err) *err = e.err;
        return false;
    }
    close(doneFd);
    // Not synced: should the removal be lost in a crash, the request is
    // taken again and every file of it is already there.
    unlink((queueDir + "/" + id).c_str());
    std::string indexWhy;
    if (!NoteFinished(doorDir, id, indexWhy))
        fprintf(stderr, "reelvol: %s (the done index)\n", indexWhy.c_str());
    return true;
}

int CancelRequests(const std::string& doorDir, const std::vector<std::string>& prefixes) {
    std::vector<std::string> ids;
    std::string why;
    if (!ResolveQueuedIds(doorDir, prefixes, ids, why)) {
        fprintf(stderr, "reelvol: %s; nothing was changed\n", why.c_str());
        return ExitFailed;
    }
    int rc = ExitOk;
    try {
        for (const std::string& id : ids) {
            QueueLock lock(doorDir);
            WorkerState w;
            if (ReadRunningWorker(doorDir, w) && w.request == id) {
                MarkCancel(doorDir, id);
                printf("%s: in hand; cancelled once its current file is finished\n", id.c_str());
                continue;
            }
            Request r;
            if (!ReadQueued(doorDir, id, r, why)) {
                fprintf(stderr, "reelvol: %s: %s\n", id.c_str(), why.c_str());
                rc = ExitFailed;
                continue;
            }
            r.result = UtcStamp();
            r.state = "cancelled";
            QueuedEntry e;
            e.r = r;
            SplitVolume(doorDir, e);
            for (const std::string& n : e.names) r.files.push_back({"cancelled", n, kCancelledDetail});
            if (e.names.empty()) r.files.push_back({"none", "the request names no file", ""});
            if (!FileFinished(doorDir, id, r, why)) throw VolError{why};
            NoteCaller(doorDir, id, r, "cancelled");
            // Left for the worker, which tells the caller (--notify) and
            // takes the mark away.
            MarkCancel(doorDir, id);
            printf("%s: cancelled\n", id.c_str());
        }
    } catch (const VolError& e) {
        fprintf(stderr, "reelvol: %s\n", e.what.c_str());
        return ExitFailed;
    }
    return rc;
}

bool CancelAsked(const std::string& doorDir, const std::string& id) {
    return access((CancelDir(doorDir) + "/" + id).c_str(), F_OK) == 0;
}

void ClearCancel(const std::string& doorDir, const std::string& id) {
    unlink((CancelDir(doorDir) + "/" + id).c_str());
}
