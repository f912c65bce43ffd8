// End-to-end: a headless door's start-up failures and error reports reach
// standard error as one line each (the BBS's log), and never the caller's
// line when standard error is that line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/proc.h"
#include "tests/support/tempdir.h"
#include "tests/support/text.h"

namespace {

struct StartFailure {
    const char* name;
    std::string line1;    // configuration line 1
    std::string doorSys;  // written as DOOR.SYS
    std::string reported;  // the start of the line on standard error
};

void PrintTo(const StartFailure& c, std::ostream* os) { *os << c.name; }

std::string Config(const std::string& line1) {
    return line1 + "\r\nReel Test BBS\r\nSam\r\nSysop\r\nN\r\nY\r\nN\r\n7\r\nN\r\nY\r\n";
}

class HeadlessFailure : public testing::TestWithParam<StartFailure> {};

TEST_P(HeadlessFailure, OneLineOnStandardError) {
    const StartFailure& c = GetParam();
    TempDir dir;
    dir.Write("REEL.CFG", Config(c.line1));
    dir.Write("DOOR.SYS", c.doorSys);
    std::string errFile = dir.File("stderr.txt");
    int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Spawn s;
    s.argv = {REELHOUS_BIN, "--headless", "REEL.CFG"};
    s.cwd = dir.path;
    s.err = err;
    pid_t pid = Start(s);
    close(err);
    ASSERT_GT(pid, 0);
    int code = -1;
    ASSERT_TRUE(WaitEnd(pid, 20000, code));
    EXPECT_EQ(code, 0);
    std::string text = ReadFileBytes(errFile);
    EXPECT_EQ(text.rfind("reelhous: " + c.reported, 0), 0u) << text.substr(0, 300);
    EXPECT_EQ(Count(text, "\n"), 1u);
    EXPECT_LT(text.size(), 700u) << "cut short";
}

INSTANTIATE_TEST_SUITE_P(
    Report, HeadlessFailure,
    testing::Values(
        StartFailure{"UnknownDropFileName", "EXITINFO.BBS", "",
                     "Configuration error!  You must specify the path to one of the following: USER.SYS, "
                     "PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, DORINFOx.DEF, SFDOORS.DAT or CHAIN.TXT. (configuration "
                     "line 1: EXITINFO.BBS)"},
        StartFailure{"MegabyteLineOne", std::string(1 << 20, 'x'), "", "Configuration error!  You must specify"},
        StartFailure{"EmptyDoorSys", "DOOR.SYS", "", "Error reading DOOR.SYS"},
        StartFailure{"MissingDoorSys", "NODIR/DOOR.SYS", "", "Path not found (error 76 in line "}),
    [](const auto& info) { return std::string(info.param.name); });

// A BBS that runs the door on a pty hands it the pty as standard input,
// output and error: the report goes to the system log, not to the caller.
TEST(StdioFailure, NothingOnTheCallersPty) {
    TempDir dir;
    dir.Write("REEL.CFG", Config("EXITINFO.BBS"));
    Pty pty;
    ASSERT_TRUE(pty.Open(true));
    Spawn s;
    s.argv = {REELHOUS_BIN, "--stdio", "REEL.CFG"};
    s.cwd = dir.path;
    s.in = s.out = s.err = pty.slave;
    s.controllingTty = pty.slave;
    pid_t pid = Start(s);
    ASSERT_GT(pid, 0);
    pty.CloseSlave();
    std::string seen;
    ReadUntil(pty.master, seen, [](const std::string&) { return false; }, 6000);
    int code = -1;
    ASSERT_TRUE(WaitEnd(pid, 10000, code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(seen.find("reelhous"), std::string::npos) << testing::PrintToString(seen);
    EXPECT_EQ(seen.find("Configuration error"), std::string::npos) << testing::PrintToString(seen);
}

}  // namespace
