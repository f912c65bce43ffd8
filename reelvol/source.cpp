// Sources through libarchive (archive files and tape streams) and plain
// directories.  Only regular files are ever listed or read; a directory
// source is walked and opened relative to descriptors, never through links.
#include "reelvol/source.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "reelvol/digest.h"
#include "reelvol/fsys.h"
#include "reelvol/stop.h"
#include "reelvol/tape.h"

namespace {

constexpr size_t kBlock = 65536;  // a directory member's reads

std::string ArchiveWhy(archive* a) {
    const char* s = archive_error_string(a);
    // libarchive's complaints about its own use are no reason a sysop can act on.
    if (!s || strncmp(s, "INTERNAL ERROR", 14) == 0) return "unreadable";
    return s;
}

archive* NewReader() {
    archive* a = archive_read_new();
    archive_read_support_filter_all(a);
    archive_read_support_format_all(a);
    return a;
}

}  // namespace

// An archive file read through callbacks of reelvol's own: after a seek the
// next read is small (a header is all that is wanted there) and reads grow
// while they run on, so passing over members costs a few kilobytes each.
// A skip never goes past the end of the file, so a truncated member is
// noticed when its data is read instead.  A tape is read straight through,
// each read waiting in poll, so a stop signal ends the wait.
struct Feed {
    int fd = -1;
    int64_t size = 0, pos = 0;
    bool seekable = false;   // a regular file
    bool finishing = false;  // the data of the file in hand is being read
    size_t least = 0;        // the smallest read (a tape's record)
    // Where the reader last moved to by a seek or a skip: for a zip entry
    // its local header (unless it was already in the buffer; a wrong
    // offset is only a slower restore, since the member is checked there).
    int64_t lastSeek = -1;
    size_t next = 0;
    // Grown as reads grow and never cleared: pages are touched only when
    // a read needs them.
    unsigned char* buf = nullptr;
    size_t capacity = 0;
};

namespace {

constexpr size_t kSmallRead = 4096, kLargeRead = 1 << 20;
// A tape is read in blocks at least as large as its records.
constexpr size_t kTapeRead = 256 * 1024;

// Reads are positioned (pread), so a seek or a skip is only arithmetic.
la_ssize_t FeedRead(archive* a, void* data, const void** out) {
    Feed* f = static_cast<Feed*>(data);
    f->next = std::max(f->next, f->least);
    if (f->capacity < f->next) {
        void* grown = realloc(f->buf, f->next);
        if (!grown) {
            archive_set_error(a, ENOMEM, "out of memory");
            return -1;
        }
        f->buf = static_cast<unsigned char*>(grown);
        f->capacity = f->next;
    }
    for (;;) {
        if (!f->seekable && !WaitForInput(f->fd, f->finishing)) {
            archive_set_error(a, EINTR, "stopped by a signal while waiting for the source");
            return -1;
        }
        ssize_t n = f->seekable ? pread(f->fd, f->buf, f->next, f->pos) : read(f->fd, f->buf, f->next);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) {
            archive_set_error(a, errno, "%s", strerror(errno));
            return -1;
        }
        if (n > 0) f->pos += n;
        f->next = std::min(f->next * 2, kLargeRead);
        *out = f->buf;
        return n;
    }
}

la_int64_t FeedSkip(archive*, void* data, la_int64_t request) {
    Feed* f = static_cast<Feed*>(data);
    if (request <= 0 || f->pos + request > f->size) return 0;
    f->pos += request;
    f->lastSeek = f->pos;
    f->next = kSmallRead;
    return request;
}

la_int64_t FeedSeek(archive*, void* data, la_int64_t offset, int whence) {
    Feed* f = static_cast<Feed*>(data);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : f->size;
    if (base + offset < 0) return ARCHIVE_FATAL;
    f->pos = base + offset;
    f->lastSeek = f->pos;
    f->next = kSmallRead;
    return f->pos;
}

int FeedClose(archive*, void* data) {
    Feed* f = static_cast<Feed*>(data);
    close(f->fd);
    free(f->buf);
    delete f;
    return ARCHIVE_OK;
}

