// Request files: their text form, their atomic arrival in the queue under
// names that sort by arrival (nanosecond time, process id, a counter), and
// the listing of the queue for the worker.
#include "reelvol/queue.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "reelvol/catalog.h"
#include "reelvol/fsys.h"

namespace {

const char kHeaderV1[] = "reelvol request 1";
const char kHeaderV2[] = "reelvol request 2";

// "TIME CLASS REASON" (the second form) or "TIME REASON" (the first).
KeptNote ParseKept(const std::string& value, int version) {
    KeptNote k;
    size_t sp = value.find(' ');
    k.time = value.substr(0, sp);
    std::string rest = sp == std::string::npos ? "" : value.substr(sp + 1);
    k.cls = "other";
    if (version >= 2) {
        size_t sp2 = rest.find(' ');
        k.cls = rest.substr(0, sp2);
        rest = sp2 == std::string::npos ? "" : rest.substr(sp2 + 1);
    }
    k.reason = rest;
    return k;
}

// "outcome\tNAME\tdetail", each field escaped.
FileResult ParseFileLine(const std::string& value) {
    std::vector<std::string> f = Split(value, '\t');
    FileResult r;
    r.outcome = Unescape(f[0]);
    if (f.size() > 1) r.name = Unescape(f[1]);
    if (f.size() > 2) r.detail = Unescape(f[2]);
    return r;
}

bool WriteAll(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t w = write(fd, s.data() + done, s.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

// 20261221T004500.123456789-0000012345-0 : the time first, so names sort in
// arrival order; the process id and a counter keep concurrent ones apart.
std::string ArrivalName(unsigned attempt) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm;
    gmtime_r(&ts.tv_sec, &tm);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &tm);
    char buf[96];
    snprintf(buf, sizeof buf, "%s.%09ld-%010ld-%u.req", stamp, static_cast<long>(ts.tv_nsec),
             static_cast<long>(getpid()), attempt);
    return buf;
}

}  // namespace

std::string QueueDir(const std::string& doorDir) { return VolDir(doorDir) + "/queue"; }
std::string DoneDir(const std::string& doorDir) { return VolDir(doorDir) + "/done"; }
std::string BadDir(const std::string& doorDir) { return VolDir(doorDir) + "/bad"; }

std::string RequestText(const Request& r) {
    std::string out = std::string(kHeaderV2) + "\n";
    out += "queued " + Escape(r.queued) + "\n";
    out += "caller " + Escape(r.caller) + "\n";
    out += "node " + Escape(r.node) + "\n";
    out += "dropfile " + Escape(r.dropFile) + "\n";
    out += "doordir " + Escape(r.doorDir) + "\n";
    for (const std::string& a : r.args) out += "arg " + Escape(a) + "\n";
    for (const KeptNote& k : r.kept) out += "kept " + Escape(k.time + " " + k.cls + " " + k.reason) + "\n";
    if (!r.result.empty()) {
        out += "result " + Escape(r.result) + "\n";
        out += "state " + Escape(r.state) + "\n";
        for (const FileResult& f : r.files)
            out += "file " + Escape(f.outcome) + "\t" + Escape(f.name) +
                   (f.detail.empty() ? "" : "\t" + Escape(f.detail)) + "\n";
        return out;
    }
    if (!r.next.empty()) out += "next " + Escape(r.next) + "\n";
    if (!r.retried.empty()) out += "retried " + Escape(r.retried) + "\n";
    return out;
}

