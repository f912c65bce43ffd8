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
#include "reelvol/digest.h"
#include "reelvol/fsys.h"
#include "reelvol/names.h"
#include "reelvol/progress.h"
#include "reelvol/queue.h"
#include "reelvol/source.h"
#include "reelvol/stop.h"

namespace {

// Request ids (queue entry names) reelvol writes are 45 bytes; a longer
// name than this is no request of its own, and this leaves room for the
// ".why" and ".N" beside it in bad/.
constexpr size_t kMaxRequestName = 200;

// How one requested file ended.
enum class Outcome { Restored, AlreadyThere, NotFound, Refused, Exists, Failed };

const char* OutcomeText(Outcome o) {
    switch (o) {
        case Outcome::Restored: return "restored";
        case Outcome::AlreadyThere: return "already there";
        case Outcome::NotFound: return "not found";
        case Outcome::Refused: return "refused";
        case Outcome::Exists: return "not overwritten";
        case Outcome::Failed: return "failed";
    }
    return "failed";
}

// One file of a request.
struct Item {
    std::string asked;  // as the caller typed it
    std::string volume;
    const Member* member = nullptr;
    // A name that only matched files an earlier name of the request had
    // matched: the first of them (an index into the request's items).
    int sameAs = -1;
    Outcome outcome = Outcome::Failed;
    std::string detail;
    bool settled = false;
};

struct Worker {
    RestoreOptions o;
    int queueFd = -1, downloadFd = -1;
    bool stopping = false;
    std::map<std::string, Volume> volumes;  // records read for the request in hand
    Progress progress;
};

void CheckSignals(Worker& w) { w.stopping = w.stopping || StopAsked(); }

const Volume* VolumeFor(Worker& w, const std::string& number, std::string& why) {
    auto it = w.volumes.find(number);
    if (it != w.volumes.end()) return &it->second;
    Volume v;
    if (!ValidVolumeNumber(number) || !LoadVolume(w.o.doorDir, number, v, why)) return nullptr;
    return &w.volumes.emplace(number, std::move(v)).first->second;
}

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// The argument after the port is the volume when it names one: a volume
// with a record, or another listing file (a door that asks for no volume
// passes names straight after the port, and names carry a dot or are
// listed).
bool IsVolumeArgument(Worker& w, const std::string& arg) {
    std::string n = Upper(arg);
    if (!ValidVolumeNumber(n)) return false;
    struct stat st;
    if (stat(TabPath(w.o.doorDir, n).c_str(), &st) == 0) return true;
    return stat((w.o.doorDir + "/" + arg).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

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
    std::map<std::pair<std::string, std::string>, int> seen;  // (volume, name) -> its item
    int firstSeen = -1;                                       // the earliest item an asked name matched again
    auto add = [&](const std::string& asked, const std::string& vol, const Member* m) {
        auto [at, fresh] = seen.insert({{vol, m->name}, static_cast<int>(items.size())});
        if (!fresh) {
            if (firstSeen < 0 || at->second < firstSeen) firstSeen = at->second;
            return;
        }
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
        firstSeen = -1;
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
        bool askedBefore =
            std::any_of(items.begin(), items.begin() + static_cast<long>(before),
                        [&](const Item& i) { return i.asked == asked && i.sameAs < 0 && !i.member; });
        if (items.size() == before && firstSeen >= 0) {
            // Every file it matched is one an earlier name already has.
            Item it;
            it.asked = asked;
            it.volume = items[static_cast<size_t>(firstSeen)].volume;
            it.sameAs = firstSeen;
            it.settled = true;
            items.push_back(it);
        } else if (items.size() == before && !askedBefore) {
            notFound(asked, volume.empty() ? "in no volume of REELINDX.DAT that reelvol restores"
                                           : "not on volume " + volume);
        }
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
    // What the source holds is no longer what add listed: the sysop adds
    // the volume again (the file is never restored as something else).
    const std::string changed = "changed since volume " + it.volume + " was added: add the volume again";
    if (!SourceFindMember(src, m, why)) {
        it.detail = src.changed ? changed + " (" + why + ")" : why;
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
    MemberDigest digest;
    if (!m.sha256.empty()) DigestStart(digest);
    int64_t end = 0;
    for (;;) {
        const void* data = nullptr;
        int64_t offset = 0;
        ssize_t n = SourceRead(src, data, offset, why);
        if (n == 0) break;
        if (n < 0) {
            DigestDrop(digest);
            return fail(why);
        }
        // The listed size bounds what is written, whatever the data claims.
        if (offset < 0 || offset + n > m.size) {
            DigestDrop(digest);
            return fail(changed + " (more than its " + std::to_string(m.size) + " bytes)");
        }
        if (!WriteAllAt(fd, data, static_cast<size_t>(n), offset)) {
            int e = errno;
            DigestDrop(digest);
            return fail((DiskFull(e) ? "disk full: " : "") + ErrnoText(w.o.downloadDir + "/" + temp, e));
        }
        if (!m.sha256.empty()) DigestAdd(digest, data, static_cast<size_t>(n), offset);
        end = std::max(end, offset + n);
        ProgressAdvance(w.progress, end);
    }
    // Short: the data ended before the listed size (a hole at the end is no
    // shortage; the source's end says how far the member reached).
    if (std::max(end, src.end) < m.size) {
        DigestDrop(digest);
        return fail(changed + " (" + std::to_string(std::max(end, src.end)) + " of its " +
                    std::to_string(m.size) + " bytes)");
    }
    if (!m.sha256.empty() && DigestFinish(digest, m.size) != m.sha256)
        return fail(changed + " (its data does not match the checksum add recorded)");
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

// A name that matched only files of earlier names says what became of them.
void SettleRepeats(std::vector<Item>& items) {
    for (Item& it : items) {
        if (it.sameAs < 0) continue;
        const Item& first = items[static_cast<size_t>(it.sameAs)];
        if (first.outcome == Outcome::Restored)
            Settle(it, Outcome::AlreadyThere, "already restored by this request as " + first.member->name);
        else
            Settle(it, first.outcome,
                   "the same file as " + first.member->name + " of this request" +
                       (first.detail.empty() ? "" : ": " + first.detail));
    }
}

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
    // A name too long for bad/ beside its ".why" goes there shortened.
    const std::string stem = name.substr(0, kMaxRequestName);
    std::string target = stem;
    for (int n = 1; renameat2(w.queueFd, name.c_str(), badFd, target.c_str(), RENAME_NOREPLACE) != 0; ++n) {
        if (errno != EEXIST || n > 1000) {
            LogLine(ErrnoText(QueueDir(w.o.doorDir) + "/" + Escape(name), errno));
            close(badFd);
            return;
        }
        target = stem + "." + std::to_string(n);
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

Handled HandleRequest(Worker& w, const std::string& name) {
    if (name.size() > kMaxRequestName) {
        MoveToBad(w, name, "its name is longer than " + std::to_string(kMaxRequestName) + " bytes");
        return Handled::Bad;
    }
    int fd = openat(w.queueFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0) {
        if (errno == ENOENT) return Handled::Done;  // taken away meanwhile
        std::string why = errno == ELOOP ? "a symbolic link" : strerror(errno);
        MoveToBad(w, name, why);
        return Handled::Bad;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        MoveToBad(w, name, S_ISDIR(st.st_mode) ? "a directory" : "not a regular file");
        return Handled::Bad;
    }
    std::string text;
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || text.size() > 65536) break;
        text.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    Request r;
    std::string why;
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

    const std::string shown = Escape(name);
    for (const Item& it : items)
        if (it.settled && it.sameAs < 0) LogLine(shown + ": " + ItemLogText(it));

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
            if (!open) {
                todo[k]->detail = "source of volume " + vol + ": " + openWhy;
                continue;
            }
            RestoreItem(w, src, *todo[k]);
            LogLine(shown + ": " + ItemLogText(*todo[k]));
            // A file given up for a stop signal is no reason to keep the request.
            CheckSignals(w);
            if (w.stopping && !todo[k]->settled) {
                SourceClose(src);
                return Handled::Stopped;
            }
        }
        SourceClose(src);
        i = j;
    }

    bool kept = std::any_of(items.begin(), items.end(), [](const Item& it) { return !it.settled; });
    if (kept) {
        std::string reason;
        for (const Item& it : items)
            if (!it.settled) {
                reason = (it.member ? it.member->name : Escape(it.asked)) + ": " + it.detail;
                break;
            }
        r.history.push_back(UtcStamp() + " " + reason);
        // The latest reasons are enough; a request retried for days stays small.
        if (r.history.size() > 20) r.history.erase(r.history.begin(), r.history.end() - 20);
        try {
            WriteFileAt(w.queueFd, QueueDir(w.o.doorDir), name, RequestText(r));
        } catch (const VolError& e) {
            LogLine(e.what);
        }
        LogLine(shown + ": kept in the queue (" + reason + ")");
        return Handled::Kept;
    }
    SettleRepeats(items);
    for (const Item& it : items)
        if (it.sameAs >= 0) LogLine(shown + ": " + ItemLogText(it));
    std::string done = RequestText(r) + "result " + UtcStamp() + "\n";
    for (const Item& it : items) done += "file " + ItemLine(it) + "\n";
    if (items.empty()) done += "file none\tthe request names no file\n";
    std::string doneDir = DoneDir(w.o.doorDir);
    int doneFd = open(doneDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    try {
        if (doneFd < 0) throw VolError{ErrnoText(doneDir, errno)};
        WriteFileAt(doneFd, doneDir, name, done);
    } catch (const VolError& e) {
        if (doneFd >= 0) close(doneFd);
        // A name done/ cannot hold would be taken again on every run.
        if (doneFd >= 0 && e.err == ENAMETOOLONG) {
            MoveToBad(w, name, "its name is too long for " + doneDir);
            return Handled::Bad;
        }
        LogLine(e.what + ": the request stays queued");
        return Handled::Kept;
    }
    close(doneFd);
    // Not synced: should the removal be lost in a crash, the request is
    // taken again and every file of it is already there.
    unlinkat(w.queueFd, name.c_str(), 0);
    LogLine(shown + ": done");
    return Handled::Done;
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
    for (const std::string& name : QueuedNames(w.o.doorDir)) {
        CheckSignals(w);
        if (w.stopping) break;
        if (kept.count(name)) {
            allFinished = false;
            continue;
        }
        Handled h = HandleRequest(w, name);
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
        for (const std::string& d : {QueueDir(o.doorDir), DoneDir(o.doorDir), BadDir(o.doorDir)}) MakeDirs(d);
    } catch (const VolError& e) {
        LogLine(e.what);
        return ExitFailed;
    }
    std::string lockPath = VolDir(o.doorDir) + "/restore.lock";
    int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644);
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

    // SIGTERM, SIGINT and SIGHUP are taken between files, so the file in
    // hand is finished (or, when its source keeps the worker waiting,
    // cleanly given up) first; no wait outlasts them.
    CatchStopSignals();

    int inotifyFd = -1;
    if (o.watch) {
        inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotifyFd < 0 ||
            inotify_add_watch(inotifyFd, QueueDir(o.doorDir).c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
            LogLine(ErrnoText(QueueDir(o.doorDir), errno) + " (watching it)");
            return ExitFailed;
        }
    }
    std::set<std::string> kept;
    bool finished = RunQueue(w, kept);
    double keptSince = Monotonic();
    while (o.watch && !w.stopping) {
        struct pollfd fds[2] = {{StopFd(), POLLIN, 0}, {inotifyFd, POLLIN, 0}};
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
    close(lockFd);
    return o.watch || finished ? ExitOk : ExitKept;
}
