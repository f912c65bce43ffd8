// Files the DOS way on POSIX.  Names are matched without regard to case,
// component by component; every failure is raised as a DoorError under the
// run-time error numbers; appends are single writes; replacements atomic.
#include "os/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "term/doserror.h"

namespace {

// The open text files.  Never destroyed: a TextFile that is a global (the
// configuration file) and still open at exit closes itself from its
// destructor, which may run after this file's globals are gone.
std::set<TextFile*>& OpenTextFiles() {
    static auto* files = new std::set<TextFile*>;
    return *files;
}

// The longest line a text read keeps; the rest of such a line is dropped.
constexpr size_t kMaxLine = 32767;

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void RaiseErrno(int e) { RaiseError(ErrnoToError(e)); }

// A name that is not there: PathNotFound when its directory is missing,
// else FileNotFound.
void RaiseMissing(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        struct stat st;
        if (stat(path.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            RaiseError(DosError::PathNotFound);
    }
    RaiseError(DosError::FileNotFound);
}

void RaiseOpenFailure(const std::string& path, int e) {
    if (e == ENOENT) RaiseMissing(path);
    RaiseErrno(e);
}

int OpenOrRaise(const std::string& name, int flags, mode_t mode = 0644) {
    if (name.empty()) RaiseError(DosError::BadFileName);
    int fd;
    do {
        fd = open(name.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) RaiseOpenFailure(name, errno);
    return fd;
}

// What a file that is not a regular one is, for the refusal's words.
const char* KindOfFile(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "no regular file";
}

std::string SizeText(int64_t bytes) {
    if (bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// Opens a file the door reads.  Non-blocking, so that a FIFO with no writer
// (or a device) never holds the door in open(); then only a regular file
// of at most limit bytes is kept, read blocking as usual.
int OpenForReading(const std::string& path, int64_t limit) {
    int fd = OpenOrRaise(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int e = errno;
        close(fd);
        RaiseErrno(e);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        RaiseError(DosError::PathFileAccess, path + " is " + KindOfFile(st.st_mode) + ", not a regular file");
    }
    if (limit >= 0 && st.st_size > limit) {
        close(fd);
        RaiseError(DosError::PathFileAccess, path + " is " + std::to_string(st.st_size) +
                                                 " bytes, larger than the " + SizeText(limit) +
                                                 " the door reads");
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// Writes every byte, from the file position or (offset >= 0) in place at
// offset; on failure the descriptor is closed and the error raised.
void WriteAll(int fd, const std::string& bytes, int64_t offset = -1) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = offset < 0 ? write(fd, bytes.data() + done, bytes.size() - done)
                               : pwrite(fd, bytes.data() + done, bytes.size() - done,
                                        offset + static_cast<int64_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            close(fd);
            RaiseErrno(e);
        }
        done += static_cast<size_t>(n);
    }
}

}  // namespace

DosError ErrnoToError(int e) {
    switch (e) {
        case ENOENT: return DosError::FileNotFound;
        // A name that leads nowhere (a component that is no directory, or a
        // loop of links) is a path that is not there.
        case ENOTDIR:
        case ELOOP: return DosError::PathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case ETXTBSY: return DosError::PermissionDenied;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return DosError::DiskFull;
        case EISDIR: return DosError::PathFileAccess;
        case EIO: return DosError::DeviceIo;
        case EMFILE:
        case ENFILE: return DosError::TooManyFiles;
        case ENAMETOOLONG:
        case EINVAL: return DosError::BadFileName;
        case ENXIO:
        case ENODEV:
        case EBUSY: return DosError::DeviceUnavailable;
        case ENOMEM: return DosError::OutOfMemory;
        default: return DosError::DeviceIo;
    }
}

std::string DosResolve(const std::string& name) {
    if (name.empty() || Exists(name)) return name;
    std::string done = name[0] == '/' ? "/" : "";
    size_t pos = name[0] == '/' ? 1 : 0;
    while (pos <= name.size()) {
        size_t slash = name.find('/', pos);
        std::string part = name.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        std::string next;
        if (part.empty() || part == "." || part == "..") {
            next = part;
        } else {
            std::string dir = done.empty() ? "." : done;
            std::string exact = done + part;
            if (Exists(exact)) {
                next = part;
            } else {
                std::vector<std::string> matches;
                if (DIR* d = opendir(dir.c_str())) {
                    while (struct dirent* e = readdir(d)) {
                        if (strcasecmp(e->d_name, part.c_str()) == 0) matches.push_back(e->d_name);
                    }
                    closedir(d);
                }
                // Nothing there: the rest as written, under the directories
                // found so far, so a new file lands in the existing directory.
                if (matches.empty()) return done + name.substr(pos);
                std::sort(matches.begin(), matches.end());
                next = matches.front();
            }
        }
        done += next;
        if (slash == std::string::npos) break;
        done += '/';
        pos = slash + 1;
    }
    return done;
}

bool FileRemoved(const std::string& name) {
    if (name.empty()) return false;
    std::string path = DosResolve(name);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 || errno != ENOENT) return false;
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int16_t FileMissing(const std::string& name) {
    if (name.empty()) return -1;
    struct stat st;
    return stat(DosResolve(name).c_str(), &st) == 0 ? 0 : -1;
}

bool FileIsDirectory(const std::string& name) {
    if (name.empty()) return false;
    struct stat st;
    return stat(DosResolve(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c == ':' || c < 32 || c == 127) return false;
    }
    return true;
}

std::string AbsolutePath(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    char* cwd = getcwd(nullptr, 0);
    if (!cwd) return name;
    std::string dir = cwd;
    free(cwd);
    if (name.empty()) return dir;
    return dir + (dir.back() == '/' ? "" : "/") + name;
}

std::string ReadWholeFile(const std::string& name, int64_t limit) {
    int fd = OpenForReading(DosResolve(name), limit);
    std::string out;
    char buf[65536];
    for (;;) {
        // A file that grows while it is read is held to the bound too.
        if (limit >= 0 && static_cast<int64_t>(out.size()) > limit) {
            close(fd);
            RaiseError(DosError::PathFileAccess,
                       name + " grew larger than the " + SizeText(limit) + " the door reads");
        }
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            close(fd);
            RaiseErrno(e);
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return out;
}

namespace {

// Rewrites an existing file through its own descriptor: the whole new text
// from the start, the rest cut off, flushed.
void RewriteInPlace(const std::string& target, const std::string& bytes) {
    int fd = OpenOrRaise(target, O_WRONLY | O_NOFOLLOW);
    WriteAll(fd, bytes, 0);
    if (ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || (fsync(fd) != 0 && errno != EINVAL)) {
        int e = errno;
        close(fd);
        RaiseErrno(e);
    }
    close(fd);
}

}  // namespace

Replaced ReplaceFile(const std::string& name, const std::string& bytes, bool onlyIfPresent) {
    std::string target = DosResolve(name);
    if (target.empty()) RaiseError(DosError::BadFileName);
    if (onlyIfPresent && FileRemoved(target)) return Replaced::Gone;
    struct stat st;
    bool present = stat(target.c_str(), &st) == 0;
    if (present && S_ISDIR(st.st_mode)) RaiseError(DosError::PathFileAccess);
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string tmpl = (slash == std::string::npos ? "" : dir) + "." + base + ".XXXXXX";
    std::vector<char> path(tmpl.begin(), tmpl.end());
    path.push_back('\0');
    int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        // A directory the door may not write holding a file it may: the
        // BBS's node directory owned by another user.
        if (present && S_ISREG(st.st_mode) && (e == EACCES || e == EPERM)) {
            RewriteInPlace(target, bytes);
            return Replaced::InPlace;
        }
        RaiseOpenFailure(target, e);
    }
    mode_t mode = 0644;
    if (present) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    try {
        WriteAll(fd, bytes);
    } catch (...) {
        unlink(path.data());
        throw;
    }
    if (fchmod(fd, mode) != 0 || fsync(fd) != 0) {
        int e = errno;
        close(fd);
        unlink(path.data());
        RaiseErrno(e);
    }
    close(fd);
    if (rename(path.data(), target.c_str()) != 0) {
        int e = errno;
        unlink(path.data());
        RaiseErrno(e);
    }
    return Replaced::Atomically;
}

void WriteInPlace(const std::string& name, int64_t offset, const std::string& bytes) {
    int fd = OpenOrRaise(DosResolve(name), O_WRONLY);
    WriteAll(fd, bytes, offset < 0 ? 0 : offset);
    if (fsync(fd) != 0 && errno != EINVAL) {
        int e = errno;
        close(fd);
        RaiseErrno(e);
    }
    close(fd);
}

void AppendLine(const std::string& name, const std::string& line) {
    std::string path = DosResolve(name);
    if (path.empty()) RaiseError(DosError::BadFileName);
    // Opened without creating first, so that a file this append makes and
    // then cannot fill is known to be ours to take away again.
    int fd;
    bool created;
    struct stat st;
    for (;;) {
        created = false;
        do {
            fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno == ENOENT) {
            created = true;
            do {
                fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            } while (fd < 0 && errno == EINTR);
            if (fd < 0 && errno == EEXIST) continue;  // another node made it meanwhile
        }
        if (fd < 0) RaiseOpenFailure(path, errno);
        // Appenders on other nodes wait while a failed line is cut back off.
        // A lock that is not to be had (some network file systems), or a
        // wait a hang-up signal interrupts, only loses that protection: the
        // door never hangs on another program's lock.
        (void)flock(fd, LOCK_EX);
        if (fstat(fd, &st) != 0) {
            int e = errno;
            close(fd);
            RaiseErrno(e);
        }
        if (st.st_nlink > 0) break;
        close(fd);  // removed by a failed first append while this one waited
    }
    // One write of the whole line: whole or absent.  Whatever part of it a
    // full disk let through is cut off again, so the next line never joins
    // onto a torn one.
    ssize_t n;
    do {
        n = write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    if (n >= 0 && static_cast<size_t>(n) == line.size()) {
        close(fd);
        return;
    }
    int e = n < 0 ? errno : ENOSPC;
    (void)!ftruncate(fd, st.st_size);
    if (created && st.st_size == 0) unlink(path.c_str());
    close(fd);
    RaiseErrno(e);
}

void TextOpen(TextFile& f, const std::string& name, int64_t limit) {
    if (f.fd >= 0) TextClose(f);
    int fd = OpenForReading(DosResolve(name), limit);
    f.fd = fd;
    f.buffer.clear();
    f.pos = 0;
    f.eof = false;
    f.skipRest = f.afterCr = false;
    f.head.clear();
    OpenTextFiles().insert(&f);
}

namespace {

// Makes at least one more byte available; false at the end of the file.
bool Refill(TextFile& f) {
    if (f.pos < f.buffer.size()) return true;
    if (f.eof || f.fd < 0) return false;
    f.buffer.resize(65536);
    f.pos = 0;
    for (;;) {
        ssize_t n = read(f.fd, f.buffer.data(), f.buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            f.buffer.clear();
            f.eof = true;
            RaiseErrno(e);
        }
        f.buffer.resize(static_cast<size_t>(n));
        if (n == 0) f.eof = true;
        return n > 0;
    }
}

}  // namespace

size_t RunLength(const char* p, size_t avail, bool stopAt26) {
    size_t done = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    const __m128i mark = _mm_set1_epi8(stopAt26 ? 26 : '\n');
    for (; done + 16 <= avail; done += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + done));
        __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, mark));
        int bits = _mm_movemask_epi8(hit);
        if (bits != 0) return done + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(bits)));
    }
    for (; done < avail; ++done) {
        char c = p[done];
        if (c == '\r' || c == '\n' || (stopAt26 && c == 26)) return done;
    }
    return avail;
