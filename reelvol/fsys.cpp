// reelvol's file helpers: reading whole files, atomic replacement of one or
// several files, directories, and the escaping of its plain text files.
#include "reelvol/fsys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// A temporary name beside the final one, starting with a dot so readers of
// the directory (the queue worker above all) pass it by.
std::string TempName(const std::string& name) {
    static unsigned counter = 0;
    char buf[64];
    snprintf(buf, sizeof buf, ".%ld.%u.", static_cast<long>(getpid()), counter++);
    // Only the start of a long name, so the temporary name stays within the
    // file system's limit whenever the name itself does.
    return std::string(buf) + name.substr(0, 100) + ".tmp";
}

// Writes a temporary file in dirFd and returns its name; throws VolError.
std::string WriteTemp(int dirFd, const std::string& shownPath, const std::string& name,
                      const std::string& bytes, bool sync = true) {
    std::string temp = TempName(name);
    int fd = openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw VolError{ErrnoText(shownPath, errno), errno};
    if (!WriteAll(fd, bytes.data(), bytes.size()) || (sync && fsync(fd) != 0)) {
        int e = errno;
        close(fd);
        unlinkat(dirFd, temp.c_str(), 0);
        throw VolError{ErrnoText(shownPath, e)};
    }
    if (close(fd) != 0) {
        int e = errno;
        unlinkat(dirFd, temp.c_str(), 0);
        throw VolError{ErrnoText(shownPath, e)};
    }
    return temp;
}

}  // namespace

std::string ErrnoText(const std::string& path, int e) { return path + ": " + strerror(e); }

std::string FileKindText(unsigned mode) {
    switch (mode & S_IFMT) {
        case S_IFREG: return "a regular file";
        case S_IFDIR: return "a directory";
        case S_IFIFO: return "a FIFO";
        case S_IFCHR: return "a character device";
        case S_IFBLK: return "a block device";
        case S_IFSOCK: return "a socket";
        case S_IFLNK: return "a symbolic link";
    }
    return "not a regular file";
}

