// Volume sources: an archive file in any format libarchive reads, a
// directory, or a tape holding an archive stream.  Listing their regular
// files, and reading chosen members back in order.
#pragma once
#include <sys/types.h>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct archive;
struct Feed;

// One regular file of a source.
struct Member {
    std::string path;  // as the source stores it
    int64_t size = 0;
    int64_t mtime = 0;    // seconds since 1970
    int64_t index = -1;   // the archive entry's number (every entry counted); -1 in a directory
    int64_t offset = -1;  // where its header starts in an uncompressed tar or zip file, else -1
    std::string name;     // the DOS name it is listed under
    std::string sha256;   // its content's SHA-256 in hex, when add was asked for it
};

enum class SourceKind { Archive, Directory, Tape };

// The kind of source; a tape source that is malformed throws VolError.
SourceKind KindOfSource(const std::string& source);

// Every regular file of the source, in its order.  Links, devices, FIFOs and
// directories inside it are left out.  checksum: each member's data is read
// for its SHA-256 too.  Throws VolError naming the source and the member
// where reading failed.
std::vector<Member> ScanSource(const std::string& source, bool checksum = false);
// The same one member at a time, in the source's order, so a source of
// any size is listed in the same memory.  What each throws ends the scan.
void ScanSourceEach(const std::string& source, bool checksum, const std::function<void(Member&&)>& each);

// A source open for reading members in ascending order.
struct SourceReader {
    SourceKind kind = SourceKind::Archive;
    std::string source;
    archive* a = nullptr;    // the whole archive read in order
    archive* one = nullptr;  // a tar read from one member's header on
    int64_t oneBase = 0;     // where in the file it began reading
    int64_t oneAt = -1;      // the header of the member it is reading
    Feed* feed = nullptr;    // what a's data comes through
    int fd = -1;             // the directory's root
    int fileFd = -1;         // the member open in a directory
    int64_t index = -1;      // the archive entry last read
    // a can be read no further (its end, or an error: ended says why), so
    // libarchive is never asked past either.
    bool ended = false, endedChanged = false;
    std::string endedWhy;
    // The member found last: its path and entry (for messages), whether it
    // was not there as listed (changed), and how far its data reached,
    // holes included.
    std::string memberPath;
    int64_t memberIndex = -1;
    bool changed = false;
    int64_t end = 0;
    std::vector<unsigned char> buffer;
    int64_t offset = 0;  // of the next block of a directory member
};
bool SourceOpen(SourceReader& r, const std::string& source, std::string& why);
// Moves to the member: straight to its header in an uncompressed tar or zip file,
// otherwise reading on (or again from the start) to its entry.  False with
// why when it is not there as listed: changed is set when the source holds
// something else there (another path, size or time, or its end).
bool SourceFindMember(SourceReader& r, const Member& m, std::string& why);
// The next stretch of the member's data at offset (holes of a sparse member
// are skipped): its length, 0 at the end (end then says how far the data
// reached), -1 with why on a read error, a failed check of the format's
// own (zip's CRC) or a stop signal while the source made the worker wait.
ssize_t SourceRead(SourceReader& r, const void*& data, int64_t& offset, std::string& why);
void SourceClose(SourceReader& r);