#else
    constexpr size_t kWindow = 256;
    while (done < avail) {
        size_t window = std::min(kWindow, avail - done);
        const char* w = p + done;
        size_t limit = window;
        if (const void* lf = memchr(w, '\n', limit)) limit = static_cast<const char*>(lf) - w;
        if (const void* cr = memchr(w, '\r', limit)) limit = static_cast<const char*>(cr) - w;
        if (stopAt26)
            if (const void* eof = memchr(w, 26, limit)) limit = static_cast<const char*>(eof) - w;
        if (limit < window) return done + limit;
        done += window;
    }
    return avail;
#endif
}

bool TextReadLine(TextFile& f, std::string& line, bool stopAt26) {
    line.clear();
    if (!Refill(f)) return false;
    for (;;) {
        if (!Refill(f)) return true;  // a last line without its end
        // The run of ordinary characters up to the line's end (or the
        // buffer's) is taken in one piece: catalogues are searched this way.
        const char* start = f.buffer.data() + f.pos;
        size_t avail = f.buffer.size() - f.pos;
        size_t n = RunLength(start, avail, stopAt26);
        if (line.size() < kMaxLine) line.append(start, std::min(n, kMaxLine - line.size()));
        f.pos += n;
        if (n == avail) continue;
        unsigned char c = static_cast<unsigned char>(f.buffer[f.pos++]);
        if (c == 26) {
            f.eof = true;
            f.buffer.clear();
            f.pos = 0;
            return !line.empty();
        }
        if (c == '\r' && Refill(f) && f.buffer[f.pos] == '\n') ++f.pos;
        return true;
    }
}