// Starts reader a on the feed, which it owns from then on; false with why.
bool StartFeed(archive* a, Feed* f, const std::string& shown, std::string& why) {
    f->next = std::max(kSmallRead, f->least);
    archive_read_set_callback_data(a, f);
    archive_read_set_read_callback(a, FeedRead);
    archive_read_set_close_callback(a, FeedClose);
    // Tapes are read straight through.
    if (f->seekable) {
        archive_read_set_skip_callback(a, FeedSkip);
        archive_read_set_seek_callback(a, FeedSeek);
    }
    if (archive_read_open1(a) != ARCHIVE_OK) {
        why = shown + ": " + ArchiveWhy(a);
        return false;
    }
    return true;
}

// Opens the archive file into a new reader a, from its start (offset -1) or
// from offset; false with why.  Only a regular file is read: the file is
// opened without waiting (a FIFO or a device put in its place is refused,
// never waited on).
bool OpenFeed(archive* a, const std::string& path, int64_t offset, std::string& why, Feed** feed = nullptr) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        why = ErrnoText(path, errno);
        if (fd >= 0) close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = path + ": not a regular file (" + FileKindText(st.st_mode) + "), so not read";
        close(fd);
        return false;
    }
    Feed* f = new Feed;
    f->fd = fd;
    f->size = st.st_size;
    f->seekable = true;
    if (offset >= 0) f->pos = offset;
    if (feed) *feed = f;
    return StartFeed(a, f, path, why);
}

// Opens the archive of an archive or tape source into a new reader a;
// false with why.
bool OpenArchive(const std::string& source, SourceKind kind, archive*& a, std::string& why,
                 Feed** feed = nullptr) {
    a = NewReader();
    bool ok;
    if (kind == SourceKind::Tape) {
        TapePlace place;
        ParseTapeSource(source, place, why);
        int fd = TapeOpen(place, why);
        ok = fd >= 0;
        if (ok) {
            Feed* f = new Feed;
            f->fd = fd;
            f->least = kTapeRead;
            if (feed) *feed = f;
            ok = StartFeed(a, f, source, why);
        }
    } else {
        ok = OpenFeed(a, source, -1, why, feed);
    }
    if (!ok) {
        archive_read_free(a);
        a = nullptr;
        if (feed) *feed = nullptr;
    }
    return ok;
}

// The next entry; 1 read, 0 at the end, -1 failed.
int NextHeader(archive* a, archive_entry*& e) {
    for (;;) {
        int rc = archive_read_next_header(a, &e);
        if (rc == ARCHIVE_OK || rc == ARCHIVE_WARN) return 1;
        if (rc == ARCHIVE_EOF) return 0;
        if (rc == ARCHIVE_RETRY) continue;
        return -1;
    }
}

bool IsListed(archive_entry* e) {
    return archive_entry_filetype(e) == AE_IFREG && archive_entry_hardlink(e) == nullptr &&
           archive_entry_symlink(e) == nullptr && archive_entry_pathname(e) != nullptr;
}

std::string Where(const std::string& source, const std::string& member, int64_t index) {
    if (index < 0) return source + ": at its first member";
    return source + ": at member " + std::to_string(index + 1) + " \"" + Escape(member) + "\"";
}

// The member's data read through, for its size when the header had none and
// for its digest when asked; false (why set) when it could not be read.
bool ReadThrough(archive* a, Member& m, bool checksum, std::string& why) {
    MemberDigest digest;
    if (checksum) DigestStart(digest);
    const void* buf;
    size_t len;
    la_int64_t off;
    int64_t end = 0;
    int rc;
    while ((rc = archive_read_data_block(a, &buf, &len, &off)) == ARCHIVE_OK) {
        if (checksum) DigestAdd(digest, buf, len, off);
        end = std::max<int64_t>(end, off + static_cast<int64_t>(len));
    }
    if (rc != ARCHIVE_EOF) {
        DigestDrop(digest);
        why = ArchiveWhy(a);
        return false;
    }
    if (m.size < 0) m.size = end;
    if (checksum) m.sha256 = DigestFinish(digest, m.size);
    return true;
}

