// The shared set-up of the unit tests.
#include "testenv.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "lintel/errors.h"
#include "lintel/events.h"
#include "lintel/input.h"
#include "lintel/output.h"
#include "lintel/record.h"
#include "lintel/shutdown.h"
#include "lintel/status.h"
#include "platform/console.h"
#include "platform/doserror.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "platform/serial.h"
#include "platform/wait.h"

void ResetDoorForTest(const ClockTime& start) {
    UseFakeClock(start);
    ResetCallerRecord();
    BuildFixedStrings();
    ResetEvents();
    ResetErrorState();
    ResetProcessState();
    CatchProcessEnd(true);
    ScreenReset();
    ConsoleHeadless();
    KeyQueue().clear();
    ComClose();
    LineUseFake();
    FakeLineReset();
    ComOpen(1, 0, 8, 0, 0, 2);  // a caller on the fake line (FakeLineOpenCount() is 1)
    CursorRow = 1;
    CursorCol = 1;
    NoColorCodes = 0;
    ErrorLocation = 0;
    LegendShown = 0;
    ResetInputState();
    ResetShutdownState();
    TakeHangup();  // no hang-up left over from an earlier test
}

TempDir::TempDir() {
    char tmpl[] = "/tmp/reeltest.XXXXXX";
    path = mkdtemp(tmpl);
    previous = std::filesystem::current_path();
    std::filesystem::current_path(path);
}

TempDir::~TempDir() {
    std::filesystem::current_path(previous);
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

void TempDir::Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(File(name), std::ios::binary) << bytes;
}

std::string TempDir::Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> TextLines(const std::string& bytes) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : bytes) {
        if (c == '\n') {
            out.push_back(cur);
            cur.clear();
        } else if (c != '\r') {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}
