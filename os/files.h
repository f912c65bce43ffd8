// Files the DOS way: names matched without regard to case, component by
// component; failures under the run-time error numbers; whole-line appends
// and atomic replacement.  The only module that opens files for the door.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "term/doserror.h"

// errno to the run-time error number: the one mapping of system failures
// for the door.  Anything not listed is DeviceIo.
DosError ErrnoToError(int e);

// The path of an existing file or directory whose components match name
// without regard to case (an exact match first).  From the first component
// that matches nothing the rest stays as written (after the directories
// matched so far), so a new file is created under the name as written.
std::string DosResolve(const std::string& name);

// True when nothing is at name (matched as DosResolve does) but its
// directory is there: a file someone removed.
bool FileRemoved(const std::string& name);
// -1 when name is empty (the system is not asked) or nothing is there,
// 0 when it exists; a directory counts as present.
int16_t FileMissing(const std::string& name);
// True when name (matched as DosResolve does) is a directory.
bool FileIsDirectory(const std::string& name);

// True when name is a plain file name: no "/", no "\", no ":", not "."
// or "..", not empty, no control bytes.  Caller-typed names must pass.
bool PlainFileName(const std::string& name);

// name made absolute against the current directory ("" gives the current
// directory itself); as written when the current directory is unknown.
std::string AbsolutePath(const std::string& name);

// The largest configuration or drop file the door reads: a bigger one is
// no file a BBS wrote and is refused before it is read.
constexpr int64_t kLargestHostFile = 1 << 20;

// Files the door reads are regular files: a FIFO, device, socket or
// directory is refused at once (PathFileAccess, never waited on), and so
// is a file larger than limit bytes (limit < 0: any size); the DoorError's
// why says which ("a FIFO, not a regular file").

// Whole-file helpers; failures raise DoorError with the mapped number.
std::string ReadWholeFile(const std::string& name, int64_t limit = -1);

// How ReplaceFile left the file.
enum class Replaced : uint8_t {
    Atomically,  // a temporary file renamed over the old one
    InPlace,     // the directory took no temporary file: rewritten in place
    Gone,        // onlyIfPresent and nothing there: nothing written
};
// Replaces the file atomically: temporary file in the same directory,
// flushed, renamed over the old one, keeping its permissions.  Where the
// directory refuses the temporary file (no write permission) but the file
// itself is writable, it is rewritten in place: written, cut to its new
// length, flushed.  onlyIfPresent: a file that was removed (FileRemoved)
// stays away.
Replaced ReplaceFile(const std::string& name, const std::string& bytes, bool onlyIfPresent = false);
// Writes bytes at offset of an existing file, in place.
void WriteInPlace(const std::string& name, int64_t offset, const std::string& bytes);
// One write of the whole line to a descriptor opened with O_APPEND, under
// an exclusive lock: whole or absent.  On a short write or an error the
// file is cut back to its length before (a file this call created is
// removed again) and the error raised; a full disk is DiskFull.
void AppendLine(const std::string& name, const std::string& line);

// A text file read line by line, DOS style: a line ends at CR, the LF after
// it is skipped; a file with LF alone reads the same.  Used for the
// configuration file, which stays open from start-up until the door has
// read its own settings.
struct TextFile {
    int fd = -1;
    std::string buffer;
    size_t pos = 0;
    bool eof = false;
    // Where TextNextHead left off: the rest of a line still to skip, a CR
    // whose LF may follow, and a head that spanned two reads.
    bool skipRest = false, afterCr = false;
    std::string head;

    TextFile() = default;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    ~TextFile();  // closes the file if it is still open
};
// Opens for reading (a regular file of at most limit bytes, see above);
// raises DoorError on failure.
void TextOpen(TextFile& f, const std::string& name, int64_t limit = -1);
// False at the end of the file (no line read).  A last line without an
// end is returned.  Stops at an end-of-file mark (26) when stopAt26.
// The length of the run of characters before the first CR, LF (or 26 when
// stopAt26) in p[0, avail): sixteen bytes at a time where SSE2 is there,
// else memchr over short windows (so a file whose lines end in CR alone
// never makes an LF search cross the whole buffer).
size_t RunLength(const char* p, size_t avail, bool stopAt26);
bool TextReadLine(TextFile& f, std::string& line, bool stopAt26 = false);
// The next line's first width characters (fewer when the line is shorter),
// lines ending as for TextReadLine, without building the line: a view into
// the read buffer (or of a short copy when they span two reads), valid
// until the next call.  False at the end of the file.  Not to be mixed
// with TextReadLine on one file.
bool TextNextHead(TextFile& f, size_t width, std::string_view& head);
// The next run of whole lines as they lie in the read buffer, line ends
// included: a view valid until the next call, never splitting a CR LF.
// A line longer than the buffer makes it grow to hold that line, up to
// kMaxBlockLine bytes; a longer line is given in pieces of that size.  The
// last line of the file comes without its end.  False at the end of the
// file.  Not to be mixed with TextReadLine or TextNextHead on one file.
constexpr size_t kMaxBlockLine = 1 << 20;
bool TextNextLines(TextFile& f, std::string_view& lines);
void TextClose(TextFile& f);
bool TextIsOpen(const TextFile& f);

// Closes every TextFile the door still holds open (the first thing the
// door does when it ends).
void CloseAllTextFiles();

// The door's directory: the current one, and a change of it (matched as
// DosResolve does).  ChangeDirectory answers the errno-mapped error
// number, 0 when the change was made.
std::string CurrentDirectory();
int16_t ChangeDirectory(const std::string& name);
