// REELCAT's error report: the run-time error texts for the few failures the
// tool can meet, and the routine that reports one and ends the tool.
#include "errors.h"

#include <unistd.h>
#include <cerrno>
#include <cstdlib>

const char* ErrorText(int16_t number) {
    switch (number) {
        case ErrFileNotFound: return "File not found";
        case ErrDeviceIo: return "Device I/O Error";
        case ErrDiskFull: return "Disk full";
        case ErrInputPastEnd: return "Input Past End";
        case ErrBadFileName: return "Bad file name";
        case ErrTooManyFiles: return "Too many files";
        case ErrPermissionDenied: return "Permission denied";
        case ErrPathFileAccess: return "Path/File access error";
        case ErrPathNotFound: return "Path not found";
        default: return "Undefined error";
    }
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
