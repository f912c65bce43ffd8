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

// One regular file of a source.
struct Member {
    std::string path;  // as the source stores it
    int64_t size = 0;
    int64_t mtime = 0;    // seconds since 1970
    int64_t index = -1;   // the archive entry's number (every entry counted); -1 in a directory
    int64_t offset = -1;  // where its header starts in an uncompressed tar or zip file, else -1
    std::string name;     // the DOS name it is listed under
};

enum class SourceKind { Archive, Directory, Tape };

// The kind of source; a tape source that is malformed throws VolError.
SourceKind KindOfSource(const std::string& source);

// Every regular file of the source, in its order.  Links, devices, FIFOs and
// directories inside it are left out.  Throws VolError naming the source and
// the member where reading failed.
std::vector<Member> ScanSource(const std::string& source);
// The same one member at a time, in the source's order, so a source of
// any size is listed in the same memory.  What each throws ends the scan.
void ScanSourceEach(const std::string& source, const std::function<void(Member&&)>& each);

// A source open for reading members in ascending order.
struct SourceReader {
    SourceKind kind = SourceKind::Archive;
    std::string source;
    archive* a = nullptr;    // the whole archive read in order
    archive* one = nullptr;  // a tar read from one member's header on
    int64_t oneBase = 0;     // where in the file it began reading
    int64_t oneAt = -1;      // the header of the member it is reading
    int fd = -1;             // the tape, or the directory's root
    int fileFd = -1;         // the member open in a directory
    int64_t index = -1;      // the archive entry last read
    std::vector<unsigned char> buffer;
    int64_t offset = 0;  // of the next block of a directory member
};
bool SourceOpen(SourceReader& r, const std::string& source, std::string& why);
// Moves to the member: straight to its header in an uncompressed tar or zip file,
// otherwise reading on (or again from the start) to its entry.  False with
// why when it is not there as listed.
bool SourceFindMember(SourceReader& r, const Member& m, std::string& why);
// The next stretch of the member's data at offset (holes of a sparse member
// are skipped): its length, 0 at the end, -1 with why on a read error.
ssize_t SourceRead(SourceReader& r, const void*& data, int64_t& offset, std::string& why);
void SourceClose(SourceReader& r);
