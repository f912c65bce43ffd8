// Which terminal a descriptor or a device is, so that start-up can tell the
// sysop's console from the caller's line (both may be terminals).
#pragma once
#include <cstdint>
#include <string>

// The device number of the terminal open on fd; -1 when fd is no terminal.
int64_t TerminalIdOfFd(int fd);
// The device number of the terminal device at path; the controlling
// terminal when path is empty or "/dev/tty"; -1 when there is none or the
// path is no character device.  The device is not opened.
int64_t TerminalIdOfPath(const std::string& path);