bool ReadFile(const std::string& path, std::string& bytes, std::string& why, bool missingOk) {
    bytes.clear();
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (missingOk && errno == ENOENT) return true;
        why = ErrnoText(path, errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        close(fd);
        why = path + ": not a regular file (" + FileKindText(st.st_mode) + ")";
        return false;
    }
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = ErrnoText(path, errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

void WriteFileAt(int dirFd, const std::string& dirPath, const std::string& name, const std::string& bytes,
                 bool sync) {
    std::string shown = dirPath + "/" + name;
    std::string temp = WriteTemp(dirFd, shown, name, bytes, sync);
    if (renameat(dirFd, temp.c_str(), dirFd, name.c_str()) != 0) {
        int e = errno;
        unlinkat(dirFd, temp.c_str(), 0);
        throw VolError{ErrnoText(shown, e), e};
    }
    if (sync) SyncDir(dirFd);
}

void StageFlush(StagedFile& f) {
    if (f.pending.empty()) return;
    if (!WriteAll(f.fd, f.pending.data(), f.pending.size())) throw VolError{ErrnoText(f.path, errno)};
    f.pending.clear();
}

void StageOpen(StagedFile& f, const std::string& path, bool removeIt) {
    f = StagedFile{};
    f.path = path;
    f.name = BaseName(path);
    f.removeIt = removeIt;
    std::string dir = DirName(path);
    f.dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (f.dirFd < 0) throw VolError{ErrnoText(dir, errno)};
    // A directory in the way would stop the renames half done.
    struct stat st;
    if (fstatat(f.dirFd, f.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        throw VolError{path + ": a directory is in the way"};
    if (removeIt) return;
    f.temp = TempName(f.name);
    f.fd = openat(f.dirFd, f.temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (f.fd < 0) {
        f.temp.clear();
        throw VolError{ErrnoText(path, errno)};
    }
}

void StageWrite(StagedFile& f, std::string_view bytes) {
    // Large pieces go straight out rather than through the buffer.
    if (bytes.size() >= (1 << 16)) {
        StageFlush(f);
        if (!WriteAll(f.fd, bytes.data(), bytes.size())) throw VolError{ErrnoText(f.path, errno)};
        return;
    }
    f.pending.append(bytes);
    if (f.pending.size() >= (1 << 20)) StageFlush(f);
}

void StageAppendFile(StagedFile& f, StagedFile& from) {
    StageFlush(f);
    StageFlush(from);
    char buf[1 << 16];
    for (off_t at = 0;;) {
        ssize_t n = pread(from.fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw VolError{ErrnoText(from.path, errno)};
        if (n == 0) return;
        if (!WriteAll(f.fd, buf, static_cast<size_t>(n))) throw VolError{ErrnoText(f.path, errno)};
        at += n;
    }
}

void DropStaged(std::vector<StagedFile>& files) {
    for (StagedFile& f : files) {
        if (f.fd >= 0) close(f.fd);
        if (!f.temp.empty()) unlinkat(f.dirFd, f.temp.c_str(), 0);
        if (f.dirFd >= 0) close(f.dirFd);
        f.fd = f.dirFd = -1;
        f.temp.clear();
    }
}

void CommitStaged(std::vector<StagedFile>& files) {
    try {
        for (StagedFile& f : files) {
            if (f.removeIt) continue;
            StageFlush(f);
            if (fsync(f.fd) != 0) throw VolError{ErrnoText(f.path, errno)};
            int fd = f.fd;
            f.fd = -1;
            if (close(fd) != 0) throw VolError{ErrnoText(f.path, errno)};
        }
    } catch (...) {
        DropStaged(files);
        throw;
    }
    std::string failure;
    for (StagedFile& f : files) {
        if (f.removeIt) {
            if (unlinkat(f.dirFd, f.name.c_str(), 0) != 0 && errno != ENOENT && failure.empty())
                failure = ErrnoText(f.path, errno);
        } else if (renameat(f.dirFd, f.temp.c_str(), f.dirFd, f.name.c_str()) != 0) {
            if (failure.empty()) failure = ErrnoText(f.path, errno);
            unlinkat(f.dirFd, f.temp.c_str(), 0);
        }
        f.temp.clear();
        SyncDir(f.dirFd);
        close(f.dirFd);
        f.dirFd = -1;
    }
    if (!failure.empty()) throw VolError{failure};
}

bool ReplaceFileQuickly(const std::string& path, const std::string& bytes, std::string& why) {
    std::string abs = Absolute(path), dir = DirName(abs);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        why = ErrnoText(dir, errno);
        return false;
    }
    bool ok = true;
    try {
        WriteFileAt(fd, dir, BaseName(abs), bytes, false);
    } catch (const VolError& e) {
        why = e.what;
        ok = false;
    }
    close(fd);
    return ok;
}

void ReplaceFiles(const std::vector<PendingFile>& files) {
    std::vector<StagedFile> staged;
    try {
        for (const PendingFile& f : files) {
            staged.emplace_back();
            StageOpen(staged.back(), f.path, f.removeIt);
            if (!f.removeIt) StageWrite(staged.back(), f.bytes);
        }
    } catch (...) {
        DropStaged(staged);
        throw;
    }
    CommitStaged(staged);
}

void MakeDirs(const std::string& path) {
    if (path.empty()) return;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) throw VolError{path + ": not a directory"};
        return;
    }
    std::string parent = DirName(path);
    if (parent != path) MakeDirs(parent);
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) throw VolError{ErrnoText(path, errno)};
}

void SyncDir(int dirFd) { (void)fsync(dirFd); }

void SyncDirPath(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        SyncDir(fd);
        close(fd);
    }
}

std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char* cwd = getcwd(nullptr, 0);
    if (!cwd) return path;
    std::string dir = cwd;
    free(cwd);
    if (path.empty() || path == ".") return dir;
    std::string rest = path.rfind("./", 0) == 0 ? path.substr(2) : path;
    return dir + (dir.back() == '/' ? "" : "/") + rest;
}

