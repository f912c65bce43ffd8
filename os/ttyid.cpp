// Terminal identity: a terminal is known by its device number, whether it
// is reached through a descriptor, a device path or /dev/tty.
#include "os/ttyid.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// The controlling terminal's device number: from a standard descriptor
// that is that terminal, else from the process's own status (Linux).
int64_t ControllingTerminalId() {
    int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;  // no controlling terminal
    close(fd);
    pid_t sid = getsid(0);
    for (int std = 0; std <= 2; ++std) {
        if (isatty(std) && tcgetsid(std) == sid) return TerminalIdOfFd(std);
    }
    FILE* f = std::fopen("/proc/self/stat", "re");
    if (f == nullptr) return -1;
    char buf[1024];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    // pid (comm) state ppid pgrp session tty_nr ...; comm may hold blanks.
    const char* p = std::strrchr(buf, ')');
    if (p == nullptr) return -1;
    char state;
    long ppid, pgrp, session, ttyNr;
    if (std::sscanf(p + 1, " %c %ld %ld %ld %ld", &state, &ppid, &pgrp, &session, &ttyNr) != 5) return -1;
    return ttyNr > 0 ? static_cast<int64_t>(ttyNr) : -1;
}

}  // namespace

int64_t TerminalIdOfFd(int fd) {
    struct stat st;
    if (fd < 0 || !isatty(fd) || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_rdev);
}

int64_t TerminalIdOfPath(const std::string& path) {
    if (path.empty() || path == "/dev/tty") return ControllingTerminalId();
    // stat, not open: opening a serial device would raise its modem lines.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_rdev);
}
