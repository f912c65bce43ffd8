// reelvol's own file helpers: whole files read and written, catalogue files
// replaced all at once, directories made, names escaped for its text files.
// Everything that writes does so under a temporary name, synced, renamed.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A failure with the text a sysop reads.
struct VolError {
    std::string what;
    int err = 0;  // the errno behind it, where there was one
};

// "path: reason" from errno.
std::string ErrnoText(const std::string& path, int e);
// What a file that is not a regular one is: "a FIFO", "a directory", ...
std::string FileKindText(unsigned mode);

// The whole file; false (with why) when it cannot be read or is no regular
// file (never waited on: opened non-blocking).  missingOk: a missing file
// reads as empty and true.
bool ReadFile(const std::string& path, std::string& bytes, std::string& why, bool missingOk = false);

// A file of name in an open directory written whole: a temporary name in the
// same directory, synced, renamed over name.  Throws VolError.  sync false:
// not synced (a file that is rewritten often and may be lost in a crash).
void WriteFileAt(int dirFd, const std::string& dirPath, const std::string& name, const std::string& bytes,
                 bool sync = true);

// The file at path replaced whole, unsynced (WriteFileAt's sync false),
// for files rewritten often that a crash may lose.  False with why.
bool ReplaceFileQuickly(const std::string& path, const std::string& bytes, std::string& why);

// Several files replaced together: every temporary file is written and synced
// before the first is renamed, so a failure while writing changes none.
struct PendingFile {
    std::string path;   // final path
    std::string bytes;  // its new contents; removeIt: the file is removed instead
    bool removeIt = false;
};
void ReplaceFiles(const std::vector<PendingFile>& files);

// The same for files written as a stream: each is opened under a temporary
// name beside its final path, written through a buffer, and all are synced
// before the first is renamed (CommitStaged).  A group not committed is
// dropped (DropStaged; the temporary files go).  Throw VolError.
struct StagedFile {
    std::string path;  // final path
    int dirFd = -1, fd = -1;
    std::string name, temp;
    std::string pending;  // written at the next flush
    bool removeIt = false;
};
void StageOpen(StagedFile& f, const std::string& path, bool removeIt = false);
void StageWrite(StagedFile& f, std::string_view bytes);
// Writes out what the buffer holds.
void StageFlush(StagedFile& f);
// Copies what is written to from so far (a file of the same group) onto f.
void StageAppendFile(StagedFile& f, StagedFile& from);
void CommitStaged(std::vector<StagedFile>& files);
void DropStaged(std::vector<StagedFile>& files);

// Makes the directory and its parents (0755); throws VolError.
void MakeDirs(const std::string& path);
// fsync of a directory, so a rename in it survives a crash.
void SyncDir(int dirFd);
void SyncDirPath(const std::string& path);

// The path made absolute against the current directory.
std::string Absolute(const std::string& path);
std::string BaseName(const std::string& path);
std::string DirName(const std::string& path);

// One line of reelvol's text files holds any bytes: backslash, tab, CR, LF
// and other control bytes are written as \\ \t \r \n \xHH.
std::string Escape(const std::string& s);
std::string Unescape(const std::string& s);

std::string Upper(std::string s);
// Splits on one character (empty fields kept).
std::vector<std::string> Split(const std::string& s, char sep);
// Up to max fields of line split on sep (the last one holds no sep unless
// max is reached); their number.
size_t SplitFields(std::string_view line, char sep, std::string_view* fields, size_t max);
// The lines of a text file, CR LF or LF ends taken off.
std::vector<std::string> Lines(const std::string& bytes);
// A file read line by line through a buffer of its own, so a file of any
// size costs the same memory.  A line is valid until the next call.
struct LineReader {
    int fd = -1;
    std::string buffer;
    size_t start = 0, end = 0;
    bool failed = false;  // a read error (errno in error)
    int error = 0;
};
// Opens the file (regular files only); false with why.  missingOk: a
// missing file opens as empty.
bool LineReaderOpen(LineReader& r, const std::string& path, std::string& why, bool missingOk = false);
// The next line without its LF (a CR before it is kept); false at the end.
bool NextLine(LineReader& r, std::string_view& line);
void LineReaderClose(LineReader& r);

// Now as 2026-12-21T00:45:00Z (UTC).
std::string UtcStamp();
// That many seconds from now, the same way.
std::string UtcStampIn(int64_t seconds);
// Such a stamp as seconds since 1970, or -1 when it is none.
int64_t UtcStampSeconds(const std::string& stamp);