bool TextNextHead(TextFile& f, size_t width, std::string_view& head) {
    // What the previous call left: the rest of a cut line, then an LF
    // that belongs to a CR.
    while (f.skipRest) {
        if (!Refill(f)) return false;
        const char* start = f.buffer.data() + f.pos;
        size_t avail = f.buffer.size() - f.pos;
        size_t n = RunLength(start, avail, false);
        f.pos += n;
        if (n == avail) continue;
        f.skipRest = false;
        f.afterCr = f.buffer[f.pos++] == '\r';
    }
    if (f.afterCr) {
        f.afterCr = false;
        if (!Refill(f)) return false;
        if (f.buffer[f.pos] == '\n') ++f.pos;
    }
    if (!Refill(f)) return false;

    f.head.clear();
    for (;;) {
        const char* start = f.buffer.data() + f.pos;
        size_t avail = f.buffer.size() - f.pos;
        size_t want = width - f.head.size();
        size_t n = RunLength(start, avail, false);
        if (n < avail || avail >= want) {
            // The line ends in this read, or its head is whole in it.
            size_t take = std::min(n, want);
            if (f.head.empty()) {
                head = std::string_view(start, take);
            } else {
                f.head.append(start, take);
                head = f.head;
            }
            f.pos += n;  // the view stays valid: nothing is read until the next call
            if (n < avail)
                f.afterCr = f.buffer[f.pos++] == '\r';
            else
                f.skipRest = true;
            return true;
        }
        // The read ends inside the head: keep what there is and read on.
        f.head.append(start, avail);
        f.pos += avail;
        if (!Refill(f)) {
            head = f.head;  // a last line without its end
            return true;
        }
    }
}

