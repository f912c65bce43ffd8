// REELCAT's error report: the run-time error texts for the few failures the
// tool can meet, and the routine that reports one and ends the tool.
#include "errors.h"

#include <unistd.h>
#include <cerrno>
#include <cstdlib>

namespace {

// The run-time error texts of the failures the tool can meet, as the door
// words them.
struct NumberedText {
    int16_t number;
    const char* text;
};
const NumberedText kErrorTexts[] = {
    {ErrFileNotFound, "File not found"},
    {ErrDeviceIo, "Device I/O Error"},
    {ErrDiskFull, "Disk full"},
    {ErrInputPastEnd, "Input Past End"},
    {ErrBadFileName, "Bad file name"},
    {ErrTooManyFiles, "Too many files"},
    {ErrPermissionDenied, "Permission denied"},
    {ErrPathFileAccess, "Path/File access error"},
    {ErrPathNotFound, "Path not found"},
};

}  // namespace

const char* ErrorText(int16_t number) {
    for (const NumberedText& e : kErrorTexts)
        if (e.number == number) return e.text;
    return "Undefined error";
}

int16_t ErrorFromErrno(int err, bool creating) {
    switch (err) {
        case ENOENT: return creating ? ErrPathNotFound : ErrFileNotFound;
        case ENOTDIR:
        case ELOOP: return ErrPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case ETXTBSY: return ErrPermissionDenied;
        case EISDIR: return ErrPathFileAccess;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return ErrDiskFull;
        case EMFILE:
        case ENFILE: return ErrTooManyFiles;
        case ENAMETOOLONG:
        case EINVAL: return ErrBadFileName;
        default: return ErrDeviceIo;
    }
}

void Abort(int16_t number, const std::string& file) {
    std::string message = "REELCAT: ";
    message += ErrorText(number);
    if (!file.empty()) message += ": " + file;
    message += '\n';
    ssize_t ignored = write(STDERR_FILENO, message.data(), message.size());
    (void)ignored;
    std::exit(number);
}
