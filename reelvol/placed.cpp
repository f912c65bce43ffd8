// REELVOL/placed.log: the lines of the record of placed files formed and
// read, appended whole under flock, and the latest event of a name found
// by streaming the log (it only grows between compactions).
#include "reelvol/placed.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>

#include "reelvol/catalog.h"
#include "reelvol/fsys.h"
#include "reelvol/stop.h"

namespace {

bool ParseUnsigned(std::string_view s, uint64_t& out) {
    if (s.empty() || s.size() > 20 || s.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    out = 0;
    for (char c : s) {
        uint64_t next = out * 10 + static_cast<uint64_t>(c - '0');
        if (next / 10 != out) return false;
        out = next;
    }
    return true;
}

bool ParseSigned(std::string_view s, int64_t& out) {
    bool negative = !s.empty() && s[0] == '-';
    if (negative) s.remove_prefix(1);
    uint64_t u = 0;
    if (!ParseUnsigned(s, u) || u > static_cast<uint64_t>(INT64_MAX)) return false;
    out = negative ? -static_cast<int64_t>(u) : static_cast<int64_t>(u);
    return true;
}

int64_t MtimeNs(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

std::string PlacedLogPath(const std::string& doorDir) { return VolDir(doorDir) + "/placed.log"; }

std::string PlacedLine(const PlacedEvent& e) {
    std::string out = std::string(e.removed ? "removed" : "placed") + "\t" + Escape(e.stamp) + "\t" +
                      Escape(e.downloadDir) + "\t" + Escape(e.name) + "\t";
    if (e.removed)
        out += Escape(e.why);
    else
        out += std::to_string(e.dev) + "\t" + std::to_string(e.ino) + "\t" + std::to_string(e.size) + "\t" +
               std::to_string(e.mtimeNs) + "\t" + Escape(e.request);
    return out + "\n";
}

bool ParsePlacedLine(std::string_view line, PlacedEvent& e) {
    std::string_view f[9];
    size_t n = SplitFields(line, '\t', f, 9);
    e = PlacedEvent{};
    if (n < 4) return false;
    e.stamp = Unescape(std::string(f[1]));
    e.downloadDir = Unescape(std::string(f[2]));
    e.name = Unescape(std::string(f[3]));
    if (f[0] == "removed" && n == 5) {
        e.removed = true;
        e.why = Unescape(std::string(f[4]));
        return !e.name.empty();
    }
    if (f[0] != "placed" || n != 9) return false;
    e.request = Unescape(std::string(f[8]));
    return !e.name.empty() && ParseUnsigned(f[4], e.dev) && ParseUnsigned(f[5], e.ino) &&
           ParseSigned(f[6], e.size) && ParseSigned(f[7], e.mtimeNs);
}

PlacedEvent PlacedNow(const std::string& downloadDir, const std::string& name, const struct stat& st,
                      const std::string& request) {
    PlacedEvent e;
    e.stamp = UtcStamp();
    e.downloadDir = downloadDir;
    e.name = name;
    e.dev = static_cast<uint64_t>(st.st_dev);
    e.ino = static_cast<uint64_t>(st.st_ino);
    e.size = static_cast<int64_t>(st.st_size);
    e.mtimeNs = MtimeNs(st);
    e.request = request;
    return e;
}

PlacedEvent RemovedNow(const std::string& downloadDir, const std::string& name, const std::string& why) {
    PlacedEvent e;
    e.removed = true;
    e.stamp = UtcStamp();
    e.downloadDir = downloadDir;
    e.name = name;
    e.why = why;
    return e;
}

void AppendPlaced(const std::string& doorDir, const std::vector<PlacedEvent>& events) {
    if (events.empty()) return;
    std::string bytes;
    for (const PlacedEvent& e : events) bytes += PlacedLine(e);
    std::string path = PlacedLogPath(doorDir);
    int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) throw VolError{ErrnoText(path, errno)};
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        throw VolError{path + ": not a regular file"};
    }
    // A reader that compacts the log holds the lock while it rewrites it;
    // anyone who can read the log can hold it, so a stop signal ends the wait.
    while (flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR && !StopAsked()) continue;
        int e = errno;
        close(fd);
        throw VolError{e == EINTR ? path + ": stopped by a signal while waiting for its lock"
                                  : ErrnoText(path, e)};
    }
    // Not synced: a line lost in a crash only leaves that file to be kept
    // as a file reelvol did not place (never replaced, never expired).
    // A write cut short (a full disk) is taken back, so no torn line stays;
    // a line left torn by a writer that was killed is ended first, so it
    // cannot swallow the first of these.
    off_t before = lseek(fd, 0, SEEK_END);
    char last = '\n';
    if (before > 0 && pread(fd, &last, 1, before - 1) == 1 && last != '\n') bytes.insert(0, "\n");
    ssize_t n;
    do {
        n = write(fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    int e = n < 0 ? errno : n != static_cast<ssize_t>(bytes.size()) ? ENOSPC : 0;
    if (e != 0 && n > 0 && before >= 0) (void)ftruncate(fd, before);
    close(fd);
    if (e != 0) throw VolError{ErrnoText(path, e)};
}

bool LatestPlaced(const std::string& doorDir, const std::string& downloadDir,
                  const std::vector<std::string>& names, std::vector<PlacedEvent>& latest, std::string& why) {
    latest.clear();
    LineReader r;
    if (!LineReaderOpen(r, PlacedLogPath(doorDir), why, true)) return false;
    std::unordered_map<std::string, size_t> at;  // name -> its place in latest
    for (const std::string& n : names) at.emplace(n, SIZE_MAX);
    std::string_view line;
    PlacedEvent e;
    while (NextLine(r, line)) {
        // Most lines are of other names: their name is looked at before
        // the rest of the line is taken apart.
        size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1), t3 = line.find('\t', t2 + 1);
        if (t3 == std::string_view::npos) continue;
        std::string_view rawName = line.substr(t3 + 1, line.find('\t', t3 + 1) - t3 - 1);
        if (!names.empty() && rawName.find('\\') == std::string_view::npos &&
            at.find(std::string(rawName)) == at.end())
            continue;
        if (!ParsePlacedLine(line, e) || e.downloadDir != downloadDir) continue;
        auto it = at.find(e.name);
        if (it == at.end()) {
            if (!names.empty()) continue;
            it = at.emplace(e.name, SIZE_MAX).first;
        }
        if (it->second == SIZE_MAX) {
            it->second = latest.size();
            latest.push_back(std::move(e));
        } else {
            latest[it->second] = std::move(e);
        }
    }
    bool failed = r.failed;
    int error = r.error;
    LineReaderClose(r);
    if (failed) {
        why = ErrnoText(PlacedLogPath(doorDir), error);
        return false;
    }
    return true;
}

bool StillAsPlaced(const PlacedEvent& e, const struct stat& st) {
    return !e.removed && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_dev) == e.dev &&
           static_cast<uint64_t>(st.st_ino) == e.ino && static_cast<int64_t>(st.st_size) == e.size &&
           MtimeNs(st) == e.mtimeNs;
}
