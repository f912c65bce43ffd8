// Tapes: a "tape:DEVICE#FILE" source is the FILE-th file on the tape drive
// DEVICE, reached by rewinding and spacing forward over file marks.  The
// drive is moved only through TapeControl, so tests put a stand-in there.
#pragma once
#include <string>

// Where a tape source is: the drive and the file on it.
struct TapePlace {
    std::string device;
    int file = 0;
};
// True when source has the tape form; false (with why) when it starts with
// "tape:" but is malformed, or is no tape source at all (why empty).
bool ParseTapeSource(const std::string& source, TapePlace& place, std::string& why);

// The two drive operations used.
enum class TapeOp { Rewind, ForwardFiles };
// Performs op with count on the open drive; 0, or -1 with errno set.  By
// default the Linux magnetic-tape ioctl (MTREW, MTFSF).  A device that is a
// regular file stands in for a tape holding a single file: rewinding seeks
// to its start and spacing forward over any file mark fails.
extern int (*TapeControl)(int fd, TapeOp op, int count);

// Opens the device for reading, rewinds it and spaces forward to the file;
// the descriptor, or -1 with why.  Anything but a character device or a
// regular file is refused.
int TapeOpen(const TapePlace& place, std::string& why);