bool ParseRequest(const std::string& text, Request& r, std::string& why) {
    r = Request{};
    if (text.size() > kRequestBytesMax) {
        why = "larger than any request";
        return false;
    }
    std::vector<std::string> lines = Lines(text);
    if (!lines.empty() && lines[0] == kHeaderV1) r.version = 1;
    if (lines.empty() || (lines[0] != kHeaderV1 && lines[0] != kHeaderV2)) {
        why = text.empty() ? "empty" : "not a reelvol request (no \"reelvol request 2\" first line)";
        return false;
    }
    bool ended = !text.empty() && text.back() == '\n';
    if (!ended) {
        why = "incomplete (its last line has no end)";
        return false;
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        size_t sp = l.find(' ');
        std::string key = l.substr(0, sp), raw = sp == std::string::npos ? "" : l.substr(sp + 1);
        std::string value = key == "file" ? "" : Unescape(raw);
        if (key == "queued")
            r.queued = value;
        else if (key == "caller")
            r.caller = value;
        else if (key == "node")
            r.node = value;
        else if (key == "dropfile")
            r.dropFile = value;
        else if (key == "doordir")
            r.doorDir = value;
        else if (key == "arg")
            r.args.push_back(value);
        else if (key == "kept")
            r.kept.push_back(ParseKept(value, r.version));
        else if (key == "next")
            r.next = value;
        else if (key == "retried")
            r.retried = value;
        else if (key == "result")
            r.result = value;
        else if (key == "state")
            r.state = value;
        else if (key == "file")
            r.files.push_back(ParseFileLine(raw));
        else if (r.version >= 2)
            continue;  // a later key: the form grows without a new header
        else {
            why = "line " + std::to_string(i + 1) + " is not part of a request";
            return false;
        }
    }
    if (r.args.empty()) {
        why = "no arguments (not even the port)";
        return false;
    }
    if (r.args.size() > 64) {
        why = "more arguments than any request has";
        return false;
    }
    // Results of the first form carry no state.
    if (!r.result.empty() && r.state.empty()) r.state = FinishedState(r.files);
    return true;
}

bool ReadRequestAt(int dirFd, const std::string& name, std::string& text, std::string& why, bool* unknown) {
    text.clear();
    why.clear();
    int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) why = errno == ELOOP ? "a symbolic link" : strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        why = strerror(errno);
        if (unknown) *unknown = true;
        close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode) ? "a directory" : "not a regular file";
        close(fd);
        return false;
    }
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || text.size() > kRequestBytesMax) break;
        text.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

std::string KeptClass(const std::string& reason, const std::string& downloadDir) {
    if (reason.find("disk full") != std::string::npos) return "space";
    if (!downloadDir.empty() && reason.find(downloadDir) != std::string::npos) return "error";
    return "source";
}

std::string FinishedState(const std::vector<FileResult>& files) {
    for (const FileResult& f : files)
        if (f.outcome == "restored" || f.outcome == "already there") return "done";
    return "failed";
}

std::string OutcomeCounts(const std::vector<FileResult>& files) {
    std::vector<std::pair<std::string, int>> counts;
    for (const FileResult& f : files) {
        if (f.outcome == "none") continue;
        auto it =
            std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == f.outcome; });
        if (it == counts.end())
            counts.push_back({f.outcome, 1});
        else
            ++it->second;
    }
    std::string out;
    for (const auto& c : counts) out += (out.empty() ? "" : ", ") + std::to_string(c.second) + " " + c.first;
    return out.empty() ? "no file" : out;
}

std::string QueueRequest(const std::string& doorDir, const Request& r) {
    std::string dir = QueueDir(doorDir);
    MakeDirs(dir);
    int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) throw VolError{ErrnoText(dir, errno)};
    std::string bytes = RequestText(r);
    std::string temp = "." + std::to_string(getpid()) + ".incoming";
    int fd = openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        int e = errno;
        close(dirFd);
        throw VolError{ErrnoText(dir + "/" + temp, e)};
    }
    if (!WriteAll(fd, bytes) || fsync(fd) != 0 || close(fd) != 0) {
        int e = errno;
        unlinkat(dirFd, temp.c_str(), 0);
        close(dirFd);
        throw VolError{ErrnoText(dir + "/" + temp, e)};
    }
    // The rename never replaces a name that exists (a hard link where the
    // file system cannot do that), so two doors that pick the same name
    // cannot lose a request.
    for (unsigned attempt = 0;; ++attempt) {
        std::string name = ArrivalName(attempt);
        int rc = renameat2(dirFd, temp.c_str(), dirFd, name.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            rc = linkat(dirFd, temp.c_str(), dirFd, name.c_str(), 0);
            if (rc == 0) unlinkat(dirFd, temp.c_str(), 0);
        }
        if (rc == 0) {
            SyncDir(dirFd);
            close(dirFd);
            return name;
        }
        if (errno != EEXIST || attempt > 1000) {
            int e = errno;
            unlinkat(dirFd, temp.c_str(), 0);
            close(dirFd);
            throw VolError{ErrnoText(dir + "/" + name, e)};
        }
    }
}

std::vector<std::string> QueuedNames(const std::string& doorDir) {
    std::vector<std::string> out;
    DIR* d = opendir(QueueDir(doorDir).c_str());
    if (!d) return out;
    while (dirent* de = readdir(d)) {
        if (de->d_name[0] != '.') out.push_back(de->d_name);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}
