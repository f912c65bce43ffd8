// End-to-end tests of REELHOUS: the built door started in a temporary door
// directory with a DOOR.SYS, its caller on a pty named by --com, on
// standard input and output (a socket pair, or a pty that is also the
// door's controlling terminal), or local; the ANSI probe, the caller
// hanging up, SIGHUP, the drop file written back, and --check.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/proc.h"
#include "tests/support/tempdir.h"
#include "tests/support/text.h"

using namespace std::string_literals;

namespace {

const std::string kProbe = "\x1b[6n";
const std::string kAnswer = "\x1b[24;80R";
const std::string kAnsiClear = "\x1b[1;37;40m\x1b[2J";
const std::string kPrompt = "Enter your selection";

// A door directory: REEL.CFG naming DOOR.SYS, and the 52-line DOOR.SYS of
// a caller on COM1: at 38400.  DOOR.SYS line 17 is written MM/DD/YY, which
// the door writes back as MM-DD-YY: proof of the write-back.
struct Door {
    TempDir dir;
    pid_t pid = -1;
    int exitCode = -1;
    std::string errFile;

    explicit Door(const std::string& doorSys = "") {
        dir.CopyFixture("e2e", "REEL.CFG");
        if (doorSys.empty())
            dir.CopyFixture("e2e", "DOOR.SYS");
        else
            dir.Write("DOOR.SYS", doorSys);
        errFile = dir.File("stderr.txt");
    }
    ~Door() {
        if (pid > 0 && !ended) KillChild(pid);
    }

    void Run(std::vector<std::string> options, int in = -1, int out = -1, int ctty = -1, int fd3 = -1) {
        Spawn s;
        s.argv.push_back(REELHOUS_BIN);
        for (auto& o : options) s.argv.push_back(o);
        s.argv.push_back("REEL.CFG");
        s.cwd = dir.path;
        s.in = in;
        s.out = out;
        s.controllingTty = ctty;
        s.fd3 = fd3;
        errFd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        s.err = errFd;
        pid = Start(s);
        close(errFd);
        ASSERT_GT(pid, 0);
    }
    bool WaitEnd(int ms) {
        if (ended) return true;
        ended = ::WaitEnd(pid, ms, exitCode);
        return ended;
    }
    std::vector<std::string> DropFileLines() const { return TextLines(dir.Read("DOOR.SYS")); }

