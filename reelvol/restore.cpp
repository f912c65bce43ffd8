// The restore worker.  Requests are read from REELVOL/queue/, names are
// matched against the volumes' records (or REELINDX.DAT when no volume was
// asked), both streamed, and never used as paths.  A request's files are
// written unnamed into a private staging directory of the worker's own
// inside the download directory, made durable together by one sync, then
// linked into place (never over anything, except a file reelvol placed
// earlier that nobody changed since, which is swapped atomically); the
// download directory is synced once, and only then is the request done.
// One worker at a time holds REELVOL/restore.lock.
#include "reelvol/restore.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <unordered_map>

#include "reelvol/catalog.h"
#include "reelvol/columns.h"
#include "reelvol/digest.h"
#include "reelvol/fsys.h"
#include "reelvol/names.h"
#include "reelvol/placed.h"
#include "reelvol/progress.h"
#include "reelvol/queue.h"
#include "reelvol/report.h"
#include "reelvol/source.h"
#include "reelvol/steer.h"
#include "reelvol/stop.h"

namespace {

// Request ids (queue entry names) reelvol writes are 45 bytes; a longer
// name than this is no request of its own, and this leaves room for the
// ".why" and ".N" beside it in bad/.
constexpr size_t kMaxRequestName = 200;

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
    // A name that only matched files an earlier name of the request had
    // matched: the first of them (an index into the request's items).
    int sameAs = -1;
    Outcome outcome = Outcome::Failed;
    std::string detail;
    bool settled = false;
    // While it is put in place:
    std::string found;   // the entry of its name already in the download directory (any case)
    PlacedEvent placed;  // found is reelvol's own, unchanged since: replaced
    bool replace = false;
    int fd = -1;       // the file written, unnamed in the staging directory
    std::string temp;  // its name there where the file system has no unnamed files
    bool staged = false;
};

struct Worker {
    RestoreOptions o;
    std::string downloadAbs;  // as placed.log names it
    int queueFd = -1, downloadFd = -1;
    int stageFd = -1;  // the staging directory, made when first needed
    std::string stageName;
    unsigned stageCounter = 0;
    bool swept = false;  // stale staging directories of killed workers removed
    bool stopping = false;
    int64_t room = -1;  // bytes the download directory's file system has left for this request
    std::map<std::string, Volume> volumes;  // the members of each volume the request in hand names
    Progress progress;
    WorkerReport report;
    std::map<std::string, ino_t> keptAs;  // kept requests' files as the worker left them
};

double Monotonic() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// A flag the signal handler sets: cheap enough to ask between any two files.
void CheckSignals(Worker& w) { w.stopping = w.stopping || StopAsked(); }

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

bool IsVolumeArgument(Worker& w, const std::string& arg) { return NamesVolume(w.o.doorDir, arg); }

void Settle(Item& it, Outcome o, const std::string& detail) {
    it.outcome = o;
    it.detail = detail;
    it.settled = o != Outcome::Failed;
}

// Streams the volume's record once, keeping the members match holds for
// (with the source and title) in w.volumes.  False with why.
bool LoadMatching(Worker& w, const std::string& number, const std::function<bool(const Member&)>& match,
                  std::string& why) {
    Volume& v = w.volumes[number];
    v = Volume{};
    v.number = number;
    std::string path = TabPath(w.o.doorDir, number);
    LineReader r;
    if (!ValidVolumeNumber(number) || !LineReaderOpen(r, path, why)) return false;
    std::string_view line;
    bool ok = NextLine(r, line) && IsTabHeader(line);
    if (!ok) why = path + ": not a reelvol volume record";
    Member m;
    for (size_t n = 2; ok && NextLine(r, line); ++n) {
        TabLineKind kind = ParseTabLine(line, v, m);
        if (kind == TabLineKind::Damaged) {
            why = path + ": line " + std::to_string(n) + " is damaged";
            ok = false;
        } else if (kind == TabLineKind::Member && match(m)) {
            v.members.push_back(std::move(m));
        }
    }
    if (ok && r.failed) {
        why = ErrnoText(path, r.error);
        ok = false;
    }
    LineReaderClose(r);
    if (ok && v.source.empty()) {
        why = path + ": it names no source";
        ok = false;
    }
    return ok;
}

