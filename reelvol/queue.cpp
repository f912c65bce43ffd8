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
#include <ctime>

#include "reelvol/catalog.h"
#include "reelvol/fsys.h"

namespace {

const char kHeader[] = "reelvol request 1";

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
    std::string out = std::string(kHeader) + "\n";
    out += "queued " + Escape(r.queued) + "\n";
    out += "caller " + Escape(r.caller) + "\n";
    out += "node " + Escape(r.node) + "\n";
    out += "dropfile " + Escape(r.dropFile) + "\n";
    out += "doordir " + Escape(r.doorDir) + "\n";
    for (const std::string& a : r.args) out += "arg " + Escape(a) + "\n";
    for (const std::string& h : r.history) out += "kept " + Escape(h) + "\n";
    return out;
}

bool ParseRequest(const std::string& text, Request& r, std::string& why) {
    r = Request{};
    if (text.size() > 65536) {
        why = "larger than any request";
        return false;
    }
    std::vector<std::string> lines = Lines(text);
    if (lines.empty() || lines[0] != kHeader) {
        why = text.empty() ? "empty" : "not a reelvol request (no \"reelvol request 1\" first line)";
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
        std::string key = l.substr(0, sp), value = sp == std::string::npos ? "" : Unescape(l.substr(sp + 1));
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
            r.history.push_back(value);
        else if (key == "result" || key == "file")
            continue;  // a finished request's lines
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
    return true;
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