    bool ended = false;
    int errFd = -1;
};

std::string FixtureDoorSys() { return FixtureBytes("e2e", "DOOR.SYS"); }

// The fixture with one line replaced (1-based).
std::string DoorSysWith(int lineNo, const std::string& text) {
    std::vector<std::string> lines = TextLines(FixtureDoorSys());
    lines[static_cast<size_t>(lineNo - 1)] = text;
    return JoinCrLf(lines);
}

// The write-back: 52 lines, the caller's values, the date in MM-DD-YY form.
void ExpectWrittenBack(const Door& door) {
    std::vector<std::string> lines = door.DropFileLines();
    ASSERT_EQ(lines.size(), 52u) << door.dir.Read("DOOR.SYS");
    EXPECT_EQ(lines[0], "COM1:");
    EXPECT_EQ(lines[9], "Eve Tester");
    EXPECT_EQ(lines[13], "hunter2pw");  // handed back to the BBS, and only there
    EXPECT_EQ(lines[16], "12-07-93");
    // 90 minutes left, 89 when the clock's minute turned during the call.
    EXPECT_TRUE(lines[18] == "90" || lines[18] == "89") << lines[18];
}

// After the caller's hang-up (or a hang-up signal): the door ends within
// kHangUpEndMs, with 0, and the drop file written back.
void ExpectEndedByTheHangUp(Door& door) {
    ASSERT_TRUE(door.WaitEnd(kHangUpEndMs)) << "still running " << kHangUpEndMs << " ms after the hang-up";
    EXPECT_EQ(door.exitCode, 0);
    ExpectWrittenBack(door);
}

// The caller's side of one call: the clear screen and the probe, then
// (when answer) the ANSI answer, then whatever the door sends next until its
// menu prompt shows or it ends.
struct CallerView {
    std::string beforeProbe, afterProbe;
};

CallerView TalkToDoor(int fd, bool answer) {
    CallerView v;
    std::string buf;
    EXPECT_TRUE(ReadUntil(
        fd, buf, [](const std::string& b) { return Has(b, kProbe); }, kPatienceMs))
        << "no ANSI probe; got: " << testing::PrintToString(buf);
    size_t at = buf.find(kProbe);
    if (at == std::string::npos) return v;
    v.beforeProbe = buf.substr(0, at);
    std::string rest = buf.substr(at + kProbe.size());
    if (answer) {
        EXPECT_TRUE(WriteAllTo(fd, kAnswer));
    }
    ReadUntil(
        fd, rest, [](const std::string& b) { return Has(b, kPrompt) && b.size() > 2 && Has(b, "? "); },
        kPatienceMs);
    v.afterProbe = rest;
    return v;
}

// What the caller sees of the clear screen before the probe: a form feed
// (the drop file does not say ANSI), and no escape sequence but the probe.
void ExpectClearThenProbe(const CallerView& v) { EXPECT_EQ(v.beforeProbe, "\x0c"); }

void ExpectAnsiAnswered(const CallerView& v) {
    // The door's next screen (if it has one before it ends) is drawn for an
    // ANSI terminal: the ANSI clear screen, no form feed.
    if (!v.afterProbe.empty()) {
        EXPECT_EQ(v.afterProbe.rfind(kAnsiClear, 0), 0u)
            << testing::PrintToString(v.afterProbe.substr(0, 40));
        EXPECT_FALSE(Has(v.afterProbe, "\x0c"));
    }
}

// A --com caller: the pty's slave is COM1, the test holds the master.
TEST(DoorCom, ProbeAnsweredThenHangUpWritesTheDropFileBack) {
    Door door;
    Pty pty;
    ASSERT_TRUE(pty.Open(false));
    door.Run({"--headless", "--com", "1=" + pty.slaveName});
    CallerView v = TalkToDoor(pty.master, true);
    ExpectClearThenProbe(v);
    ExpectAnsiAnswered(v);
    pty.CloseMaster();
    pty.CloseSlave();
    ASSERT_NO_FATAL_FAILURE(ExpectEndedByTheHangUp(door));
    EXPECT_EQ(door.dir.Read("LINTEL.ERR"), "");
}

TEST(DoorCom, UnansweredProbeLeavesAnsiOff) {
    Door door;
    Pty pty;
    ASSERT_TRUE(pty.Open(false));
    door.Run({"--headless", "--com=1=" + pty.slaveName});
    CallerView v = TalkToDoor(pty.master, false);
    ExpectClearThenProbe(v);
    if (!v.afterProbe.empty()) {
        // Without ANSI a clear screen is a form feed and nothing escapes.
        EXPECT_EQ(v.afterProbe[0], '\x0c');
        EXPECT_FALSE(Has(v.afterProbe, "\x1b"));
    }
    pty.CloseMaster();
    ASSERT_TRUE(door.WaitEnd(kHangUpEndMs));
    ExpectWrittenBack(door);
}

// A BBS hanging up its side: SIGHUP ends the door like a lost carrier,
// with the drop file written back.
TEST(DoorSignal, SighupEndsTheDoorLikeALostCarrier) {
    Door door;
    Pty pty;
    ASSERT_TRUE(pty.Open(false));
    door.Run({"--headless", "--com", "1=" + pty.slaveName});
    CallerView v = TalkToDoor(pty.master, true);
    if (door.WaitEnd(0)) GTEST_SKIP() << "the door ended by itself before it could be hung up";
    ASSERT_EQ(kill(door.pid, SIGHUP), 0);
    ASSERT_NO_FATAL_FAILURE(ExpectEndedByTheHangUp(door));
}

// --stdio over a socket pair, as a BBS that hands a native door its socket
// on standard input and output.
TEST(DoorStdio, SocketPairSameAsCom) {
    Door door;
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    door.Run({"--headless", "--stdio"}, sv[1], sv[1]);
    close(sv[1]);
    CallerView v = TalkToDoor(sv[0], true);
    ExpectClearThenProbe(v);
    ExpectAnsiAnswered(v);
    close(sv[0]);
    ASSERT_NO_FATAL_FAILURE(ExpectEndedByTheHangUp(door));
}

// --socket: a telnet connection handed over as a descriptor.  The driver
// offers its telnet options first; then the same clear screen and probe.
TEST(DoorSocket, TelnetSocketSameAsCom) {
    Door door;
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    door.Run({"--headless", "--socket", "3"}, -1, -1, -1, sv[1]);
    close(sv[1]);
    CallerView v = TalkToDoor(sv[0], true);
    // WILL ECHO, WILL SUPPRESS-GO-AHEAD, WILL BINARY, DO BINARY
    const std::string offer = "\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00"s;
    ASSERT_EQ(v.beforeProbe.rfind(offer, 0), 0u) << testing::PrintToString(v.beforeProbe);
    EXPECT_EQ(v.beforeProbe.substr(offer.size()), "\x0c");
    ExpectAnsiAnswered(v);
    close(sv[0]);
    ASSERT_NO_FATAL_FAILURE(ExpectEndedByTheHangUp(door));
}

// --stdio on a pty that is also the door's controlling terminal (as BBSes
// run native doors), with no --headless: the caller receives exactly what
// a --com caller receives, and nothing of the local console.
TEST(DoorStdio, ControllingPtyGetsWhatAComCallerGets) {
    std::string comBytes;
    {
        Door door;
        Pty pty;
        ASSERT_TRUE(pty.Open(false));
        door.Run({"--headless", "--com", "1=" + pty.slaveName});
        CallerView v = TalkToDoor(pty.master, true);
        comBytes = v.beforeProbe + kProbe + v.afterProbe;
        pty.CloseMaster();
        ASSERT_TRUE(door.WaitEnd(kHangUpEndMs));
    }
    Door door;
    Pty pty;
    ASSERT_TRUE(pty.Open(true));
    door.Run({"--stdio"}, pty.slave, pty.slave, pty.slave);
    pty.CloseSlave();
    CallerView v = TalkToDoor(pty.master, true);
    std::string stdioBytes = v.beforeProbe + kProbe + v.afterProbe;
    EXPECT_EQ(testing::PrintToString(stdioBytes), testing::PrintToString(comBytes));
    // The console renderer would send UTF-8 cells and its own SGR forms.
    EXPECT_FALSE(Has(stdioBytes, "\xe2\x96"));
    EXPECT_FALSE(Has(stdioBytes, "\x1b[?25"));
    pty.CloseMaster();  // the terminal hangs up: SIGHUP and end of input
    ASSERT_NO_FATAL_FAILURE(ExpectEndedByTheHangUp(door));
}

// --stdio on a pty while the door's controlling terminal is another one
// (a BBS that gives the door a pty of its own but not its session): that
// terminal is the BBS's, not the sysop's console, so nothing is painted on
// it and its settings stay; the caller still gets the door.
TEST(DoorStdio, PtyCallerLeavesTheControllingTerminalAlone) {
    Door door;
    Pty caller, bbs;
    ASSERT_TRUE(caller.Open(true));
    ASSERT_TRUE(bbs.Open(false));
    termios before{};
    tcgetattr(bbs.slave, &before);
    door.Run({"--stdio"}, caller.slave, caller.slave, bbs.slave);
    caller.CloseSlave();
    CallerView v = TalkToDoor(caller.master, true);
    ExpectClearThenProbe(v);
    ExpectAnsiAnswered(v);
    std::string painted = ReadFor(bbs.master, 300);
    EXPECT_TRUE(painted.empty()) << testing::PrintToString(painted.substr(0, 80));
    termios after{};
    tcgetattr(bbs.slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    caller.CloseMaster();
    ASSERT_NO_FATAL_FAILURE(ExpectEndedByTheHangUp(door));
}

// --console names a terminal of its own: the sysop's screen (the status bar
// among it) is painted there, and the caller still receives only the door.
TEST(DoorConsole, SeparateConsoleGetsTheScreenTheCallerDoesNot) {
    Door door;
    Pty caller, console;
    ASSERT_TRUE(caller.Open(false));
    ASSERT_TRUE(console.Open(false));
    door.Run({"--console", console.slaveName, "--com", "1=" + caller.slaveName});
    CallerView v = TalkToDoor(caller.master, true);
    ExpectClearThenProbe(v);
    ExpectAnsiAnswered(v);
    std::string painted;
    auto shown = [](const std::string& b) { return Has(b, "Eve Tester"); };
    ReadUntil(console.master, painted, shown, kPatienceMs);
    EXPECT_TRUE(Has(painted, "Eve Tester")) << testing::PrintToString(painted.substr(0, 200));
    EXPECT_FALSE(Has(v.beforeProbe + v.afterProbe, "Eve Tester"));
    caller.CloseMaster();
    ASSERT_TRUE(door.WaitEnd(kHangUpEndMs));
    ExpectWrittenBack(door);
}

// --console naming the very terminal that --stdio's caller is on: the door
// runs headless rather than paint the sysop's screen to the caller.
TEST(DoorConsole, ConsoleThatIsTheStdioCallerIsRefused) {
    Door door;
    Pty pty;
    ASSERT_TRUE(pty.Open(true));
    door.Run({"--stdio", "--console", pty.slaveName}, pty.slave, pty.slave);
    CallerView v = TalkToDoor(pty.master, true);
    ExpectClearThenProbe(v);
    ExpectAnsiAnswered(v);
    EXPECT_FALSE(Has(v.afterProbe, "Eve Tester"));
    EXPECT_FALSE(Has(v.afterProbe, "\xe2\x96"));
    pty.CloseMaster();
    pty.CloseSlave();
    ASSERT_TRUE(door.WaitEnd(kHangUpEndMs));
    ExpectWrittenBack(door);
}

// A local DOOR.SYS (speed LOCAL, though it names COM1:) never touches the
// line; a hang-up signal still ends the door with the drop file written
// back.
TEST(DoorLocal, NeverTouchesTheLine) {
    Door door(DoorSysWith(2, "LOCAL"));
    Pty pty;
    ASSERT_TRUE(pty.Open(false));
    termios before{};
    tcgetattr(pty.slave, &before);
    door.Run({"--headless", "--com", "1=" + pty.slaveName});
    std::string got = ReadFor(pty.master, 2500);
    EXPECT_EQ(got, "");
    termios after{};
    tcgetattr(pty.slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);  // never put in raw mode
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    if (!door.WaitEnd(0)) {
        ASSERT_EQ(kill(door.pid, SIGHUP), 0);
        ASSERT_TRUE(door.WaitEnd(kHangUpEndMs));
    }
    EXPECT_EQ(door.exitCode, 0);
    std::vector<std::string> lines = door.DropFileLines();
    ASSERT_EQ(lines.size(), 52u);
    EXPECT_EQ(lines[1], "LOCAL");
    EXPECT_EQ(lines[16], "12-07-93");
}

// With the caller's line on the command line the call is remote whatever
// the drop file says (hosts write local port texts for telnet callers):
// the same DOOR.SYS on --stdio gets the clear screen and the probe, and
// its port and speed lines go back as they came.
TEST(DoorStdio, ALineOptionMakesALocalDropFileRemote) {
    std::string doorSys = DoorSysWith(2, "LOCAL");
    std::vector<std::string> lines = TextLines(doorSys);
    lines[0] = "COM0:";
    std::string text;
    for (auto& l : lines) text += l + "\r\n";
    Door door(text);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    door.Run({"--headless", "--stdio"}, sv[1], sv[1]);
    close(sv[1]);
    CallerView v = TalkToDoor(sv[0], false);
    ExpectClearThenProbe(v);
    close(sv[0]);
    ASSERT_TRUE(door.WaitEnd(kHangUpEndMs));
    EXPECT_EQ(door.exitCode, 0);
    std::vector<std::string> back = door.DropFileLines();
    ASSERT_EQ(back.size(), 52u);
    EXPECT_EQ(back[0], "COM0:");
    EXPECT_EQ(back[1], "LOCAL");
    EXPECT_EQ(back[16], "12-07-93");
}

// --check: the record as the door understood it, the password hidden,
// nothing written, no line opened, exit 0.
TEST(DoorCheck, ListsTheCallerRecordAndTouchesNothing) {
    Door door;
    std::string dropBefore = door.dir.Read("DOOR.SYS");
    Pty pty;
    ASSERT_TRUE(pty.Open(false));
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    door.Run({"--check", "--com", "1=" + pty.slaveName}, -1, out[1]);
    close(out[1]);
    std::string listing;
    ReadUntil(
        out[0], listing, [](const std::string&) { return false; }, kPatienceMs);  // to its end
    close(out[0]);
    ASSERT_TRUE(door.WaitEnd(kPatienceMs));
    EXPECT_EQ(door.exitCode, 0);
    for (const char* line :
         {"UserName=Eve Tester\n", "Password=********\n", "ComPort=1\n", "BaudText=38400\n", "LocalMode=0\n",
          "TimeLeftAtStart=90\n", "LastDateOn=12-07-93\n", "SecurityLevel=70000\n", "DropFilePath=DOOR.SYS\n",
          "BbsName=Reel Test BBS\n", "SysopName=Sam Sysop\n", "DropFileKind=DoorSys\n",
          "ProductName=Reelhouse\n"})
        EXPECT_TRUE(Has(listing, line)) << line << " missing from\n" << listing;
    EXPECT_FALSE(Has(listing, "hunter2pw"));
    EXPECT_EQ(door.dir.Read("DOOR.SYS"), dropBefore);
    EXPECT_EQ(ReadFor(pty.master, 100), "");
    termios t{};
    tcgetattr(pty.slave, &t);
    EXPECT_NE(t.c_lflag & ICANON, 0u);
}

// --check on the door directory: a refusal ends with 250 after the report
// (on standard error, as no console is painted), with no listing and no
// LINTEL.ERR.
void ExpectCheckRefused(Door& door, const std::string& report, std::vector<std::string> options = {}) {
    options.insert(options.begin(), "--check");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    door.Run(options, -1, out[1]);
    close(out[1]);
    std::string listing = ReadFor(out[0], kPatienceMs);  // to its end
    close(out[0]);
    ASSERT_TRUE(door.WaitEnd(kPatienceMs));
    EXPECT_EQ(door.exitCode, 250);
    EXPECT_FALSE(Has(listing, "UserName="));
    struct stat st;
    EXPECT_NE(stat(door.dir.File("LINTEL.ERR").c_str(), &st), 0) << door.dir.Read("LINTEL.ERR");
    EXPECT_TRUE(Has(ReadFileBytes(door.errFile), report)) << ReadFileBytes(door.errFile);
}

// A drop-file failure under --check reports as start-up does (the error
// text, on standard error here) but ends with 250 and writes nothing: no
// LINTEL.ERR.
TEST(DoorCheck, ShortDropFileReportsAndEndsWith250) {
    std::string fixture = FixtureDoorSys();
    std::vector<std::string> lines = TextLines(fixture);
    std::string short51;
    for (size_t i = 0; i < 51; ++i) short51 += lines[i] + "\r\n";
    Door door(short51);
    ExpectCheckRefused(door, "Input Past End  Aborting");
}

// The door's own settings belong to the configuration too: a file that
// ends before line 10 is a refusal under --check, with nothing written.
TEST(DoorCheck, ConfigurationTooShortForTheSettingsEndsWith250) {
    Door door;
    door.dir.Write("REEL.CFG", "DOOR.SYS\r\nReel Test BBS\r\nSam\r\nSysop\r\nY\r\n");
    ExpectCheckRefused(door, "Input Past End  Aborting");
}

// A DOOR.SYS naming COM5: with --com 5=DEVICE a remote call on that device;
// without one a report naming the port, and the caller's line untouched.
TEST(DoorCom, PortFiveOnItsDeviceOrARefusalNamingIt) {
    {
        Door door(DoorSysWith(1, "COM5:"));
        Pty pty;
        ASSERT_TRUE(pty.Open(false));
        door.Run({"--headless", "--com", "5=" + pty.slaveName});
        CallerView v = TalkToDoor(pty.master, true);
        ExpectClearThenProbe(v);
        pty.CloseMaster();
        ASSERT_TRUE(door.WaitEnd(kHangUpEndMs));
        EXPECT_EQ(door.exitCode, 0);
        EXPECT_EQ(door.DropFileLines().at(0), "COM5:");
        EXPECT_EQ(door.DropFileLines().at(16), "12-07-93");
    }
    Door door(DoorSysWith(1, "COM5"));
    Pty pty;
    ASSERT_TRUE(pty.Open(false));
    ExpectCheckRefused(door, "COM5 has no device: run with --com 5=DEVICE", {"--com", "1=" + pty.slaveName});
    EXPECT_EQ(ReadFor(pty.master, 100), "");
}

struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* stdoutHas;
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class DoorOptionLine : public testing::TestWithParam<OptionCase> {};

TEST_P(DoorOptionLine, EndsAsUsual) {
    TempDir dir;
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    Spawn s;
    s.argv.push_back(REELHOUS_BIN);
    for (auto& a : GetParam().args) s.argv.push_back(a);
    s.cwd = dir.path;
    s.out = out[1];
    pid_t pid = Start(s);
    close(out[1]);
    std::string text = ReadFor(out[0], kPatienceMs);  // to its end
    close(out[0]);
    int code = -1;
    ASSERT_TRUE(WaitEnd(pid, kPatienceMs, code));
    EXPECT_EQ(code, GetParam().code);
    EXPECT_TRUE(Has(text, GetParam().stdoutHas)) << text;
}

INSTANTIATE_TEST_SUITE_P(Door, DoorOptionLine,
                         testing::Values(OptionCase{"Help", {"--help"}, 0, "--com N=DEVICE"},
                                         OptionCase{"Version", {"--version"}, 0, "4.2"},
                                         OptionCase{"Unknown", {"--frobnicate", "REEL.CFG"}, 1, ""},
                                         OptionCase{"ComWithoutDevice", {"--com", "1", "REEL.CFG"}, 1, ""},
                                         OptionCase{"NoSuchDir", {"--dir", "no/such/dir", "REEL.CFG"}, 1, ""},
                                         OptionCase{"NodeNotANumber", {"--node", "two", "REEL.CFG"}, 1, ""},
                                         OptionCase{"EmptyDropFile", {"--dropfile=", "REEL.CFG"}, 1, ""}),
                         [](const testing::TestParamInfo<OptionCase>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