bool Matches(const std::string& asked, const std::string& name) {
    return HasWildcard(asked) ? DosMatch(asked, name) : name == Upper(asked);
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

    // Every name's matches, found in one pass over the record (a volume
    // named) or over REELINDX.DAT and then each record it points into.
    std::vector<std::vector<std::pair<std::string, std::string>>> hits(names.size());  // (volume, name)
    bool volumeLoaded = false;
    std::string volumeWhy;
    if (!volume.empty()) {
        volumeLoaded = LoadMatching(
            w, volume,
            [&](const Member& m) {
                return std::any_of(names.begin(), names.end(),
                                   [&](const std::string& a) { return Matches(a, m.name); });
            },
            volumeWhy);
        if (volumeLoaded)
            for (size_t i = 0; i < names.size(); ++i)
                for (const Member& m : w.volumes[volume].members)
                    if (Matches(names[i], m.name)) hits[i].push_back({volume, m.name});
    } else {
        std::map<std::string, bool> recorded;  // volume -> has a record
        auto restorable = [&](const std::string& vol) {
            auto it = recorded.find(vol);
            if (it != recorded.end()) return it->second;
            struct stat st;
            bool has = ValidVolumeNumber(vol) && stat(TabPath(w.o.doorDir, vol).c_str(), &st) == 0;
            return recorded[vol] = has;
        };
        std::vector<bool> open(names.size());
        size_t openCount = 0;
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] != "*.*") open[i] = true, ++openCount;
        LineReader idx;
        std::string why;
        if (openCount > 0 && LineReaderOpen(idx, w.o.doorDir + "/REELINDX.DAT", why, true)) {
            std::string_view line;
            // The first line of the index with the name, as the door's own
            // search; a wildcard takes every line it matches.
            while (openCount > 0 && NextLine(idx, line)) {
                std::string key = LineKey(std::string(line.substr(0, std::min(line.size(), kKeyWidth))));
                if (key.empty()) continue;
                std::string vol;
                for (size_t i = 0; i < names.size(); ++i) {
                    if (!open[i] || !Matches(names[i], key)) continue;
                    if (vol.empty()) vol = IndexLineVolume(std::string(line));
                    if (vol.empty() || !restorable(vol)) continue;
                    hits[i].push_back({vol, key});
                    if (!HasWildcard(names[i])) open[i] = false, --openCount;
                }
            }
            LineReaderClose(idx);
        }
        std::map<std::string, std::set<std::string>> wanted;
        for (const auto& h : hits)
            for (const auto& [vol, key] : h) wanted[vol].insert(key);
        // Named, not a structured binding: clang before 16 cannot capture one.
        for (const auto& entry : wanted) {
            const std::set<std::string>& keys = entry.second;
            std::string ignored;
            LoadMatching(
                w, entry.first, [&](const Member& m) { return keys.count(m.name) > 0; }, ignored);
        }
    }

    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& asked = names[i];
        size_t before = items.size();
        firstSeen = -1;
        if (!volume.empty() && !volumeLoaded) {
            notFound(asked, "volume " + volume + " was not added with reelvol add");
            continue;
        }
        if (volume.empty() && asked == "*.*") {
            notFound(asked, "a whole volume needs its number");
            continue;
        }
        for (const auto& [vol, key] : hits[i]) {
            auto v = w.volumes.find(vol);
            if (v == w.volumes.end()) continue;
            for (const Member& m : v->second.members)
                if (m.name == key) add(asked, vol, &m);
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

void RemoveStale(Worker& w, const std::string& n);

// What one reading of the download directory found: the hash of each
// entry's name in upper case (eight bytes an entry, however large the
// directory), and what killed workers left behind.
struct DownloadScan {
    NameSet folded;
    std::vector<std::string> stale;
};

std::string Folded(const char* name) {
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return folded;
}

// The download directory read once for the request, so the cost is that of
// the entries plus the files, never their product.  Touches nothing but
// the scan, so it runs on a thread beside the request's work.
void ReadDownloads(int downloadFd, bool collectStale, DownloadScan& scan) {
    // A descriptor of its own (its own offset), read a megabyte of entries
    // at a time; names are folded in place, nothing is allocated per entry.
    int fd = openat(downloadFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    // About one entry per 32 bytes of a directory's size.
    if (fstat(fd, &st) == 0) NameSetReserve(scan.folded, static_cast<size_t>(st.st_size / 32));
    std::vector<char> buf(1 << 20);
    char folded[256];
    for (;;) {
        ssize_t n = getdents64(fd, buf.data(), buf.size());
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const dirent64* de = reinterpret_cast<const dirent64*>(buf.data() + at);
            at += de->d_reclen;
            const char* name = de->d_name;
            size_t len = strnlen(name, sizeof folded);
            if (collectStale && strncmp(name, ".reelvol-", 9) == 0) scan.stale.emplace_back(name, len);
            for (size_t i = 0; i < len; ++i) {
                char c = name[i];
                folded[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            }
            NameSetInsert(scan.folded, std::string_view(folded, len));
        }
    }
    close(fd);
}

// Each name wanted is looked for without regard to case (a BBS on Linux
// may hold game.zip for GAME.ZIP), the exact spelling first; only a name
// held under another case is looked for by reading the directory again.
// The first scan also takes away what killed workers left: staging
// directories no live worker holds, and temporary files of the older form
// (.reelvol-NAME.PID.part).
void ApplyScan(Worker& w, const DownloadScan& scan, const std::vector<Item*>& wanted) {
    std::unordered_map<std::string, std::vector<Item*>> otherCase;
    for (Item* it : wanted) {
        const std::string& name = it->member->name;
        if (!it->found.empty() || !NameSetHas(scan.folded, Folded(name.c_str()))) continue;
        struct stat st;
        if (fstatat(w.downloadFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            it->found = name;
        else
            otherCase[Folded(name.c_str())].push_back(it);
    }
    int fd = otherCase.empty() ? -1 : dup(w.downloadFd);
    if (DIR* d = fd >= 0 ? fdopendir(fd) : nullptr) {
        rewinddir(d);
        while (dirent* de = readdir(d)) {
            auto hit = otherCase.find(Folded(de->d_name));
            if (hit == otherCase.end()) continue;
            for (Item* it : hit->second)
                if (it->found.empty()) it->found = de->d_name;
        }
        closedir(d);
    } else if (fd >= 0) {
        close(fd);
    }
    if (w.swept) return;
    w.swept = true;
    for (const std::string& n : scan.stale)
        if (n != w.stageName) RemoveStale(w, n);
}

// Already there (the same size and date), reelvol's own earlier file that
// nobody changed since (replaced), or a different file in the way.
void SettleByDownloads(Worker& w, std::vector<Item*>& items) {
    std::vector<Item*> inTheWay;
    for (Item* it : items) {
        if (it->found.empty()) continue;
        struct stat st;
        if (fstatat(w.downloadFd, it->found.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            it->found.clear();
            continue;
        }
        if (S_ISREG(st.st_mode) && st.st_size == it->member->size && st.st_mtime == it->member->mtime)
            Settle(*it, Outcome::AlreadyThere, it->found == it->member->name ? "" : "as " + it->found);
        else
            inTheWay.push_back(it);
    }
    if (inTheWay.empty()) return;
    std::vector<std::string> names;
    for (Item* it : inTheWay) names.push_back(it->found);
    std::vector<PlacedEvent> latest;
    std::string why;
    if (!LatestPlaced(w.o.doorDir, w.downloadAbs, names, latest, why)) LogLine(why);
    for (Item* it : inTheWay) {
        struct stat st;
        bool ours = false;
        if (fstatat(w.downloadFd, it->found.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            for (const PlacedEvent& e : latest)
                if (e.name == it->found && StillAsPlaced(e, st)) {
                    it->placed = e;
                    ours = true;
                }
        if (ours) {
            it->replace = true;
            continue;
        }
        bool placedOnce = std::any_of(latest.begin(), latest.end(), [&](const PlacedEvent& e) {
            return e.name == it->found && !e.removed;
        });
        Settle(*it, Outcome::Exists,
               "a different " + it->found + " is already in the download directory" +
                   (placedOnce ? " (changed since reelvol restored it)" : " (not restored by reelvol)"));
    }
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

// The staging directory: mode 0700, the worker's own, under a name no one
// can guess, on the download directory's file system; held with flock
// while the worker lives, so another worker knows it is not stale.
bool OpenStage(Worker& w, std::string& why) {
    if (w.stageFd >= 0) return true;
    for (int attempt = 0; attempt < 8; ++attempt) {
        unsigned char random[8];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            why = ErrnoText("getrandom", errno);
            return false;
        }
        char name[32] = ".reelvol-";
        for (size_t i = 0; i < sizeof random; ++i) snprintf(name + 9 + 2 * i, 3, "%02x", random[i]);
        if (mkdirat(w.downloadFd, name, 0700) != 0) {
            if (errno == EEXIST) continue;
            why = ErrnoText(w.o.downloadDir + "/" + name, errno);
            return false;
        }
        int fd = openat(w.downloadFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st, top;
        if (fd < 0 || fstat(fd, &st) != 0 || fstat(w.downloadFd, &top) != 0 || st.st_uid != geteuid() ||
            (st.st_mode & 07777) != 0700 || st.st_dev != top.st_dev || flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Someone else's in the moment after it was made: left alone.
            why = w.o.downloadDir + "/" + name + ": not the staging directory this worker made";
            if (fd >= 0) close(fd);
            return false;
        }
        w.stageFd = fd;
        w.stageName = name;
        return true;
    }
    why = w.o.downloadDir + ": no staging directory could be made";
    return false;
}

// Empties and removes a directory of the staging form that is this
// user's and that no live worker holds.
void RemoveStage(int parentFd, const std::string& name, int fd) {
    int copy = dup(fd);
    DIR* d = copy >= 0 ? fdopendir(copy) : nullptr;
    if (d) {
        std::vector<std::string> entries;
        while (dirent* de = readdir(d))
            if (strcmp(de->d_name, ".") != 0 && strcmp(de->d_name, "..") != 0) entries.push_back(de->d_name);
        closedir(d);
        for (const std::string& e : entries) {
            if (unlinkat(fd, e.c_str(), 0) == 0 || errno != EISDIR) continue;
            // A swap directory of a replacement (one level, never followed).
            int sub = openat(fd, e.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) continue;
            RemoveStage(fd, e, sub);
            close(sub);
        }
    } else if (copy >= 0) {
        close(copy);
    }
    unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
}

void RemoveStale(Worker& w, const std::string& n) {
    struct stat st;
    if (fstatat(w.downloadFd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != geteuid()) return;
    if (S_ISDIR(st.st_mode)) {
        int fd = openat(w.downloadFd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) RemoveStage(w.downloadFd, n, fd);
        close(fd);
        return;
    }
    // ".reelvol-NAME.PID.part": a worker of another door directory may
    // still be writing its own.
    if (!S_ISREG(st.st_mode) || n.size() < 6 || n.compare(n.size() - 5, 5, ".part") != 0) return;
    std::string stem = n.substr(0, n.size() - 5);
    long pid = atol(stem.substr(stem.rfind('.') + 1).c_str());
    if (pid > 0 && pid != getpid() && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) return;
    unlinkat(w.downloadFd, n.c_str(), 0);
}

void CloseStage(Worker& w) {
    if (w.stageFd < 0) return;
    RemoveStage(w.downloadFd, w.stageName, w.stageFd);
    close(w.stageFd);
    w.stageFd = -1;
    w.stageName.clear();
}

// Lets go of a file written but not put in place.
void Unstage(Worker& w, Item& it) {
    if (it.fd >= 0) close(it.fd);
    if (!it.temp.empty()) unlinkat(w.stageFd, it.temp.c_str(), 0);
    it.fd = -1;
    it.temp.clear();
    it.staged = false;
}

// A new file in the staging directory: unnamed, so nothing can be put in
// its place; where the file system cannot, under a name of its own there.
int StageFile(Worker& w, Item& it) {
    int fd = openat(w.stageFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    it.temp = "f" + std::to_string(++w.stageCounter);
    fd = openat(w.stageFd, it.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) it.temp.clear();
    return fd;
}

// Streams one member into a staged file, complete with its size and date
// but not yet durable nor named.  Leaves the item staged, settled
// (refused), or failed with the reason.
void StageItem(Worker& w, SourceReader& src, Item& it) {
    const Member& m = *it.member;
    std::string why;
    // The room is asked once per request; each file staged takes its
    // size off (a little more than it uses, as the blocks round up).
    if (w.room < 0) {
        struct statvfs vfs;
        w.room = fstatvfs(w.downloadFd, &vfs) == 0
                     ? static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize)
                     : INT64_MAX;
    }
    if (w.room < m.size) {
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
    int fd = StageFile(w, it);
    if (fd < 0) {
        it.detail = ErrnoText(w.o.downloadDir + "/" + w.stageName, errno);
        return;
    }
    it.fd = fd;
    const std::string shown = w.o.downloadDir + "/" + m.name;
    auto fail = [&](const std::string& reason) {
        Unstage(w, it);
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
            return fail((DiskFull(e) ? "disk full: " : "") + ErrnoText(shown, e));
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
    // A sparse member's hole at the end is made by setting the size.
    if ((end < m.size && ftruncate(fd, m.size) != 0) || futimens(fd, times) != 0) {
        int e = errno;
        return fail((DiskFull(e) ? "disk full: " : "") + ErrnoText(shown, e));
    }
    ProgressEnd(w.progress);
    it.staged = true;
    w.room -= (m.size + 4095) / 4096 * 4096;
}

// Makes every staged file durable at once: one sync of the file system,
// or an fsync of each (a few files, or where that fails).  False with why.
bool SyncStaged(Worker& w, std::vector<Item*>& staged, std::string& why) {
    // A sync of the whole file system also writes what other programs
    // have pending there: for a few files their own syncs cost less.
    constexpr size_t kFewFiles = 4;
    if (staged.empty() || (staged.size() > kFewFiles && syncfs(w.stageFd) == 0)) return true;
    for (Item* it : staged)
        if (fsync(it->fd) != 0) {
            int e = errno;
            why = (DiskFull(e) ? "disk full: " : "") + ErrnoText(w.o.downloadDir + "/" + it->member->name, e);
            return false;
        }
    return true;
}

bool SameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Gives the staged file a name in dirFd without replacing anything: the
// very inode written (linkat of the descriptor), or, for a named staged
// file, its link checked to be that inode.  errno on failure.
bool LinkStaged(Worker& w, Item& it, const struct stat& mine, int dirFd, const std::string& name) {
    struct stat there;
    if (it.temp.empty()) {
        if (linkat(it.fd, "", dirFd, name.c_str(), AT_EMPTY_PATH) == 0) return true;
        if (errno != EPERM && errno != ENOENT && errno != EINVAL) return false;
        std::string self = "/proc/self/fd/" + std::to_string(it.fd);
        return linkat(AT_FDCWD, self.c_str(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }
    if (linkat(w.stageFd, it.temp.c_str(), dirFd, name.c_str(), 0) != 0) return false;
    if (fstatat(dirFd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && SameInode(mine, there)) return true;
    // Something else stood at the temporary name: its new link goes again.
    unlinkat(dirFd, name.c_str(), 0);
    errno = EXDEV;
    return false;
}

// Puts a staged file in place under the member's name.  Settles the item,
// or leaves it failed with the reason; the placed event in placed.
void PublishItem(Worker& w, Item& it, std::vector<PlacedEvent>& placed, const std::string& request) {
    const Member& m = *it.member;
    std::string name = m.name;
    std::string restored = std::to_string(m.size) + " bytes from volume " + it.volume;
    struct stat mine, st;
    if (fstat(it.fd, &mine) != 0) {
        it.detail = ErrnoText(w.o.downloadDir + "/" + name, errno);
        return Unstage(w, it);
    }
    if (it.replace) {
        // The earlier file is swapped out in one step (a caller reading it
        // keeps reading it), then both sides are checked: what went in must
        // be the worker's own inode (anything put at the swap name meanwhile
        // is never published), and what came out the file reelvol placed.
        // Otherwise they are swapped back.
        // The swap happens in a directory of its own inside the staging
        // directory, so no entry of the staging directory itself is ever
        // moved to a real name.
        name = it.found;
        const std::string dir = "r" + std::to_string(++w.stageCounter), swap = "file";
        int swapFd = -1;
        if (mkdirat(w.stageFd, dir.c_str(), 0700) == 0)
            swapFd = openat(w.stageFd, dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        bool ok = swapFd >= 0 && LinkStaged(w, it, mine, swapFd, swap) &&
                  renameat2(swapFd, swap.c_str(), w.downloadFd, name.c_str(), RENAME_EXCHANGE) == 0;
        int e = errno;
        struct stat in;
        bool wentIn = ok && fstatat(w.downloadFd, name.c_str(), &in, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISREG(in.st_mode) && SameInode(mine, in);
        auto dropSwap = [&] {
            if (swapFd >= 0) {
                unlinkat(swapFd, swap.c_str(), 0);
                close(swapFd);
            }
            unlinkat(w.stageFd, dir.c_str(), AT_REMOVEDIR);
        };
        if (wentIn && fstatat(swapFd, swap.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            StillAsPlaced(it.placed, st)) {
            dropSwap();
            Unstage(w, it);
            placed.push_back(PlacedNow(w.downloadAbs, name, mine, request));
            Settle(it, Outcome::Restored, restored + ", in place of the " + name + " restored earlier");
            return;
        }
        if (ok) renameat2(swapFd, swap.c_str(), w.downloadFd, name.c_str(), RENAME_EXCHANGE);
        dropSwap();
        Unstage(w, it);
        if (ok && !wentIn)
            it.detail = w.o.downloadDir + "/" + w.stageName + ": the file written was replaced there";
        else if (ok)
            Settle(it, Outcome::Exists,
                   "a different " + name + " is already in the download directory (changed a moment ago)");
        else
            it.detail = ErrnoText(w.o.downloadDir + "/" + name, e);
        return;
    }
    if (!LinkStaged(w, it, mine, w.downloadFd, name)) {
        int e = errno;
        Unstage(w, it);
        // A file that appeared meanwhile is never replaced, whatever it is.
        if (e == EEXIST && fstatat(w.downloadFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISREG(st.st_mode) && st.st_size == m.size && st.st_mtime == m.mtime)
                Settle(it, Outcome::AlreadyThere, "");
            else
                Settle(it, Outcome::Exists, "a different " + name + " is already in the download directory");
            return;
        }
        it.detail = e == EXDEV ? w.o.downloadDir + "/" + w.stageName + ": the file written was replaced there"
                               : ErrnoText(w.o.downloadDir + "/" + name, e);
        return;
    }
    Unstage(w, it);
    placed.push_back(PlacedNow(w.downloadAbs, name, mine, request));
    Settle(it, Outcome::Restored, restored);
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
    LogLine(Escape(name) + ": kept in the queue (" + reason + ")");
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
        int err = 0;
        if (!FileFinished(w.o.doorDir, name, fin, why, &err)) {
            // A name done/ cannot hold would be taken again on every run.
            if (err == ENAMETOOLONG) {
                MoveToBad(w, name, "its name is too long for " + DoneDir(w.o.doorDir));
                return Handled::Bad;
            }
            LogLine(why + ": the request stays queued");
            return Handled::Kept;
        }
        ClearCancel(w.o.doorDir, name);
    } catch (const VolError& e) {
        LogLine(e.what + ": the request stays queued");
        return Handled::Kept;
    }
    LogLine(Escape(name) + ": " + fin.state);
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
    if (name.size() > kMaxRequestName) {
        MoveToBad(w, name, "its name is longer than " + std::to_string(kMaxRequestName) + " bytes");
        return Handled::Bad;
    }
    if (!TakeRequest(w, name)) return Handled::Done;  // taken away meanwhile
    std::string text, why;
    bool unknown = false;
    if (!ReadRequestAt(w.queueFd, name, text, why, &unknown)) {
        if (why.empty()) return Handled::Done;
        if (unknown) {
            // Nothing is known of it: it stays queued and is tried again.
            LogLine(QueueDir(w.o.doorDir) + "/" + Escape(name) + ": " + why);
            return Handled::Kept;
        }
        MoveToBad(w, name, why);
        return Handled::Bad;
    }
    Request r;
    if (!ParseRequest(text, r, why)) {
        MoveToBad(w, name, why);
        return Handled::Bad;
    }

    // Reading a large download directory costs as much as writing a
    // request's files: it runs on a thread from here to just before the
    // files are named; what it shows is already there is let go then.
    DownloadScan scan;
    std::vector<Item*> wanted;
    std::thread scanner = ThreadWithoutStopSignals(ReadDownloads, w.downloadFd, !w.swept, std::ref(scan));
    bool scanned = false;
    auto joinScan = [&]() {
        if (scanned) return;
        scanned = true;
        scanner.join();
        ApplyScan(w, scan, wanted);
        SettleByDownloads(w, wanted);
    };

    w.volumes.clear();
    std::vector<Item> items = ResolveRequest(w, r);
    for (Item& it : items) {
        if (it.settled) continue;
        if (it.member->size > w.o.maxBytes)
            Settle(it, Outcome::Refused,
                   std::to_string(it.member->size) + " bytes is more than --max-bytes " +
                       std::to_string(w.o.maxBytes));
        else
            wanted.push_back(&it);
    }
    int64_t total = 0;
    for (const Item* it : wanted) total += it->member->size;
    // Only when the request may be too large in total is the directory
    // taken in first (its files already there do not count).
    if (total > w.o.maxBytes) {
        joinScan();
        total = 0;
        for (const Item& it : items)
            if (!it.settled) total += it.member->size;
    }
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
    // Every file is written first, then all are made durable by one
    // sync, then named: a crash at any point leaves no partial file under
    // a real name, and the request stays queued until its done record is.
    std::string stageWhy;
    bool stageOpen = todo.empty() || OpenStage(w, stageWhy);
    w.room = -1;
    std::vector<Item*> staged;
    for (size_t i = 0; i < todo.size() && !w.stopping;) {
        const std::string vol = todo[i]->volume;
        size_t j = i;
        while (j < todo.size() && todo[j]->volume == vol) ++j;
        SourceReader src;
        std::string openWhy;
        const Volume& v = w.volumes.at(vol);
        bool open = stageOpen && !todo[i]->settled && SourceOpen(src, v.source, openWhy);
        for (size_t k = i; k < j && !w.stopping; ++k) {
            // A stop signal ends the request after the files written so
            // far are put in place.
            CheckSignals(w);
            if (w.stopping) break;
            if (!stageOpen) {
                todo[k]->detail = stageWhy;
                continue;
            }
            // A cancel takes effect between files, never in one.
            if (!todo[k]->settled && CancelAsked(w.o.doorDir, name))
                for (size_t c = k; c < todo.size(); ++c)
                    Settle(*todo[c], Outcome::Cancelled, kCancelledDetail);
            if (todo[k]->settled) continue;
            if (!open) {
                todo[k]->detail = "source of volume " + vol + ": " + openWhy;
                continue;
            }
            StageItem(w, src, *todo[k]);
            if (todo[k]->staged)
                staged.push_back(todo[k]);
            else
                LogLine(shown + ": " + ItemLogText(*todo[k]));
        }
        SourceClose(src);
        i = j;
    }
    std::string syncWhy;
    if (!SyncStaged(w, staged, syncWhy)) {
        for (Item* it : staged) {
            it->detail = syncWhy;
            Unstage(w, *it);
        }
        staged.clear();
    }
    if (!scanned) {
        joinScan();
        std::vector<Item*> keep;
        for (Item* it : staged) {
            if (!it->settled) {
                keep.push_back(it);
                continue;
            }
            Unstage(w, *it);
            LogLine(shown + ": " + ItemLogText(*it));
        }
        staged.swap(keep);
    }
    std::vector<PlacedEvent> placed;
    for (Item* it : staged) {
        PublishItem(w, *it, placed, name);
        LogLine(shown + ": " + ItemLogText(*it));
    }
    if (!staged.empty()) SyncDir(w.downloadFd);
    try {
        AppendPlaced(w.o.doorDir, placed);
    } catch (const VolError& e) {
        // The files stay; only their replacement by a later request is lost.
        LogLine(e.what);
    }
    // A file given up for a stop signal is no reason to keep the request.
    CheckSignals(w);
    bool kept = std::any_of(items.begin(), items.end(), [](const Item& it) { return !it.settled; });
    if (w.stopping && kept) return Handled::Stopped;
    if (kept) {
        std::string reason;
        for (const Item& it : items)
            if (!it.settled) {
                reason = (it.member ? it.member->name : Escape(it.asked)) + ": " + it.detail;
                break;
            }
        KeepRequest(w, name, r, reason);
        return Handled::Kept;
    }
    SettleRepeats(items);
    for (const Item& it : items)
        if (it.sameAs >= 0) LogLine(shown + ": " + ItemLogText(it));
    std::string fileLines;
    for (const Item& it : items) fileLines += "file " + ItemLine(it) + "\n";
    if (items.empty()) fileLines += "file none\tthe request names no file\n";
    bool cancelled = std::any_of(items.begin(), items.end(),
                                 [](const Item& it) { return it.outcome == Outcome::Cancelled; });
    return FinishRequest(w, name, r, fileLines, cancelled);
}

// Temporary files that a reelvol killed while writing left in the queue
// or done/ (".PID.N.NAME.tmp", ".PID.incoming"): those of a process that
// is gone.
void RemoveStaleTemps(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> stale;
    while (dirent* de = readdir(d)) {
        std::string n = de->d_name;
        bool temp = n.size() > 4 && (n.compare(n.size() - 4, 4, ".tmp") == 0 ||
                                     (n.size() > 9 && n.compare(n.size() - 9, 9, ".incoming") == 0));
        if (n[0] != '.' || !temp) continue;
        long pid = atol(n.c_str() + 1);
        if (pid <= 0 || pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) continue;
        stale.push_back(n);
    }
    int fd = dirfd(d);
    for (const std::string& n : stale) {
        struct stat st;
        if (fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            unlinkat(fd, n.c_str(), 0);
    }
    closedir(d);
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
        bool retried =
            fstatat(w.queueFd, it->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && w.keptAs[*it] != st.st_ino;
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

}  // namespace

int RunRestore(const RestoreOptions& o) {
    Worker w;
    w.o = o;
    try {
        for (const std::string& d :
             {QueueDir(o.doorDir), DoneDir(o.doorDir), BadDir(o.doorDir), CancelDir(o.doorDir)})
            MakeDirs(d);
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
    w.downloadAbs = Absolute(o.downloadDir);
    RemoveStaleTemps(QueueDir(o.doorDir));
    RemoveStaleTemps(DoneDir(o.doorDir));
    w.report.doorDir = o.doorDir;
    w.report.htmlPath = o.htmlPath;
    w.report.showCallers = o.showCallers;
    w.report.notifyArgv = o.notifyArgv;
    w.report.notifySeconds = o.notifySeconds;
    w.progress.watcher = [&w](const Progress& p, bool ended) { ReportProgress(w.report, p, ended); };
    ReportStart(w.report);

    // SIGTERM, SIGINT and SIGHUP are taken between files, so the file in
    // hand is finished (or, when its source keeps the worker waiting,
    // cleanly given up) first; no wait outlasts them.
    CatchStopSignals();

    int inotifyFd = -1;
    if (o.watch) {
        inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotifyFd < 0 ||
            inotify_add_watch(inotifyFd, QueueDir(o.doorDir).c_str(),
                              IN_MOVED_TO | IN_CLOSE_WRITE | IN_MOVED_FROM) < 0 ||
            inotify_add_watch(inotifyFd, CancelDir(o.doorDir).c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
            LogLine(ErrnoText(QueueDir(o.doorDir), errno) + " (watching it)");
            ReportStop(w.report);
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
        ReportIdle(w.report);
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
    CloseStage(w);
    ReportStop(w.report);
    close(lockFd);
    return o.watch || finished ? ExitOk : ExitKept;
}
