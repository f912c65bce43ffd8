// Failure reports beside the local screen: the system log at once, standard
// error (when it is not the caller's line) as the process ends.  Devices are
// compared as the console rule compares them: by what they are, not by name.
#include "os/report.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "os/process.h"
#include "os/serial.h"
#include "term/cp437.h"

namespace {

struct Identity {
    dev_t dev, ino, rdev;
    bool chr;
};

std::vector<int> lineFds;
std::vector<std::string> lineDevices;
std::vector<std::string> reported;
bool enabled = true;
bool quiet = false;
bool toSystemLog = true;
bool logOpen = false;

bool IdentityOfFd(int fd, Identity& id) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return false;
    id = {st.st_dev, st.st_ino, st.st_rdev, S_ISCHR(st.st_mode)};
    return true;
}

bool Same(const Identity& a, const Identity& b) {
    if (a.chr && b.chr) return a.rdev == b.rdev;  // a terminal, however it was reached
    return a.dev == b.dev && a.ino == b.ino;
}

// One line: nothing in it can end the line early or reach a terminal as a
// control sequence.
// Long texts (a megabyte of configuration line) are cut short.
std::string OneLine(const std::string& text) {
    constexpr size_t kLongest = 480;
    std::string out;
    for (unsigned char c : text.substr(0, kLongest)) {
        if (c < 32 || c == 127)
            out += '?';
        else if (c < 128)
            out += static_cast<char>(c);
        else
            out += Cp437ToUtf8(c);
    }
    if (text.size() > kLongest) out += "...";
    return out;
}

}  // namespace

void ReportCallerLineFd(int fd) { lineFds.push_back(fd); }

void ReportCallerLineDevice(const std::string& path) { lineDevices.push_back(path); }

bool ReportStandardErrorAllowed() {
    if (quiet) return false;
    Identity err;
    if (!IdentityOfFd(2, err)) return false;
    Identity id;
    for (int fd : lineFds)
        if (IdentityOfFd(fd, id) && Same(err, id)) return false;
    if (IdentityOfFd(ComFd(), id) && Same(err, id)) return false;
    for (const std::string& path : lineDevices) {
        struct stat st;
        // stat, not open: opening a serial device would raise its modem lines.
        if (stat(path.c_str(), &st) == 0 &&
            Same(err, {st.st_dev, st.st_ino, st.st_rdev, S_ISCHR(st.st_mode) != 0}))
            return false;
    }
    return true;
}

namespace {

void Report(int priority, const std::string& text) {
    if (!enabled) return;
    std::string line = OneLine(text);
    reported.push_back(line);
    if (toSystemLog) {
        if (!logOpen) {
            openlog("reelhous", LOG_PID, LOG_USER);
            logOpen = true;
        }
        syslog(priority, "%s", line.c_str());
    }
    if (ReportStandardErrorAllowed()) AtProcessEndNote("reelhous: " + line + "\n");
}

}  // namespace

void ReportFailure(const std::string& text) { Report(LOG_ERR, text); }

void ReportWarning(const std::string& text) { Report(LOG_WARNING, text); }

void ReportEnabled(bool on) { enabled = on; }

void ReportQuiet(bool on) { quiet = on; }

void ReportToSystemLog(bool on) { toSystemLog = on; }

const std::vector<std::string>& ReportedFailures() { return reported; }

void ResetReportState() {
    lineFds.clear();
    lineDevices.clear();
    reported.clear();
    enabled = true;
    quiet = false;
    toSystemLog = false;
}
