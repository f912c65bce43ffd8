// The done index: appended whole under an exclusive flock; the first
// writer (an empty file under the lock) seeds it with done/'s names in id
// order.  Read line by line through a fixed buffer, the latest kept in a
// ring, so memory stays flat however long it grows.
#include "reelvol/doneindex.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include "reelvol/catalog.h"
#include "reelvol/fsys.h"
#include "reelvol/queue.h"

std::string DoneLogPath(const std::string& doorDir) { return VolDir(doorDir) + "/done.log"; }

bool NoteFinished(const std::string& doorDir, const std::string& id, std::string& why) {
    std::string path = DoneLogPath(doorDir);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = ErrnoText(path, errno);
        return false;
    }
    bool ok = flock(fd, LOCK_EX) == 0;
    std::string lines;
    struct stat st;
    if (ok && fstat(fd, &st) == 0 && st.st_size == 0) {
        std::vector<std::string> names;
        if (DIR* d = opendir(DoneDir(doorDir).c_str())) {
            while (dirent* de = readdir(d))
                if (de->d_name[0] != '.' && id != de->d_name) names.push_back(de->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) lines += Escape(n) + "\n";
    }
    lines += Escape(id) + "\n";
    ok = ok && write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
    if (!ok) why = ErrnoText(path, errno);
    close(fd);
    return ok;
}

bool LatestFinished(const std::string& doorDir, size_t keep, std::vector<std::string>& latest,
                    size_t& total) {
    latest.clear();
    total = 0;
    int fd = open(DoneLogPath(doorDir).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    // Lines counted through one fixed buffer; the latest kept in a ring.
    std::deque<std::string> ring;
    std::string line;
    char buf[65536];
    auto take = [&] {
        if (line.empty()) return;
        ++total;
        if (keep > 0) {
            if (ring.size() == keep) ring.pop_front();
            ring.push_back(line);
        }
        line.clear();
    };
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const char* p = buf;
        const char* end = buf + n;
        while (p < end) {
            const char* nl = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
            if (!nl) {
                // An id is short; a longer line is no id and is not kept whole.
                if (line.size() < 4096) line.append(p, std::min<size_t>(static_cast<size_t>(end - p), 4096));
                break;
            }
            if (line.size() < 4096) line.append(p, std::min<size_t>(static_cast<size_t>(nl - p), 4096));
            take();
            p = nl + 1;
        }
    }
    take();
    close(fd);
    for (std::string& s : ring) latest.push_back(Unescape(s));
    return true;
}