std::string BaseName(const std::string& path) {
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return path.empty() ? "" : "/";
    size_t start = path.rfind('/', end);
    return path.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1) + 1);
}

std::string DirName(const std::string& path) {
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return path.empty() ? "." : "/";
    size_t slash = path.rfind('/', end);
    if (slash == std::string::npos) return ".";
    size_t keep = path.find_last_not_of('/', slash);
    return keep == std::string::npos ? "/" : path.substr(0, keep + 1);
}

std::string Escape(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[8];
                    snprintf(buf, sizeof buf, "\\x%02x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

std::string Unescape(const std::string& s) {
    if (s.find('\\') == std::string::npos) return s;
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        if (c == 't')
            out += '\t';
        else if (c == 'r')
            out += '\r';
        else if (c == 'n')
            out += '\n';
        else if (c == 'x' && i + 2 < s.size() + 0 && isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                 isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t p = s.find(sep, start);
        out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos) return out;
        start = p + 1;
    }
}

size_t SplitFields(std::string_view line, char sep, std::string_view* fields, size_t max) {
    size_t n = 0;
    for (size_t start = 0; n < max;) {
        size_t at = line.find(sep, start);
        fields[n++] = line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return n;
}

std::vector<std::string> Lines(const std::string& bytes) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t nl = bytes.find('\n', start);
        size_t end = nl == std::string::npos ? bytes.size() : nl;
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

bool LineReaderOpen(LineReader& r, const std::string& path, std::string& why, bool missingOk) {
    r = LineReader{};
    r.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (r.fd < 0) {
        if (missingOk && errno == ENOENT) return true;
        why = ErrnoText(path, errno);
        return false;
    }
    struct stat st;
    if (fstat(r.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = path + ": not a regular file (" + FileKindText(st.st_mode) + ")";
        LineReaderClose(r);
        return false;
    }
    return true;
}

bool NextLine(LineReader& r, std::string_view& line) {
    constexpr size_t kChunk = 1 << 20;
    for (;;) {
        const char* base = r.buffer.data();
        if (const void* nl = memchr(base + r.start, '\n', r.end - r.start)) {
            size_t at = static_cast<size_t>(static_cast<const char*>(nl) - base);
            line = std::string_view(base + r.start, at - r.start);
            r.start = at + 1;
            return true;
        }
        if (r.fd < 0 || r.failed) {
            // The last line may have no end.
            if (r.start == r.end) return false;
            line = std::string_view(base + r.start, r.end - r.start);
            r.start = r.end;
            return true;
        }
        // Keep the unfinished line at the front and read on behind it; the
        // buffer grows only for a line longer than it.
        if (r.start > 0) {
            memmove(r.buffer.data(), r.buffer.data() + r.start, r.end - r.start);
            r.end -= r.start;
            r.start = 0;
        }
        if (r.buffer.size() < r.end + kChunk / 2) r.buffer.resize(std::max(r.buffer.size() * 2, kChunk));
        ssize_t n = read(r.fd, r.buffer.data() + r.end, r.buffer.size() - r.end);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r.failed = true;
            r.error = errno;
        } else if (n == 0) {
            close(r.fd);
            r.fd = -1;
        } else {
            r.end += static_cast<size_t>(n);
        }
    }
}

void LineReaderClose(LineReader& r) {
    if (r.fd >= 0) close(r.fd);
    r.fd = -1;
}

std::string UtcStamp() { return UtcStampIn(0); }

int64_t UtcStampSeconds(const std::string& stamp) {
    struct tm tm = {};
    const char* end = strptime(stamp.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
    if (!end || *end) return -1;
    return static_cast<int64_t>(timegm(&tm));
}

std::string UtcStampIn(int64_t seconds) {
    time_t t = time(nullptr) + static_cast<time_t>(seconds);
    struct tm tm;
    gmtime_r(&t, &tm);
    char buf[32];
    strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}