void ScanArchive(const std::string& source, SourceKind kind, bool checksum,
                 const std::function<void(Member&&)>& each) {
    archive* a = nullptr;
    std::string why;
    Feed* feed = nullptr;
    if (!OpenArchive(source, kind, a, why, &feed)) throw VolError{why};
    std::string last;
    int64_t index = 0;
    for (;; ++index) {
        archive_entry* e = nullptr;
        int got = NextHeader(a, e);
        if (got == 0) break;
        if (got < 0) {
            why = (index == 0 ? source : Where(source, last, index - 1)) + ": " + ArchiveWhy(a);
            break;
        }
        last = archive_entry_pathname(e) ? archive_entry_pathname(e) : "";
        if (!IsListed(e)) continue;
        Member m;
        m.path = last;
        m.mtime = archive_entry_mtime(e);
        m.index = index;
        // In an uncompressed tar or zip file a member can later be reached
        // by seeking straight to its header: a tar header is where the
        // entry began, a zip entry's local header is where the reader went
        // to read it.
        if (feed && feed->seekable && archive_filter_code(a, 0) == ARCHIVE_FILTER_NONE) {
            int base = archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
            if (base == ARCHIVE_FORMAT_TAR) m.offset = archive_read_header_position(a);
            if (base == ARCHIVE_FORMAT_ZIP && feed->lastSeek >= 0) m.offset = feed->lastSeek;
        }
        // A streamed zip entry tells its size only after its data.
        m.size = archive_entry_size_is_set(e) ? archive_entry_size(e) : -1;
        if ((m.size < 0 || checksum) && !ReadThrough(a, m, checksum, why)) {
            why = Where(source, last, index) + ": " + why;
            break;
        }
        try {
            each(std::move(m));
        } catch (...) {
            archive_read_free(a);
            throw;
        }
    }
    archive_read_free(a);
    if (!why.empty()) throw VolError{why};
}

// The SHA-256 of a directory member's data, read through its descriptor
// (which is closed); throws VolError.
std::string FileDigest(int fd, const std::string& shown) {
    MemberDigest digest;
    DigestStart(digest);
    std::vector<unsigned char> buf(kBlock);
    for (;;) {
        ssize_t n = read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            DigestDrop(digest);
            close(fd);
            throw VolError{ErrnoText(shown, e)};
        }
        if (n == 0) break;
        DigestAdd(digest, buf.data(), static_cast<size_t>(n), digest.pos);
    }
    close(fd);
    return DigestFinish(digest, digest.pos);
}

