// End-to-end: a headless door's start-up failures and error reports reach
// standard error as one line each (the BBS's log), and never the caller's
// line when standard error is that line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "tests/support/proc.h"
#include "tests/support/tempdir.h"
#include "tests/support/text.h"

namespace {

struct StartFailure {
    const char* name;
    std::string line1;     // configuration line 1
    std::string doorSys;   // written as DOOR.SYS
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
    ASSERT_TRUE(WaitEnd(pid, kPatienceMs, code));
    EXPECT_EQ(code, 0);
    std::string text = ReadFileBytes(errFile);
    EXPECT_EQ(text.rfind("reelhous: " + c.reported, 0), 0u) << text.substr(0, 300);
    EXPECT_EQ(Count(text, "\n"), 1u);
    EXPECT_LT(text.size(), 700u) << "cut short";
}

INSTANTIATE_TEST_SUITE_P(
    Report, HeadlessFailure,
    testing::Values(
        StartFailure{
            "UnknownDropFileName", "EXITINFO.BBS", "",
            "Configuration error!  You must specify the path to one of the following: USER.SYS, "
            "PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, DORINFOx.DEF, SFDOORS.DAT, CHAIN.TXT or DOOR32.SYS. (the "
            "drop file named: EXITINFO.BBS)"},
        // Line one as long as the largest configuration file the door reads allows.
        StartFailure{"MegabyteLineOne", std::string((1 << 20) - 64, 'x'), "",
                     "Configuration error!  You must specify"},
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
    ReadUntil(
        pty.master, seen, [](const std::string&) { return false; }, 6000);
    int code = -1;
    ASSERT_TRUE(WaitEnd(pid, kPatienceMs, code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(seen.find("reelhous"), std::string::npos) << testing::PrintToString(seen);
    EXPECT_EQ(seen.find("Configuration error"), std::string::npos) << testing::PrintToString(seen);
}

// The system log: the door runs in a mount namespace whose /dev holds a
// /dev/log of the test's, a datagram socket it reads the door's lines from.
// Skipped where no namespace can be made (not root, no unshare).
const char kOwnDevLog[] =
    "t=$1; shift\n"
    "mkdir \"$t/olddev\" && mount --rbind /dev \"$t/olddev\" && mount -t tmpfs reeldev /dev || exit 90\n"
    "for n in null zero tty ptmx pts urandom random full; do ln -s \"$t/olddev/$n\" /dev/$n; done\n"
    "ln -s \"$t/log\" /dev/log\n"
    "exec \"$@\"\n";

TEST(SystemLog, OneLinePerReportAsUserErrorsUnderTheDoorsName) {
    if (geteuid() != 0 || std::system("unshare -m true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no mount namespace can be made here (needs root and unshare -m)";
    struct Case {
        std::string line1, doorSys, reported;
    };
    const Case cases[] = {
        {"EXITINFO.BBS", "", "Configuration error!  You must specify the path to one of the following: "},
        {"DOOR.SYS", "", "Error reading DOOR.SYS"},
        {"NODIR/DOOR.SYS", "", "Path not found (error 76 in line "},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.Write("REEL.CFG", Config(c.line1));
        dir.Write("DOOR.SYS", c.doorSys);
        int log = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(log, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string path = dir.File("log");
        ASSERT_LT(path.size(), sizeof addr.sun_path);
        path.copy(addr.sun_path, path.size());
        ASSERT_EQ(bind(log, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        Spawn s;
        s.argv = {"/usr/bin/unshare", "-m",         "/bin/sh",    "-c",      kOwnDevLog, "sh",
                  dir.path,           REELHOUS_BIN, "--headless", "REEL.CFG"};
        s.cwd = dir.path;
        pid_t pid = Start(s);
        ASSERT_GT(pid, 0);
        int code = -1;
        bool ended = WaitEnd(pid, kPatienceMs, code);
        if (!ended) KillChild(pid);
        ASSERT_TRUE(ended);
        EXPECT_EQ(code, 0) << c.line1;
        std::vector<std::string> got;
        pollfd p{log, POLLIN, 0};
        while (poll(&p, 1, 0) > 0) {
            char buf[4096];
            ssize_t n = recv(log, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.emplace_back(buf, static_cast<size_t>(n));
        }
        close(log);
        ASSERT_EQ(got.size(), 1u) << c.line1;
        // <11> is the user facility at error priority; the ident and pid follow the time.
        EXPECT_EQ(got[0].rfind("<11>", 0), 0u) << got[0];
        size_t ident = got[0].find(" reelhous[");
        ASSERT_NE(ident, std::string::npos) << got[0];
        size_t text = got[0].find("]: ", ident);
        ASSERT_NE(text, std::string::npos) << got[0];
        EXPECT_EQ(got[0].substr(text + 3, c.reported.size()), c.reported) << got[0];
    }
}

}  // namespace
