// REELCAT.CFG: the tool's four settings, read from the current directory.
#include "config.h"

#include "errors.h"
#include "findfirst.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace {

const char* const ConfigName = "REELCAT.CFG";

// The configuration text, read whole, and the reading position in it.
struct ConfigText {
    std::string Bytes;
    size_t At = 0;
};

// Steps over the end of the line at the reading position: CR, with an LF
// right after it skipped too, or an LF alone.
void SkipLineEnd(ConfigText& text) {
    if (text.At >= text.Bytes.size()) return;
    if (text.Bytes[text.At] == '\r') {
        ++text.At;
        if (text.At < text.Bytes.size() && text.Bytes[text.At] == '\n') ++text.At;
    } else if (text.Bytes[text.At] == '\n') {
        ++text.At;
    }
}

// The whole line at the reading position.
std::string ReadLine(ConfigText& text) {
    if (text.At >= text.Bytes.size()) Abort(ErrInputPastEnd, ConfigName);
    size_t end = text.Bytes.find_first_of("\r\n", text.At);
    if (end == std::string::npos) end = text.Bytes.size();
    std::string line = text.Bytes.substr(text.At, end - text.At);
    text.At = end;
    SkipLineEnd(text);
    return line;
}

// A field: leading blanks skipped, ended by a comma or the end of the line.
// Whatever follows the comma on that line is passed over.
std::string ReadField(ConfigText& text) {
    std::string line = ReadLine(text);
    size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) return {};
    return line.substr(start, line.find(',', start) - start);
}

}  // namespace

ReelcatConfig ReadConfig() {
    std::string name = ResolveCase(ConfigName);
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Abort(ErrorFromErrno(errno, false), ConfigName);
    ConfigText text;
    char buffer[4096];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) Abort(ErrorFromErrno(errno, false), ConfigName);
        if (got == 0) break;
        text.Bytes.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    // A DOS text file may end with Ctrl-Z; nothing after it is read.
    size_t eof = text.Bytes.find('\x1a');
    if (eof != std::string::npos) text.Bytes.resize(eof);

    ReelcatConfig config;
    config.ListFile = ReadLine(text);
    config.SearchDir = ReadField(text);
    config.FoundText = ReadLine(text);
    config.MissingText = ReadLine(text);
    return config;
}