namespace {

// Where the last line end of p[0, n) stands, plus one; 0 when there is
// none.  A CR on the last byte may have its LF in the next read, so it
// counts only at the end of the file.
size_t AfterLastLineEnd(const char* p, size_t n, bool atEnd) {
    if (n > 0 && p[n - 1] == '\r' && !atEnd) --n;
    for (size_t i = n; i > 0; --i)
        if (p[i - 1] == '\n' || p[i - 1] == '\r') return i;
    return 0;
}

}  // namespace

bool TextNextLines(TextFile& f, std::string_view& lines) {
    constexpr size_t kChunk = 65536;
    for (;;) {
        const size_t avail = f.buffer.size() - f.pos;
        const char* start = f.buffer.data() + f.pos;
        if (avail > 0) {
            size_t end = AfterLastLineEnd(start, avail, f.eof);
            if (end == 0 && (f.eof || avail >= kMaxBlockLine)) end = avail;
            if (end > 0) {
                lines = std::string_view(start, end);
                f.pos += end;
                return true;
            }
        } else if (f.eof || f.fd < 0) {
            return false;
        }
        // The unfinished line moves to the front and the next read follows it.
        f.buffer.erase(0, f.pos);
        f.pos = 0;
        const size_t kept = f.buffer.size();
        f.buffer.resize(kept + kChunk);
        ssize_t n;
        do {
            n = read(f.fd, f.buffer.data() + kept, kChunk);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            int e = errno;
            f.buffer.clear();
            f.eof = true;
            RaiseErrno(e);
        }
        f.buffer.resize(kept + static_cast<size_t>(n));
        if (n == 0) f.eof = true;
    }
}

void TextClose(TextFile& f) {
    if (f.fd >= 0) close(f.fd);
    f.fd = -1;
    f.buffer.clear();
    f.pos = 0;
    f.eof = true;
    f.skipRest = f.afterCr = false;
    f.head.clear();
    OpenTextFiles().erase(&f);
}

bool TextIsOpen(const TextFile& f) { return f.fd >= 0; }

TextFile::~TextFile() { TextClose(*this); }

void CloseAllTextFiles() {
    while (!OpenTextFiles().empty()) TextClose(**OpenTextFiles().begin());
}

std::string CurrentDirectory() {
    std::vector<char> buf(4096);
    while (getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE || buf.size() > (1u << 20)) return ".";
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

int16_t ChangeDirectory(const std::string& name) {
    if (name.empty()) return ErrorNumber(DosError::PathNotFound);
    if (chdir(DosResolve(name).c_str()) != 0)
        return ErrorNumber(errno == ENOTDIR ? DosError::PathNotFound : ErrnoToError(errno));
    return 0;
}
