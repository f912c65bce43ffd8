// The tape drive behind a small interface: rewind and forward-space-file
// through MTIOCTOP, or a regular file standing in for a one-file tape.
#include "reelvol/tape.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mtio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "reelvol/fsys.h"

namespace {

int DriveControl(int fd, TapeOp op, int count) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (op == TapeOp::Rewind) return lseek(fd, 0, SEEK_SET) < 0 ? -1 : 0;
        if (count == 0) return 0;
        errno = EIO;  // the stand-in's only file has no file mark after it
        return -1;
    }
    struct mtop mt = {};
    mt.mt_op = op == TapeOp::Rewind ? MTREW : MTFSF;
    mt.mt_count = op == TapeOp::Rewind ? 1 : count;
    if (op == TapeOp::ForwardFiles && count == 0) return 0;
    return ioctl(fd, MTIOCTOP, &mt);
}

}  // namespace

int (*TapeControl)(int fd, TapeOp op, int count) = DriveControl;

bool ParseTapeSource(const std::string& source, TapePlace& place, std::string& why) {
    why.clear();
    if (source.rfind("tape:", 0) != 0) return false;
    std::string rest = source.substr(5);
    size_t hash = rest.rfind('#');
    std::string number = hash == std::string::npos ? "" : rest.substr(hash + 1);
    if (hash == std::string::npos || hash == 0 || number.empty() || number.size() > 6 ||
        number.find_first_not_of("0123456789") != std::string::npos) {
        why = source + ": a tape source is tape:DEVICE#FILE (FILE counted from 0)";
        return false;
    }
    place.device = rest.substr(0, hash);
    place.file = atoi(number.c_str());
    return true;
}

int TapeOpen(const TapePlace& place, std::string& why) {
    // Opened without waiting, so nothing put in the device's place can
    // hold the worker; only a device (or a file standing in for a tape)
    // is read, in blocking reads that the worker's poll comes before.
    int fd = open(place.device.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = ErrnoText(place.device, errno);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISREG(st.st_mode))) {
        why = place.device + ": not a tape device (" + FileKindText(st.st_mode) + ")";
        close(fd);
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (TapeControl(fd, TapeOp::Rewind, 1) != 0) {
        why = ErrnoText(place.device, errno) + " (rewinding)";
        close(fd);
        return -1;
    }
    if (TapeControl(fd, TapeOp::ForwardFiles, place.file) != 0) {
        why = ErrnoText(place.device, errno) + " (spacing forward " + std::to_string(place.file) + " files)";
        close(fd);
        return -1;
    }
    return fd;
}
