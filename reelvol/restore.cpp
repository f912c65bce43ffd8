// The restore worker.  Requests are read from REELVOL/queue/, names are
// matched against the volumes' records (or REELINDX.DAT when no volume was
// asked) and never used as paths; files are written relative to the
// download directory's descriptor under a temporary name, synced and
// renamed without replacing anything.  One worker at a time holds
// REELVOL/restore.lock.
#include "reelvol/restore.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

#include "reelvol/catalog.h"
#include "reelvol/fsys.h"
#include "reelvol/names.h"
#include "reelvol/progress.h"
#include "reelvol/queue.h"
#include "reelvol/report.h"
#include "reelvol/source.h"
#include "reelvol/steer.h"

namespace {

// How one requested file ended.
enum class Outcome { Restored, AlreadyThere, NotFound, Refused, Exists, Failed, Cancelled };

const char* OutcomeText(Outcome o) {
    switch (o) {
        case Outcome::Restored: return "restored";
        case Outcome::AlreadyThere: return "already there";
        case Outcome::NotFound: return "not found";
        case Outcome::Refused: return "refused";
        case Outcome::Exists: return "not overwritten";
        case Outcome::Failed: return "failed";
        case Outcome::Cancelled: return "cancelled";
    }
    return "failed";
}

// One file of a request.
struct Item {
    std::string asked;  // as the caller typed it
    std::string volume;
    const Member* member = nullptr;
    Outcome outcome = Outcome::Failed;
    std::string detail;
    bool settled = false;
};

struct Worker {
    RestoreOptions o;
    int queueFd = -1, downloadFd = -1, signalFd = -1;
    bool stopping = false;
    std::map<std::string, Volume> volumes;  // records read for the request in hand
    Progress progress;
    WorkerReport report;
    std::map<std::string, ino_t> keptAs;  // kept requests' files as the worker left them
};

void CheckSignals(Worker& w) {
    if (w.signalFd < 0 || w.stopping) return;
    struct signalfd_siginfo si;
    while (read(w.signalFd, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) w.stopping = true;
}

const Volume* VolumeFor(Worker& w, const std::string& number, std::string& why) {
    auto it = w.volumes.find(number);
    if (it != w.volumes.end()) return &it->second;
    Volume v;
    if (!ValidVolumeNumber(number) || !LoadVolume(w.o.doorDir, number, v, why)) return nullptr;
    return &w.volumes.emplace(number, std::move(v)).first->second;
}

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

bool IsVolumeArgument(Worker& w, const std::string& arg) { return NamesVolume(w.o.doorDir, arg); }

void Settle(Item& it, Outcome o, const std::string& detail) {
    it.outcome = o;
    it.detail = detail;
    it.settled = o != Outcome::Failed;
}

// The files a request asks for, each matched against the catalogue only.
std::vector<Item> ResolveRequest(Worker& w, const Request& r) {
    std::vector<Item> items;
    std::vector<std::string> names(r.args.begin() + 1, r.args.end());
    std::string volume;
    if (!names.empty() && IsVolumeArgument(w, names[0])) {
        volume = Upper(names[0]);
        names.erase(names.begin());
    }
    std::set<std::pair<std::string, std::string>> seen;
    auto add = [&](const std::string& asked, const std::string& vol, const Member* m) {
        if (!seen.insert({vol, m->name}).second) return;
        Item it;
        it.asked = asked;
        it.volume = vol;
        it.member = m;
        items.push_back(it);
    };
    auto notFound = [&](const std::string& asked, const std::string& detail) {
        Item it;
        it.asked = asked;
        it.volume = volume;
        Settle(it, Outcome::NotFound, detail);
        items.push_back(it);
    };

    std::vector<std::string> indexLines;
    bool indexRead = false;
    for (const std::string& asked : names) {
        size_t before = items.size();
        if (!volume.empty()) {
            std::string why;
            const Volume* v = VolumeFor(w, volume, why);
            if (!v) {
                notFound(asked, "volume " + volume + " was not added with reelvol add");
                continue;
            }
            const std::string wanted = Upper(asked);
            for (const Member& m : v->members)
                if (HasWildcard(asked) ? DosMatch(asked, m.name) : m.name == wanted) add(asked, volume, &m);
        } else {
            if (asked == "*.*") {
                notFound(asked, "a whole volume needs its number");
                continue;
            }
            if (!indexRead) {
                std::string text, why;
                ReadFile(w.o.doorDir + "/REELINDX.DAT", text, why, true);
                indexLines = Lines(text);
                indexRead = true;
            }
            // The first line of the index with the name, as the door's own search.
            for (const std::string& line : indexLines) {
                std::string key = LineKey(line);
                if (HasWildcard(asked) ? !DosMatch(asked, key) : key != Upper(asked)) continue;
                std::string why, vol = IndexLineVolume(line);
                const Volume* v = vol.empty() ? nullptr : VolumeFor(w, vol, why);
                if (!v) continue;
                for (const Member& m : v->members)
                    if (m.name == key) add(asked, vol, &m);
                if (!HasWildcard(asked)) break;
            }
        }
        if (items.size() == before &&
            std::none_of(items.begin(), items.end(), [&](const Item& i) { return i.asked == asked; }))
            notFound(asked, volume.empty() ? "in no volume of REELINDX.DAT that reelvol restores"
                                           : "not on volume " + volume);
    }
    return items;
}

// The entry of that name in the download directory, found without regard
// to case (a BBS on Linux may hold game.zip for GAME.ZIP).
bool FindInDownloads(Worker& w, const std::string& name, std::string& found, struct stat& st) {
    if (fstatat(w.downloadFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        found = name;
        return true;
    }
    int fd = dup(w.downloadFd);
    DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0) close(fd);
        return false;
    }
    rewinddir(d);
    bool hit = false;
    while (dirent* de = readdir(d)) {
        if (strcasecmp(de->d_name, name.c_str()) == 0 &&
            fstatat(w.downloadFd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            found = de->d_name;
            hit = true;
            break;
        }
    }
    closedir(d);
    return hit;
}

// Already there (the same size and date), a different file in the way, or
// nothing: false when the file may be written.
bool SettleByDownloads(Worker& w, Item& it) {
    std::string found;
    struct stat st;
    if (!FindInDownloads(w, it.member->name, found, st)) return false;
    if (S_ISREG(st.st_mode) && st.st_size == it.member->size && st.st_mtime == it.member->mtime)
        Settle(it, Outcome::AlreadyThere, found == it.member->name ? "" : "as " + found);
    else
        Settle(it, Outcome::Exists, "a different " + found + " is already in the download directory");
    return true;
}

bool WriteAllAt(int fd, const void* data, size_t len, int64_t offset) {
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        ssize_t n = pwrite(fd, p, len, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        p += n;
        len -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

bool DiskFull(int e) { return e == ENOSPC || e == EDQUOT; }

// Streams one member into the download directory.  Settles the item, or
// leaves it failed with the reason.
void RestoreItem(Worker& w, SourceReader& src, Item& it) {
    const Member& m = *it.member;
    std::string why;
    struct statvfs vfs;
    if (fstatvfs(w.downloadFd, &vfs) == 0 &&
        static_cast<double>(vfs.f_bavail) * static_cast<double>(vfs.f_frsize) < static_cast<double>(m.size)) {
        it.detail = "disk full: " + std::to_string(m.size) + " bytes needed in the download directory";
        return;
    }
    if (!SourceFindMember(src, m, why)) {
        it.detail = why;
        return;
    }
    std::string temp = ".reelvol-" + m.name + "." + std::to_string(getpid()) + ".part";
    unlinkat(w.downloadFd, temp.c_str(), 0);
    int fd = openat(w.downloadFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        it.detail = ErrnoText(w.o.downloadDir + "/" + temp, errno);
        return;
    }
    auto fail = [&](const std::string& reason) {
        close(fd);
        unlinkat(w.downloadFd, temp.c_str(), 0);
        ProgressEnd(w.progress);
        it.detail = reason;
    };
    ProgressStart(w.progress, m.name, m.size);
    int64_t end = 0;
    for (;;) {
        const void* data = nullptr;
        int64_t offset = 0;
        ssize_t n = SourceRead(src, data, offset, why);
        if (n == 0) break;
        if (n < 0) return fail(why);
        // The listed size bounds what is written, whatever the data claims.
        if (offset < 0 || offset + n > m.size) {
            fail("");
            Settle(it, Outcome::Refused,
                   "the member holds more than its listed " + std::to_string(m.size) + " bytes");
            return;
        }
        if (!WriteAllAt(fd, data, static_cast<size_t>(n), offset)) {
            int e = errno;
            return fail((DiskFull(e) ? "disk full: " : "") + ErrnoText(w.o.downloadDir + "/" + temp, e));
        }
        end = std::max(end, offset + n);
        ProgressAdvance(w.progress, end);
    }
    struct timespec times[2] = {{static_cast<time_t>(m.mtime), 0}, {static_cast<time_t>(m.mtime), 0}};
    if (ftruncate(fd, m.size) != 0 || fsync(fd) != 0 || futimens(fd, times) != 0) {
        int e = errno;
        return fail((DiskFull(e) ? "disk full: " : "") + ErrnoText(w.o.downloadDir + "/" + temp, e));
    }
    if (close(fd) != 0) {
        int e = errno;
        unlinkat(w.downloadFd, temp.c_str(), 0);
        ProgressEnd(w.progress);
        it.detail = ErrnoText(w.o.downloadDir + "/" + temp, e);
        return;
    }
    ProgressEnd(w.progress);
    // Never over a file that appeared meanwhile, whatever it is.
    if (renameat2(w.downloadFd, temp.c_str(), w.downloadFd, m.name.c_str(), RENAME_NOREPLACE) != 0) {
        int e = errno;
        unlinkat(w.downloadFd, temp.c_str(), 0);
        if (e == EEXIST && SettleByDownloads(w, it)) return;
        it.detail = ErrnoText(w.o.downloadDir + "/" + m.name, e);
        return;
    }
    SyncDir(w.downloadFd);
    Settle(it, Outcome::Restored, std::to_string(m.size) + " bytes from volume " + it.volume);
}

enum class Handled { Done, Kept, Bad, Stopped };

std::string ItemLine(const Item& it) {
    std::string name = it.member ? it.member->name : Escape(it.asked);
    return std::string(OutcomeText(it.outcome)) + "\t" + name +
           (it.detail.empty() ? "" : "\t" + Escape(it.detail));
}

// The same for a person reading the log: "GAME.ZIP: restored (120 bytes from volume 3)".
std::string ItemLogText(const Item& it) {
    std::string name = it.member ? it.member->name : Escape(it.asked);
    return name + ": " + OutcomeText(it.outcome) + (it.detail.empty() ? "" : " (" + it.detail + ")");
}

void MoveToBad(Worker& w, const std::string& name, const std::string& why) {
    std::string bad = BadDir(w.o.doorDir);
    int badFd = open(bad.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (badFd < 0) {
        LogLine(ErrnoText(bad, errno));
        return;
    }
    std::string target = name;
    for (int n = 1; renameat2(w.queueFd, name.c_str(), badFd, target.c_str(), RENAME_NOREPLACE) != 0; ++n) {
        if (errno != EEXIST || n > 1000) {
            LogLine(ErrnoText(QueueDir(w.o.doorDir) + "/" + Escape(name), errno));
            close(badFd);
            return;
        }
        target = name + "." + std::to_string(n);
    }
    SyncDir(w.queueFd);
    try {
        WriteFileAt(badFd, bad, target + ".why", why + "\n");
    } catch (const VolError& e) {
        LogLine(e.what);
    }
    close(badFd);
    LogLine(Escape(name) + ": not a request (" + why + "), moved to " + bad + "/" + Escape(target));
}

// Kept in the queue with why and when it is tried again, rewritten under
// queue.lock; the file as left is remembered, so a retry (which rewrites
// it) is seen.
void KeepRequest(Worker& w, const std::string& name, Request& r, const std::string& reason) {
    r.kept.push_back({UtcStamp(), KeptClass(reason, w.o.downloadDir), reason});
    // The latest reasons are enough; a request retried for days stays small.
    if (r.kept.size() > kKeptNotesKept) r.kept.erase(r.kept.begin(), r.kept.end() - kKeptNotesKept);
    r.next = w.o.watch ? UtcStampIn(w.o.retrySeconds) : "";
    r.retried.clear();
    try {
        QueueLock lock(w.o.doorDir);
        WriteFileAt(w.queueFd, QueueDir(w.o.doorDir), name, RequestText(r));
        struct stat st;
        if (fstatat(w.queueFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) w.keptAs[name] = st.st_ino;
    } catch (const VolError& e) {
        LogLine(e.what);
    }
    LogLine(name + ": kept in the queue (" + reason + ")");
    ReportEnd(w.report, name, r);
}

// Filed in done/ with each file's result line; a request the sysop
// cancelled meanwhile is filed as cancelled.
Handled FinishRequest(Worker& w, const std::string& name, const Request& r, const std::string& fileLines,
                      bool cancelled) {
    Request fin;
    std::string why;
    ParseRequest(RequestText(r) + "result " + UtcStamp() + "\n" + fileLines, fin, why);
    try {
        QueueLock lock(w.o.doorDir);
        if (cancelled || CancelAsked(w.o.doorDir, name)) fin.state = "cancelled";
        if (!FileFinished(w.o.doorDir, name, fin, why)) {
            LogLine(why + ": the request stays queued");
            return Handled::Kept;
        }
        ClearCancel(w.o.doorDir, name);
    } catch (const VolError& e) {
        LogLine(e.what + ": the request stays queued");
        return Handled::Kept;
    }
    LogLine(name + ": " + fin.state);
    ReportEnd(w.report, name, fin);
    return Handled::Done;
}

// The request taken in hand under queue.lock, so a cancel either finds
// it still queued or sees it in worker.state.  False when it is gone.
bool TakeRequest(Worker& w, const std::string& name) {
    try {
        QueueLock lock(w.o.doorDir);
        struct stat st;
        if (fstatat(w.queueFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        ReportTake(w.report, name);
    } catch (const VolError& e) {
        LogLine(e.what);
        ReportTake(w.report, name);
    }
    return true;
}

Handled HandleRequest(Worker& w, const std::string& name) {
    if (!TakeRequest(w, name)) return Handled::Done;  // taken away meanwhile
    std::string text, why;
    if (!ReadRequestAt(w.queueFd, name, text, why)) {
        if (why.empty()) return Handled::Done;
        MoveToBad(w, name, why);
        return Handled::Bad;
    }
    Request r;
    if (!ParseRequest(text, r, why)) {
        MoveToBad(w, name, why);
        return Handled::Bad;
    }

    w.volumes.clear();
    std::vector<Item> items = ResolveRequest(w, r);
    for (Item& it : items) {
        if (it.settled) continue;
        if (it.member->size > w.o.maxBytes)
            Settle(it, Outcome::Refused,
                   std::to_string(it.member->size) + " bytes is more than --max-bytes " +
                       std::to_string(w.o.maxBytes));
        else
            SettleByDownloads(w, it);
    }
    int64_t total = 0;
    for (const Item& it : items)
        if (!it.settled) total += it.member->size;
    if (total > w.o.maxBytes) {
        for (Item& it : items)
            if (!it.settled)
                Settle(it, Outcome::Refused,
                       "the request's " + std::to_string(total) + " bytes are more than --max-bytes " +
                           std::to_string(w.o.maxBytes));
    }

    for (const Item& it : items)
        if (it.settled) LogLine(name + ": " + ItemLogText(it));

    // Volume by volume, members in the order their source holds them.
    std::vector<Item*> todo;
    for (Item& it : items)
        if (!it.settled) todo.push_back(&it);
    std::stable_sort(todo.begin(), todo.end(), [](const Item* a, const Item* b) {
        if (a->volume != b->volume) return VolumeBefore(a->volume, b->volume);
        return a->member->index < b->member->index;
    });
    for (size_t i = 0; i < todo.size();) {
        const std::string vol = todo[i]->volume;
        size_t j = i;
        while (j < todo.size() && todo[j]->volume == vol) ++j;
        SourceReader src;
        std::string openWhy;
        const Volume& v = w.volumes.at(vol);
        bool open = SourceOpen(src, v.source, openWhy);
        for (size_t k = i; k < j; ++k) {
            CheckSignals(w);
            if (w.stopping) {
                SourceClose(src);
                return Handled::Stopped;
            }
            // A cancel takes effect between files, never in one.
            if (CancelAsked(w.o.doorDir, name)) {
                for (size_t c = k; c < todo.size(); ++c) Settle(*todo[c], Outcome::Cancelled, kCancelledDetail);
                break;
            }
            if (!open) {
                todo[k]->detail = "source of volume " + vol + ": " + openWhy;
                continue;
            }
            RestoreItem(w, src, *todo[k]);
            LogLine(name + ": " + ItemLogText(*todo[k]));
        }
        SourceClose(src);
        i = j;
    }

    bool kept = std::any_of(items.begin(), items.end(), [](const Item& it) { return !it.settled; });
    if (kept) {
        std::string reason;
        for (const Item& it : items)
            if (!it.settled) {
                reason = (it.member ? it.member->name : it.asked) + ": " + it.detail;
                break;
            }
        KeepRequest(w, name, r, reason);
        return Handled::Kept;
    }
    std::string fileLines;
    for (const Item& it : items) fileLines += "file " + ItemLine(it) + "\n";
    if (items.empty()) fileLines += "file none\tthe request names no file\n";
    bool cancelled =
        std::any_of(items.begin(), items.end(), [](const Item& it) { return it.outcome == Outcome::Cancelled; });
    return FinishRequest(w, name, r, fileLines, cancelled);
}

// Temporary files a worker killed mid-file left in the download directory.
void RemoveStaleParts(Worker& w) {
    int fd = dup(w.downloadFd);
    DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0) close(fd);
        return;
    }
    std::vector<std::string> stale;
    while (dirent* de = readdir(d)) {
        std::string n = de->d_name;
        if (n.rfind(".reelvol-", 0) != 0 || n.size() < 6 || n.compare(n.size() - 5, 5, ".part") != 0)
            continue;
        // ".reelvol-NAME.PID.part": a worker of another door directory may
        // still be writing its own.
        std::string stem = n.substr(0, n.size() - 5);
        long pid = atol(stem.substr(stem.rfind('.') + 1).c_str());
        if (pid > 0 && pid != getpid() && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) continue;
        stale.push_back(n);
    }
    closedir(d);
    for (const std::string& n : stale) {
        struct stat st;
        if (fstatat(w.downloadFd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            unlinkat(w.downloadFd, n.c_str(), 0);
    }
}

// One pass over the queue; false when a request was kept.
bool RunQueue(Worker& w, std::set<std::string>& kept) {
    bool allFinished = true;
    ReportCancelled(w.report);
    // Kept requests the sysop retried (their file is no longer the one the
    // worker left) are tried at once, before the others.
    std::vector<std::string> names = QueuedNames(w.o.doorDir);
    for (auto it = kept.begin(); it != kept.end();) {
        struct stat st;
        bool retried = fstatat(w.queueFd, it->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && w.keptAs[*it] != st.st_ino;
        it = retried ? kept.erase(it) : std::next(it);
    }
    std::stable_partition(names.begin(), names.end(),
                          [&](const std::string& n) { return w.keptAs.count(n) && !kept.count(n); });
    for (const std::string& name : names) {
        CheckSignals(w);
        if (w.stopping) break;
        if (kept.count(name)) {
            allFinished = false;
            continue;
        }
        w.keptAs.erase(name);
        Handled h = HandleRequest(w, name);
        if (h == Handled::Bad) ReportTake(w.report, "");
        if (h == Handled::Kept) {
            kept.insert(name);
            allFinished = false;
        }
        if (h == Handled::Stopped) {
            allFinished = false;
            break;
        }
    }
    return allFinished;
}

double Monotonic() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

}  // namespace

int RunRestore(const RestoreOptions& o) {
    Worker w;
    w.o = o;
    try {
        for (const std::string& d : {QueueDir(o.doorDir), DoneDir(o.doorDir), BadDir(o.doorDir), CancelDir(o.doorDir)})
            MakeDirs(d);
    } catch (const VolError& e) {
        LogLine(e.what);
        return ExitFailed;
    }
    std::string lockPath = VolDir(o.doorDir) + "/restore.lock";
    int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd < 0) {
        LogLine(ErrnoText(lockPath, errno));
        return ExitFailed;
    }
    if (flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        LogLine("another reelvol restore is working on " + QueueDir(o.doorDir));
        close(lockFd);
        return ExitBusy;
    }
    w.queueFd = open(QueueDir(o.doorDir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    w.downloadFd = open(o.downloadDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (w.queueFd < 0 || w.downloadFd < 0) {
        LogLine(ErrnoText(w.queueFd < 0 ? QueueDir(o.doorDir) : o.downloadDir, errno));
        return ExitFailed;
    }
    RemoveStaleParts(w);
    w.report.doorDir = o.doorDir;
    w.report.htmlPath = o.htmlPath;
    w.report.showCallers = o.showCallers;
    w.report.notifyArgv = o.notifyArgv;
    w.report.notifySeconds = o.notifySeconds;
    w.progress.watcher = [&w](const Progress& p, bool ended) { ReportProgress(w.report, p, ended); };
    ReportStart(w.report);

    // SIGTERM, SIGINT and SIGHUP are taken between files, so the file in
    // hand is always finished (or cleanly given up) first.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stopSignals, s);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    w.signalFd = signalfd(-1, &stopSignals, SFD_NONBLOCK | SFD_CLOEXEC);

    int inotifyFd = -1;
    if (o.watch) {
        inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotifyFd < 0 ||
            inotify_add_watch(inotifyFd, QueueDir(o.doorDir).c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_MOVED_FROM) < 0 ||
            inotify_add_watch(inotifyFd, CancelDir(o.doorDir).c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
            LogLine(ErrnoText(QueueDir(o.doorDir), errno) + " (watching it)");
            return ExitFailed;
        }
    }
    std::set<std::string> kept;
    bool finished = RunQueue(w, kept);
    double keptSince = Monotonic();
    while (o.watch && !w.stopping) {
        struct pollfd fds[2] = {{w.signalFd, POLLIN, 0}, {inotifyFd, POLLIN, 0}};
        int timeout = -1;
        if (!kept.empty()) {
            double left = keptSince + o.retrySeconds - Monotonic();
            timeout = left <= 0 ? 0 : static_cast<int>(left * 1000) + 1;
        }
        int n = poll(fds, 2, timeout);
        if (n < 0 && errno == EINTR) continue;
        CheckSignals(w);
        if (w.stopping) break;
        char events[4096];
        while (read(inotifyFd, events, sizeof events) > 0) {
        }
        if (!kept.empty() && Monotonic() >= keptSince + o.retrySeconds) {
            kept.clear();
            keptSince = Monotonic();
        }
        finished = RunQueue(w, kept);
    }
    if (w.stopping) LogLine("stopped by a signal; the queue keeps what was not finished");
    ReportStop(w.report);
    close(lockFd);
    return o.watch || finished ? ExitOk : ExitKept;
}