void WalkDirectory(int dirFd, const std::string& root, const std::string& prefix, bool checksum,
                   const std::function<void(Member&&)>& each) {
    DIR* d = fdopendir(dirFd);
    if (!d) {
        int e = errno;
        close(dirFd);
        throw VolError{ErrnoText(root + "/" + prefix, e)};
    }
    std::vector<std::string> names;
    while (dirent* de = readdir(d)) {
        if (strcmp(de->d_name, ".") != 0 && strcmp(de->d_name, "..") != 0) names.push_back(de->d_name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        struct stat st;
        if (fstatat(dirfd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        std::string path = prefix.empty() ? n : prefix + "/" + n;
        if (S_ISREG(st.st_mode)) {
            Member m{path, st.st_size, st.st_mtime, -1, -1, "", ""};
            if (checksum) {
                int fd =
                    openat(dirfd(d), n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
                struct stat now;
                if (fd < 0 || fstat(fd, &now) != 0 || !S_ISREG(now.st_mode)) {
                    int e = errno;
                    if (fd >= 0) close(fd);
                    closedir(d);
                    throw VolError{fd < 0 ? ErrnoText(root + "/" + Escape(path), e)
                                          : root + "/" + Escape(path) + ": no longer a regular file"};
                }
                // The size and time recorded are those of the data read.
                m.size = now.st_size;
                m.mtime = now.st_mtime;
                try {
                    m.sha256 = FileDigest(fd, root + "/" + Escape(path));
                } catch (...) {
                    closedir(d);
                    throw;
                }
            }
            try {
                each(std::move(m));
            } catch (...) {
                closedir(d);
                throw;
            }
        } else if (S_ISDIR(st.st_mode)) {
            int sub = openat(dirfd(d), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                int e = errno;
                closedir(d);
                throw VolError{ErrnoText(root + "/" + path, e)};
            }
            try {
                WalkDirectory(sub, root, path, checksum, each);
            } catch (...) {
                closedir(d);
                throw;
            }
        }
    }
    closedir(d);
}

// Opens a member of a directory source one component at a time, never
// through a symbolic link; -1 with errno.
int OpenBeneath(int rootFd, const std::string& path) {
    std::vector<std::string> parts = Split(path, '/');
    int dir = dup(rootFd);
    if (dir < 0) return -1;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        if (p.empty() || p == "." || p == "..") {
            close(dir);
            errno = ENOENT;
            return -1;
        }
        bool last = i + 1 == parts.size();
        int next = openat(dir, p.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK | O_NOCTTY : O_DIRECTORY));
        int e = errno;
        close(dir);
        if (next < 0) {
            errno = e;
            return -1;
        }
        dir = next;
    }
    return dir;
}

}  // namespace

SourceKind KindOfSource(const std::string& source) {
    TapePlace place;
    std::string why;
    if (ParseTapeSource(source, place, why)) return SourceKind::Tape;
    if (!why.empty()) throw VolError{why};
    struct stat st;
    if (stat(source.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return SourceKind::Directory;
    return SourceKind::Archive;
}

void ScanSourceEach(const std::string& source, bool checksum, const std::function<void(Member&&)>& each) {
    SourceKind kind = KindOfSource(source);
    if (kind != SourceKind::Directory) return ScanArchive(source, kind, checksum, each);
    int fd = open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw VolError{ErrnoText(source, errno)};
    WalkDirectory(fd, source, "", checksum, each);
}

std::vector<Member> ScanSource(const std::string& source, bool checksum) {
    std::vector<Member> out;
    ScanSourceEach(source, checksum, [&out](Member&& m) { out.push_back(std::move(m)); });
    return out;
}

bool SourceOpen(SourceReader& r, const std::string& source, std::string& why) {
    r = SourceReader{};
    r.source = source;
    try {
        r.kind = KindOfSource(source);
    } catch (const VolError& e) {
        why = e.what;
        return false;
    }
    if (r.kind == SourceKind::Directory) {
        r.fd = open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (r.fd < 0) why = ErrnoText(source, errno);
        return r.fd >= 0;
    }
    return OpenArchive(source, r.kind, r.a, why, &r.feed);
}

namespace {

// The entry e is the member m as add listed it; false with changed set
// when it is something else.
bool EntryIsMember(SourceReader& r, archive_entry* e, const Member& m, std::string& why) {
    const char* p = archive_entry_pathname(e);
    std::string what;
    if (!p || m.path != p || !IsListed(e))
        what = "another entry there";
    else if (archive_entry_size_is_set(e) && archive_entry_size(e) != m.size)
        what = std::to_string(archive_entry_size(e)) + " bytes, not " + std::to_string(m.size);
    else if (archive_entry_mtime(e) != m.mtime)
        what = "another modification time";
    if (what.empty()) return true;
    r.changed = true;
    why = Where(r.source, m.path, m.index) + ": not there as listed (" + what + ")";
    return false;
}

// Notes that r.a can be read no further; atEnd: it ended early (changed).
void EndArchive(SourceReader& r, const std::string& why, bool atEnd) {
    r.ended = true;
    r.endedChanged = atEnd;
    r.endedWhy = why;
}

}  // namespace

bool SourceFindMember(SourceReader& r, const Member& m, std::string& why) {
    r.memberPath = m.path;
    r.memberIndex = m.index;
    r.changed = false;
    r.end = 0;
    if (r.feed) r.feed->finishing = false;
    if (r.kind == SourceKind::Directory) {
        if (r.fileFd >= 0) close(r.fileFd);
        r.offset = 0;
        r.fileFd = OpenBeneath(r.fd, m.path);
        struct stat st;
        std::string shown = r.source + "/" + Escape(m.path);
        if (r.fileFd < 0 || fstat(r.fileFd, &st) != 0 || !S_ISREG(st.st_mode)) {
            why = r.fileFd < 0 ? ErrnoText(shown, errno)
                               : shown + ": no longer a regular file (" + FileKindText(st.st_mode) + ")";
            r.changed = r.fileFd >= 0 || errno == ENOENT;
            if (r.fileFd >= 0) close(r.fileFd);
            r.fileFd = -1;
            return false;
        }
        if (st.st_size != m.size || st.st_mtime != m.mtime) {
            why = shown + ": not there as listed (" +
                  (st.st_size != m.size ? std::to_string(st.st_size) + " bytes, not " + std::to_string(m.size)
                                        : std::string("another modification time")) +
                  ")";
            r.changed = true;
            close(r.fileFd);
            r.fileFd = -1;
            return false;
        }
        return true;
    }
    if (r.one && m.offset > r.oneAt) {
        // Members asked in order mostly lie close behind each other: the
        // reader in hand reads on through a few headers to it.
        archive_entry* e = nullptr;
        for (int passed = 0; passed < 64 && NextHeader(r.one, e) == 1; ++passed) {
            int64_t at = r.oneBase + archive_read_header_position(r.one);
            if (at > m.offset) break;
            if (at < m.offset) continue;
            if (IsListed(e) && m.path == archive_entry_pathname(e) && archive_entry_size_is_set(e) &&
                archive_entry_size(e) == m.size && archive_entry_mtime(e) == m.mtime) {
                r.oneAt = at;
                return true;
            }
            break;
        }
    }
    if (r.one) {
        archive_read_free(r.one);
        r.one = nullptr;
    }
    if (m.offset >= 0 && r.kind == SourceKind::Archive) {
        // Straight to the header; anything but the member as listed there
        // (the file changed) and the whole archive is read in order instead.
        archive* one = archive_read_new();
        archive_read_support_format_tar(one);
        archive_read_support_format_gnutar(one);
        archive_read_support_format_zip_streamable(one);
        std::string ignored;
        archive_entry* e = nullptr;
        if (OpenFeed(one, r.source, m.offset, ignored) && NextHeader(one, e) == 1 && IsListed(e) &&
            m.path == archive_entry_pathname(e) && archive_entry_size_is_set(e) &&
            archive_entry_size(e) == m.size && archive_entry_mtime(e) == m.mtime) {
            r.one = one;
            r.oneBase = m.offset;
            r.oneAt = m.offset;
            return true;
        }
        archive_read_free(one);
    }
    if (r.index >= m.index) {
        // Already passed: read the archive again from its start (a tape is
        // rewound again).
        archive_read_free(r.a);
        r.a = nullptr;
        r.feed = nullptr;
        r.index = -1;
        r.ended = r.endedChanged = false;
        if (!OpenArchive(r.source, r.kind, r.a, why, &r.feed)) return false;
    }
    if (r.ended) {
        // The source ended (or failed) before this member.
        why = r.endedChanged ? r.source + ": ends before member " + std::to_string(m.index + 1) : r.endedWhy;
        r.changed = r.endedChanged;
        return false;
    }
    while (r.index < m.index) {
        archive_entry* e = nullptr;
        int got = NextHeader(r.a, e);
        if (got <= 0) {
            bool atEnd = got == 0;
            why = atEnd ? r.source + ": ends before member " + std::to_string(m.index + 1)
                        : Where(r.source, m.path, m.index) + ": " + ArchiveWhy(r.a);
            EndArchive(r, why, atEnd);
            r.changed = atEnd;
            return false;
        }
        ++r.index;
        if (r.index == m.index) return EntryIsMember(r, e, m, why);
    }
    why = Where(r.source, m.path, m.index) + ": not found";
    return false;
}

ssize_t SourceRead(SourceReader& r, const void*& data, int64_t& offset, std::string& why) {
    if (r.kind == SourceKind::Directory) {
        r.buffer.resize(kBlock);
        for (;;) {
            ssize_t n = read(r.fileFd, r.buffer.data(), r.buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                why = ErrnoText(r.source + "/" + Escape(r.memberPath), errno);
                return -1;
            }
            data = r.buffer.data();
            offset = r.offset;
            r.offset += n;
            r.end = r.offset;
            return n;
        }
    }
    archive* a = r.one ? r.one : r.a;
    if (!r.one && r.ended) {
        why = r.endedWhy;
        return -1;
    }
    if (r.feed) r.feed->finishing = true;
    size_t len = 0;
    la_int64_t off = 0;
    for (;;) {
        int rc = archive_read_data_block(a, &data, &len, &off);
        if (rc == ARCHIVE_EOF) {
            // At the end libarchive gives the member's whole length as the
            // offset (a sparse member's last hole included).
            r.end = std::max<int64_t>(r.end, off);
            return 0;
        }
        if (rc == ARCHIVE_RETRY) continue;
        // A warning here is a failed check of the format's own: zip's CRC.
        if (rc != ARCHIVE_OK) {
            why = Where(r.source, r.memberPath, r.memberIndex) + ": " + ArchiveWhy(a);
            if (rc == ARCHIVE_FATAL && !r.one) EndArchive(r, why, false);
            return -1;
        }
        r.end = std::max<int64_t>(r.end, off + static_cast<int64_t>(len));
        if (len == 0) continue;
        offset = off;
        return static_cast<ssize_t>(len);
    }
}

void SourceClose(SourceReader& r) {
    if (r.one) archive_read_free(r.one);
    if (r.a) archive_read_free(r.a);
    if (r.fileFd >= 0) close(r.fileFd);
    if (r.fd >= 0) close(r.fd);
    r.a = r.one = nullptr;
    r.feed = nullptr;
    r.fd = r.fileFd = -1;
}
