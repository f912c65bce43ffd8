// Door start-up: the command line and the console's choice, the command
// tail's IRQ suffix, InitDoor's steps and each of its failure endings, and
// the --check listing of the caller record.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <cctype>
#include <fstream>
#include <sstream>

#include "lintel/call.h"
#include "lintel/checklisting.h"
#include "lintel/commandline.h"
#include "lintel/dropread.h"
#include "lintel/dropwrite.h"
#include "lintel/errors.h"
#include "lintel/events.h"
#include "lintel/exitcode.h"
#include "lintel/input.h"
#include "lintel/output.h"
#include "lintel/record.h"
#include "lintel/shutdown.h"
#include "lintel/startup.h"
#include "lintel/status.h"
#include "os/clock.h"
#include "os/files.h"
#include "os/process.h"
#include "os/report.h"
#include "os/serial.h"
#include "os/wait.h"
#include "term/dos.h"
#include "term/doserror.h"
#include "term/screen.h"
#include "testenv.h"
#include "tests/support/doubles/fake_line.h"

namespace {

// Reads one file of the e2e fixture set. DoorSys edits a copy of the bytes it returns, so tests
// that want an altered drop file change lines in memory and write the result to their own
// directory.
std::string Fixture(const std::string& name) { return FixtureBytes("e2e", name); }

// The fixture DOOR.SYS (a caller on COM1: at 38400) with lines replaced.
std::string DoorSys(std::map<int, std::string> changes = {}) {
    // Keys count from 1, as the lines of a drop file are numbered, so {1, "COM7:"} replaces
    // lines[0]. Nothing checks the range: a key must name a line that the fixture has.
    std::vector<std::string> lines = TextLines(Fixture("DOOR.SYS"));
    for (auto& [n, text] : changes) lines[static_cast<size_t>(n - 1)] = text;
    return JoinCrLf(lines);
}

std::string Config(const std::string& line1, const std::string& bbs = "Reel Test BBS") {
    return line1 + "\r\n" + bbs + "\r\n  Sam \r\nSysop  \r\nN\r\nY\r\nN\r\n7\r\nN\r\nY\r\n";
}

// InitDoor as the program runs it: a run-time error that nothing else took
// goes to ErrorTrap.  The exit code when the process ended, -1 when the
// door is ready.
int StartDoor() {
    // Two levels are needed because ErrorTrap itself leaves by throwing DoorEnd. An exception
    // thrown inside a handler is not seen by the other handlers of the same try, so a DoorEnd
    // handler beside the DoorError one would miss it.
    try {
        try {
            InitDoor();
            if (Call.options.check) CheckEnd();  // as the program does after its settings
        } catch (const DoorError& e) {
            ErrorTrap(e.number, e.location);
        }
    } catch (const DoorEnd& p) {
        return p.code;
    }
    return -1;
}

// All 25 rows, one per line, for failure messages only. Checks use ScreenHas or ScreenRowText
// instead.
std::string ScreenText() {
    std::string out;
    for (int16_t r = 1; r <= 25; ++r) out += ScreenRowText(r) + "\n";
    return out;
}

// Looks at each row by itself, so a text that wraps at column 80 is not found.
// Door32HandleThatCannotServeIsRefused joins the rows for that reason.
bool ScreenHas(const std::string& text) {
    for (int16_t r = 1; r <= 25; ++r)
        if (ScreenRowText(r).find(text) != std::string::npos) return true;
    return false;
}

// Gives each start-up test its own directory, a closed fake line and known program names. Door()
// writes the two input files and sets the command tail, StartDoor() runs the start, and the test
// then looks at the record, the screen, the log and the fake line.
class StartupTest : public DoorTest {
   protected:
    // Being a member, the directory is entered before SetUp runs and lasts until after TearDown.
    // Relative names such as REEL.CFG, DOOR.SYS and LINTEL.ERR therefore all land in it.
    TempDir dir{TempDir::Enter};
    void SetUp() override {
        DoorTest::SetUp();
        FakeLineReset();  // a process starts with no line open
        Call.caller.ProductName = "Reelhouse";
        // The bytes AE and AF are the double angle quotes of code page 437.
        // CheckListingHidesThePasswordAndEscapesControlBytes checks how the listing turns them
        // into UTF-8.
        Call.caller.VersionText = " \xae\xae Ver 4.2 \xaf\xaf";
    }
    void TearDown() override {
        // A successful InitDoor leaves Call.config open, so it is closed here while the temporary
        // directory still exists.
        CloseAllTextFiles();
        // Undoes SetDosVersion(2, 11) of the old-DOS test; left in place, that version would make
        // later starts end at the version check.
        ResetDosVersion();
    }
    // The tail and the name on disk are separate so that a test can give a path in another case or
    // with an IRQ suffix. The drop file path is written in lower case with blanks round it; a
    // start that works shows it as "DOOR.SYS".
    void Door(const std::string& tail, const std::string& cfgName = "REEL.CFG",
              const std::string& doorSys = DoorSys()) {
        dir.Write(cfgName, Config("  door.sys  "));
        dir.Write("DOOR.SYS", doorSys);
        Call.options.commandTail = tail;
    }
    // Checks the open count as well as the bytes, so a line that was opened and closed again
    // without a byte sent still fails.
    void ExpectNothingToTheCaller() {
        EXPECT_EQ(FakeLineOpenCount(), 0);
        EXPECT_EQ(FakeLineSent(), "");
    }
};

// ---------------------------------------------------------------------------
// The command line

struct ParseCase {
    const char* name;
    // The first element is the program's name, as in argv; options start at index 1.
    std::vector<std::string> args;
    CommandLineAction action;
    std::string tail;
    // Port and device pairs in the order given on the command line.
    std::vector<std::pair<int16_t, std::string>> com;
    bool stdio, headless, check;
    // -1 when no --socket is given.
    int socketFd;
    std::string console;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failures, where it would otherwise dump the bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

// For rows whose reading ends in help, version or an error. The option fields are only fillers,
// since ReadsOptionsThenTheTail returns before comparing them.
ParseCase Ends(const char* name, std::vector<std::string> args, CommandLineAction action) {
    return ParseCase{name, std::move(args), action, "", {}, false, false, false, -1, ""};
}

class CommandLineParse : public testing::TestWithParam<ParseCase> {};

// Options are read up to the first word that is not one, or up to "--"; what follows is the
// command tail. So "--headless" before REEL.CFG sets the flag, while after it the same word stays
// in the tail and headless remains false.
TEST_P(CommandLineParse, ReadsOptionsThenTheTail) {
    const ParseCase& c = GetParam();
    ParsedCommandLine p = ParseDoorCommandLine(c.args);
    ASSERT_EQ(p.action, c.action) << p.error;
    // Only a command line that is to be run has options worth comparing.
    if (c.action != CommandLineAction::Run) return;
    EXPECT_EQ(p.options.commandTail, c.tail);
    EXPECT_EQ(p.comDevices, c.com);
    EXPECT_EQ(p.options.stdio, c.stdio);
    EXPECT_EQ(p.options.headless, c.headless);
    EXPECT_EQ(p.options.check, c.check);
    EXPECT_EQ(p.options.socketFd, c.socketFd);
    EXPECT_EQ(p.options.console, c.console);
}

using A = CommandLineAction;
// The --com rows cover both spellings. In "--com=2=/dev/ttyUSB0" the first "=" ends the option's
// name and the second parts the port from the device, giving {2, "/dev/ttyUSB0"}.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, CommandLineParse,
    testing::Values(ParseCase{"TailOnly",
                              {"reelhous", "C:\\DOORS\\REEL.CFG/3"},
                              A::Run,
                              "C:\\DOORS\\REEL.CFG/3",
                              {},
                              false,
                              false,
                              false,
                              -1,
                              ""},
                    ParseCase{"ComDevices",
                              {"reelhous", "--com", "1=/dev/pts/3", "--com=2=/dev/ttyUSB0", "--headless",
                               "REEL.CFG"},
                              A::Run,
                              "REEL.CFG",
                              {{1, "/dev/pts/3"}, {2, "/dev/ttyUSB0"}},
                              false,
                              true,
                              false,
                              -1,
                              ""},
                    ParseCase{"StdioConsole",
                              {"reelhous", "--stdio", "--console", "/dev/tty2", "REEL.CFG"},
                              A::Run,
                              "REEL.CFG",
                              {},
                              true,
                              false,
                              false,
                              -1,
                              "/dev/tty2"},
                    ParseCase{"Socket",
                              {"reelhous", "--socket=5", "--check", "REEL.CFG"},
                              A::Run,
                              "REEL.CFG",
                              {},
                              false,
                              false,
                              true,
                              5,
                              ""},
                    // Words of the tail are joined as DOS passed them; an option after
                    // the first word belongs to the tail.
                    ParseCase{"TailWords",
                              {"reelhous", "C:\\DOORS\\REEL.CFG", "/3", "--headless"},
                              A::Run,
                              "C:\\DOORS\\REEL.CFG /3 --headless",
                              {},
                              false,
                              false,
                              false,
                              -1,
                              ""},
                    ParseCase{"DoubleDash",
                              {"reelhous", "--", "--odd.cfg"},
                              A::Run,
                              "--odd.cfg",
                              {},
                              false,
                              false,
                              false,
                              -1,
                              ""},
                    ParseCase{"NoTail", {"reelhous"}, A::Run, "", {}, false, false, false, -1, ""},
                    Ends("Help", {"reelhous", "--stdio", "--help", "REEL.CFG"}, A::Help),
                    Ends("Version", {"reelhous", "--version"}, A::Version),
                    Ends("Unknown", {"reelhous", "--frobnicate", "REEL.CFG"}, A::Error),
                    Ends("ComNoDevice", {"reelhous", "--com", "1", "REEL.CFG"}, A::Error),
                    Ends("ComPortZero", {"reelhous", "--com", "0=/dev/x", "REEL.CFG"}, A::Error),
                    Ends("ComPortWord", {"reelhous", "--com", "one=/dev/x", "REEL.CFG"}, A::Error),
                    Ends("ComMissing", {"reelhous", "--com"}, A::Error),
                    Ends("SocketNegative", {"reelhous", "--socket", "-1", "REEL.CFG"}, A::Error),
                    Ends("SocketWord", {"reelhous", "--socket", "x", "REEL.CFG"}, A::Error),
                    Ends("StdioAndSocket", {"reelhous", "--stdio", "--socket", "3", "REEL.CFG"}, A::Error),
                    Ends("ConsoleMissing", {"reelhous", "--console"}, A::Error),
                    Ends("FlagWithValue", {"reelhous", "--headless=yes", "REEL.CFG"}, A::Error)),
    [](const testing::TestParamInfo<ParseCase>& i) { return std::string(i.param.name); });

struct ConsoleCase {
    const char* name;
    // A terminal's device number, or -1 when there is no console. The in, out and com fields hold
    // numbers of the same kind, so equality means the same terminal.
    int64_t console;
    bool named;  // --console given
    bool stdio;
    // Device numbers of standard input and output, -1 for one that is not a terminal. They count
    // only when stdio is true.
    int64_t in, out;
    std::vector<int64_t> com;
    bool callerLine;
};

void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.name; }

class CommandLineConsole : public testing::TestWithParam<ConsoleCase> {};

// A console is refused when it is one of the com devices or, with --stdio, the terminal on input
// or output. With --stdio on a terminal, another console is refused too unless it was named:
// 0x8804 against 0x8803 gives true unnamed and false named. Without --stdio, input and output do
// not matter, as ComElsewhere shows.
TEST_P(CommandLineConsole, NeverTheCallersLine) {
    const ConsoleCase& c = GetParam();
    EXPECT_EQ(ConsoleIsCallerLine(c.console, c.named, c.stdio, c.in, c.out, c.com), c.callerLine);
}

// NoConsole puts -1 in the com list as well, so a plain search for equal numbers would wrongly
// report a match: "none" must not count as the same device as "none".
INSTANTIATE_TEST_SUITE_P(
    CommandLine, CommandLineConsole,
    testing::Values(ConsoleCase{"StdioOnTheConsolePty", 0x8803, false, true, 0x8803, 0x8803, {}, true},
                    ConsoleCase{"StdioOutputOnly", 0x8803, false, true, -1, 0x8803, {}, true},
                    ConsoleCase{"NamedConsoleIsTheStdioPty", 0x8803, true, true, 0x8803, -1, {}, true},
                    // The controlling terminal is not the caller's pty, but
                    // it is the BBS's own: no console unless one is named.
                    ConsoleCase{
                        "StdioPtyOtherControllingTerminal", 0x8804, false, true, 0x8803, 0x8803, {}, true},
                    ConsoleCase{"StdioNamedOtherTerminal", 0x8804, true, true, 0x8803, 0x8803, {}, false},
                    ConsoleCase{"StdioPipes", 0x8803, false, true, -1, -1, {}, false},
                    ConsoleCase{"ComIsTheConsole", 0x8803, false, false, 0x8803, 0x8803, {0x8803}, true},
                    ConsoleCase{"ComIsTheNamedConsole", 0x8803, true, false, -1, -1, {0x8803}, true},
                    ConsoleCase{"ComElsewhere", 0x8803, false, false, 0x8803, 0x8803, {0x400}, false},
                    ConsoleCase{"NoConsole", -1, false, true, -1, -1, {-1}, false}),
    [](const testing::TestParamInfo<ConsoleCase>& i) { return std::string(i.param.name); });

struct TailCase {
    const char* name;
    std::string tail;
    std::string path;
    int16_t irq;
};

void PrintTo(const TailCase& c, std::ostream* os) { *os << c.name; }

class StartupTail : public testing::TestWithParam<TailCase> {};

// After outer blanks are dropped, a final "/" with at most one character behind it is cut off, and
// a digit there is the IRQ. "   REEL.CFG   /7  " gives "REEL.CFG" and 7; "/x" is cut too but gives
// 0. The suffix stays part of the path when what stands before it is a directory, as in "/tmp/C".
TEST_P(StartupTail, IrqSuffixAtTheEnd) {
    // Neither this value nor the -5 below is expected by a row, so an output that SplitCommandTail
    // leaves unset shows up as a failure, even for an empty tail.
    std::string path = "unchanged";
    int16_t irq = -5;
    SplitCommandTail(GetParam().tail, path, irq);
    EXPECT_EQ(path, GetParam().path);
    EXPECT_EQ(irq, GetParam().irq);
}

INSTANTIATE_TEST_SUITE_P(
    Startup, StartupTail,
    testing::Values(TailCase{"Irq3", "C:\\DOORS\\REEL.CFG/3", "C:\\DOORS\\REEL.CFG", 3},
                    TailCase{"NotADigit", "C:\\DOORS\\REEL.CFG/x", "C:\\DOORS\\REEL.CFG", 0},
                    TailCase{"SlashAlone", "C:\\DOORS\\REEL.CFG/", "C:\\DOORS\\REEL.CFG", 0},
                    TailCase{"NoSuffix", "C:\\DOORS\\REEL.CFG", "C:\\DOORS\\REEL.CFG", 0},
                    TailCase{"Blanks", "   REEL.CFG   /7  ", "REEL.CFG", 7},
                    TailCase{"PosixPath", "/etc/reel/REEL.CFG", "/etc/reel/REEL.CFG", 0},
                    TailCase{"PosixPathIrq", "/etc/reel/REEL.CFG/5", "/etc/reel/REEL.CFG", 5},
                    TailCase{"BlanksOnly", "     ", "", 0}, TailCase{"IrqOnly", "/4", "", 4},
                    // A "/" suffix after a directory is part of a path.
                    TailCase{"DotSlashLetter", "./C", "./C", 0},
                    TailCase{"DotDotSlashLetter", "../x", "../x", 0},
                    TailCase{"DirectorySlashLetter", "/tmp/C", "/tmp/C", 0},
                    TailCase{"TrailingSlashes", "dir//5", "dir//5", 0}, TailCase{"Empty", "", "", 0}),
    [](const testing::TestParamInfo<TailCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// InitDoor

TEST_F(StartupTest, InitDoorReadyForTheCaller) {
    // A leftover value, so that the zero checked below must come from InitDoor.
    Call.caller.TimeAdjust = 7;
    Door("C:\\DOORS\\REEL.CFG/3", "C:\\DOORS\\REEL.CFG");
    ASSERT_EQ(StartDoor(), -1);

    EXPECT_EQ(Call.caller.ComIrq, 3);
    EXPECT_EQ(Call.caller.TimeAdjust, 0);
    // The test clock stands at 14:03:07. The start is kept in minutes, 14 * 60 + 3 = 843, and the
    // inactivity mark in seconds, 50587, both counted from midnight.
    EXPECT_EQ(Call.caller.DoorStartMinute, 14 * 60 + 3);
    EXPECT_NEAR(Call.caller.InactivityStart, 14 * 3600 + 3 * 60 + 7, 0.01);
    EXPECT_EQ(Call.caller.DropFilePath, "DOOR.SYS");  // trimmed and upper-cased
    EXPECT_EQ(Call.caller.BbsName, "Reel Test BBS");
    EXPECT_EQ(Call.caller.SysopFirstName, "Sam");
    EXPECT_EQ(Call.caller.SysopLastName, "Sysop");
    EXPECT_EQ(Call.caller.SysopName, "Sam Sysop");
    EXPECT_EQ(Call.caller.DropFileKind, DropKind::DoorSys);
    EXPECT_FALSE(Call.caller.LocalMode);
    // Sets bright white on black before clearing, because terminals commonly fill the cleared
    // screen with the current colours.
    EXPECT_EQ(AnsiClearScreen, "\x1b[1;37;40m\x1b[2J");

    // The configuration file stays open after line 4 for the door's own lines.
    std::string line5;
    // Fatal, because the read that follows needs an open file.
    ASSERT_TRUE(TextIsOpen(Call.config));
    ASSERT_TRUE(TextReadLine(Call.config, line5));
    EXPECT_EQ(line5, "N");

    // Keys, timer and carrier watch enabled; the line open; both screens clear.
    for (EventId ev :
         {EvF3, EvF4, EvF5, EvF7, EvF8, EvF9, EvF10, EvAltX1, EvAltX4, EvAltN1, EvAltN4, EvTimer, EvCarrier})
        EXPECT_TRUE(EventEnabled(ev)) << ev;
    // The time check falls due 30 seconds after start-up. Exact equality relies on the test's
    // clock standing still between InitDoor and this line.
    EXPECT_EQ(TimerDeadline(), MonoMillis() + 30000);
    EXPECT_EQ(FakeLineOpenCount(), 1);
    EXPECT_TRUE(ComIsOpen());
    EXPECT_EQ(FakeLineSent(), "\x0c");  // a clear screen for a caller not (yet) known to have ANSI
    EXPECT_EQ(Output.CursorRow, 1);
    EXPECT_EQ(Output.CursorCol, 1);
}

struct HotKeyCase {
    // The shift byte uses the PC BIOS flags: 8 is Alt, 32 Num Lock and 64 Caps Lock.
    unsigned char scan, shift;
    bool hot;
    EventId ev;
};

// A hot key matches the exact shift byte, so Alt-X needs one definition for each mix of locks: 8
// alone, 8 + 32 = 40, 8 + 64 = 72 and 8 + 32 + 64 = 104. Each has its own event. Scan code 45 with
// shift 4, which is Ctrl, must not match, nor must F1, F2 and F6 (59, 60 and 64).
TEST_F(StartupTest, InitDoorDefinesAltXAndAltNForEveryLockState) {
    Door("REEL.CFG");
    ASSERT_EQ(StartDoor(), -1);
    const HotKeyCase cases[] = {
        {45, 8, true, EvAltX1}, {45, 40, true, EvAltX2}, {45, 72, true, EvAltX3}, {45, 104, true, EvAltX4},
        {49, 8, true, EvAltN1}, {49, 40, true, EvAltN2}, {49, 72, true, EvAltN3}, {49, 104, true, EvAltN4},
        {61, 0, true, EvF3},    {68, 0, true, EvF10},    {59, 0, false, EvF3},    {60, 0, false, EvF3},
        {64, 0, false, EvF3},   {45, 4, false, EvAltX1},
    };
    for (const HotKeyCase& c : cases) {
        // EvCount stands for "not set". For rows that are not hot keys only the return value is
        // checked.
        EventId ev = EvCount;
        EXPECT_EQ(HotKeyEvent(PcKey{0, c.scan, c.shift}, ev), c.hot) << int(c.scan) << "/" << int(c.shift);
        if (c.hot) {
            EXPECT_EQ(ev, c.ev) << int(c.scan) << "/" << int(c.shift);
        }
    }
}

TEST_F(StartupTest, InitDoorFindsAPosixPathWithItsIrq) {
    // An absolute path ends in "/5" just as "/tmp/C" ends in "/C". Here the part before the last
    // slash is a file and not a directory, so the 5 is taken as the IRQ.
    Door(dir.path + "/REEL.CFG/5");
    ASSERT_EQ(StartDoor(), -1);
    EXPECT_EQ(Call.caller.ComIrq, 5);
    EXPECT_EQ(Call.caller.DropFileKind, DropKind::DoorSys);
}

// The "/x" must be cut from the path although it gives no IRQ, or the configuration file would not
// be found. An IRQ of 0 does not stop the start: the line is still opened once.
TEST_F(StartupTest, InitDoorIrqNotADigitIsZero) {
    Door("c:\\doors\\reel.cfg/x", "C:\\DOORS\\REEL.CFG");  // the name matched without regard to case
    ASSERT_EQ(StartDoor(), -1);
    EXPECT_EQ(Call.caller.ComIrq, 0);
    EXPECT_EQ(FakeLineOpenCount(), 1);
}

// The parameter is the whole command tail.
class StartupNoConfig : public StartupTest, public testing::WithParamInterface<const char*> {};

// Each tail leaves an empty path once split: "  /3" gives "" with IRQ 3, and "/x  " gives "" with
// 0. A suffix alone therefore counts as no configuration file, and the door ends with its own
// screen and exit code 0, not through the error log.
TEST_P(StartupNoConfig, ErrorScreenAndExitZero) {
    Door(GetParam());
    KeyPushText("x");  // a key cuts the 5-second wait short
    EXPECT_EQ(StartDoor(), 0);
    // The 41 characters stand in columns 20 to 60 of the 80; substr counts from 0, hence 19.
    EXPECT_EQ(ScreenRowText(20).substr(19, 41), "No Configuration file has been specified!");
    // "ERROR!" in block letters from row 8, column 20, light red on black.
    int blocks = 0;
    // Goes over the whole screen, not just the area of the letters, so that a block drawn outside
    // rows 8 to 15 is caught. Character 219 is the full block of code page 437.
    for (int16_t r = 1; r <= 25; ++r)
        for (int16_t c = 1; c <= 80; ++c)
            if (static_cast<unsigned char>(ScreenRowText(r)[static_cast<size_t>(c - 1)]) == 219) {
                EXPECT_TRUE(r >= 8 && r <= 15 && c >= 20) << r << "," << c;
                EXPECT_EQ(ScreenAttrAt(r, c), MakeAttribute(12, 0));
                ++blocks;
            }
    // Without this the loop would also pass on a screen with no blocks at all.
    EXPECT_GT(blocks, 40);
    EXPECT_EQ(Screen.beeps, 1);
    // The failure goes out exactly once, as the same text the screen shows.
    EXPECT_EQ(ReportedFailures(), std::vector<std::string>{"No Configuration file has been specified!"});
    EXPECT_FALSE(TextIsOpen(Call.config));
    EXPECT_EQ(dir.Read("LINTEL.ERR"), "");
    ExpectNothingToTheCaller();
}

// Nothing, blanks only, and two suffixes with no path in front of them.
INSTANTIATE_TEST_SUITE_P(Startup, StartupNoConfig, testing::Values("", "    ", "  /3", "/x  "));

// No PCBOARD.SYS exists, so the start fails in that file's reader with error 53. The failure is
// what shows that the lower-case name was recognised: location 50 belongs to that reader, while a
// configuration error logs location 10.
TEST_F(StartupTest, InitDoorUpperCasesALowerCasePcboardSysPath) {
    dir.Write("REEL.CFG", Config("c:\\pcb\\pcboard.sys"));
    Call.options.commandTail = "REEL.CFG";
    EXPECT_EQ(StartDoor(), 0);
    EXPECT_EQ(Call.caller.DropFilePath, "C:\\PCB\\PCBOARD.SYS");
    // The PCBOARD.SYS reader was at work: its location number is logged.
    EXPECT_NE(dir.Read("LINTEL.ERR").find("Lintel: ERROR #  53  in Line 50  ON 12-20-1994"),
              std::string::npos)
        << dir.Read("LINTEL.ERR");
    ExpectNothingToTheCaller();
}

// A path that names none of the known drop files ends the door with a list of those it takes. It
// is a message and not a run-time error, so LINTEL.ERR stays empty.
TEST_F(StartupTest, InitDoorUnknownDropFileGivesTheConfigurationError) {
    dir.Write("REEL.CFG", Config("C:\\BBS\\EXITINFO.BBS"));
    Call.options.commandTail = "REEL.CFG";
    KeyPushText("x");  // not a wait a key cuts short
    int64_t before = MonoMillis();
    EXPECT_EQ(StartDoor(), 0);
    // The whole two-second delay passes in spite of the key pushed above, unlike the wait on the
    // screen for a missing configuration file.
    EXPECT_EQ(MonoMillis() - before, DelayMillis(2));
    EXPECT_TRUE(ScreenHas("Configuration error!  You must specify the path to one of the following:"));
    EXPECT_TRUE(ScreenHas("USER.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS,"));
    EXPECT_TRUE(ScreenHas("DORINFOx.DEF, SFDOORS.DAT, CHAIN.TXT or DOOR32.SYS."));
    EXPECT_EQ(Screen.beeps, 1);
    // One line for the BBS's log, naming what was given.
    EXPECT_EQ(
        ReportedFailures(),
        std::vector<std::string>{"Configuration error!  You must specify the path to one of the following: "
                                 "USER.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, DORINFOx.DEF, SFDOORS.DAT, "
                                 "CHAIN.TXT or DOOR32.SYS. (the drop file named: C:\\BBS\\EXITINFO.BBS)"});
    // rfind from position 0 that returns 0 means "starts with". The note for the process's end
    // carries the program's name in front.
    EXPECT_EQ(ProcessEndNotes().rfind("reelhous: Configuration error!  You must", 0), 0u);
    EXPECT_EQ(dir.Read("LINTEL.ERR"), "");
    ExpectNothingToTheCaller();
}

struct BadConfigCase {
    const char* name;
    const char* content;  // nullptr: no file; "DIR": a directory
    // The run-time error number expected in the log and, through ErrorTexts, on the screen.
    int number;
};

void PrintTo(const BadConfigCase& c, std::ostream* os) { *os << c.name; }

class StartupBadConfig : public StartupTest, public testing::WithParamInterface<BadConfigCase> {};

TEST_P(StartupBadConfig, ErrorAtLocation10AndNothingToTheCaller) {
    const BadConfigCase& c = GetParam();
    // A good drop file is present, so the error can only come from the configuration file.
    dir.Write("DOOR.SYS", DoorSys());
    // The null test must come first, since building a std::string from a null pointer is
    // undefined.
    if (c.content != nullptr && std::string(c.content) == "DIR")
        mkdir(dir.File("REEL.CFG").c_str(), 0755);
    else if (c.content != nullptr)
        dir.Write("REEL.CFG", c.content);
    Call.options.commandTail = "REEL.CFG";
    EXPECT_EQ(StartDoor(), 0);
    std::string log = dir.Read("LINTEL.ERR");
    char want[64];
    std::snprintf(want, sizeof want, "Lintel: ERROR #  %d  in Line 10  ON ", c.number);
    // Only the start is compared, because the date follows "ON ".
    EXPECT_EQ(log.rfind(want, 0), 0u) << log;
    // The error is logged once, not again by the shutdown that follows it.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    EXPECT_TRUE(ScreenHas(std::string(ErrorTexts(static_cast<int16_t>(c.number))) + "  Aborting......."));
    // The start stopped before the drop file was read.
    EXPECT_EQ(Call.caller.DropFileKind, DropKind::None);
    ExpectNothingToTheCaller();
}

INSTANTIATE_TEST_SUITE_P(Startup, StartupBadConfig,
                         testing::Values(BadConfigCase{"Missing", nullptr, 53},
                                         BadConfigCase{"ThreeLines", "DOOR.SYS\r\nBBS\r\nSam\r\n", 62},
                                         BadConfigCase{"Empty", "", 62},
                                         BadConfigCase{"Directory", "DIR", 75}),
                         [](const testing::TestParamInfo<BadConfigCase>& i) {
                             return std::string(i.param.name);
                         });

struct LocalCase {
    const char* name;
    // The line of DOOR.SYS to replace, counted from 1 as DoorSys takes it.
    int line;
    const char* text;
};

void PrintTo(const LocalCase& c, std::ostream* os) { *os << c.name; }

class StartupLocal : public StartupTest, public testing::WithParamInterface<LocalCase> {};

// Speed LOCAL never touches the line, even with a port named; a hang-up
// signal still ends the door through ExitDoor, with the drop file written
// back.  (A line option makes such a call remote: LineOption below.)
TEST_P(StartupLocal, NeverTouchesTheLine) {
    Door("REEL.CFG", "REEL.CFG", DoorSys({{GetParam().line, GetParam().text}}));
    ASSERT_EQ(StartDoor(), -1);
    EXPECT_TRUE(Call.caller.LocalMode);
    // Compares addresses: the line in use is still the fake one, so its counts do show whether
    // anything was opened.
    EXPECT_EQ(&LineBackendInUse(), &FakeLine());
    // A local call has no carrier to lose, so that watch stays off while the time check still
    // runs.
    EXPECT_FALSE(EventEnabled(EvCarrier));
    EXPECT_TRUE(EventEnabled(EvTimer));
    ExpectNothingToTheCaller();

    // The hang-up is only noted here; CheckPoint acts on it by throwing DoorEnd.
    RaiseHangup();
    try {
        CheckPoint();
        FAIL() << "a hang-up did not end the door";
    } catch (const DoorEnd& p) {
        EXPECT_EQ(p.code, 0);
    }
    ExpectNothingToTheCaller();
    // A line that was not opened must not be closed by the shutdown either.
    EXPECT_EQ(FakeLineCloseCount(), 0);
    std::vector<std::string> lines = TextLines(dir.Read("DOOR.SYS"));
    ASSERT_EQ(lines.size(), 52u);
    EXPECT_EQ(lines[16], "12-07-93");  // written back (read as 12/07/93)
}

INSTANTIATE_TEST_SUITE_P(Startup, StartupLocal,
                         testing::Values(LocalCase{"SpeedLocalWithCom1", 2, "LOCAL"},
                                         LocalCase{"NoPortNamed", 1, "COM0:"}),
                         [](const testing::TestParamInfo<LocalCase>& i) {
                             return std::string(i.param.name);
                         });

// The version check fails before a drop file is read, yet the door ends through the normal
// shutdown. That shutdown then has no drop file to write, says so on the screen, and leaves
// DOOR.SYS as it was.
TEST_F(StartupTest, InitDoorOldDosEndsThroughExitDoor) {
    Door("REEL.CFG");
    SetDosVersion(2, 11);
    EXPECT_EQ(StartDoor(), 0);
    EXPECT_TRUE(ScreenHas("This program requires the use of DOS 3.x and above!!"));
    EXPECT_TRUE(ScreenHas("Error writing "));  // no drop file was read
    EXPECT_EQ(Screen.beeps, 3);
    // Tells this ending from one that leaves without running the shutdown.
    EXPECT_TRUE(ShutdownBegun());
    EXPECT_FALSE(TextIsOpen(Call.config));
    EXPECT_EQ(dir.Read("DOOR.SYS"), DoorSys());  // untouched
    ExpectNothingToTheCaller();
}

// Hot keys already waiting when the door starts are taken from the queue without running their
// handlers, while ordinary keys stay. Of F3, Alt-X and "1", only "1" is left.
TEST_F(StartupTest, InitDoorHotKeyPressedDuringStartIsNotActedOn) {
    Door("REEL.CFG");
    Call.caller.PrinterOn = 0;
    KeyPush(PcKey{0, 61, 0});  // F3
    KeyPush(PcKey{0, 45, 8});  // Alt-X
    KeyPushText("1");          // an ordinary key stays for line input
    ASSERT_EQ(StartDoor(), -1);
    // Gives an event noted during the start its chance to run, so the checks below would catch one
    // that was merely delayed.
    CheckPoint();
    EXPECT_EQ(Call.caller.PrinterOn, 0);
    EXPECT_EQ(Call.status.LegendShown, 0);
    ASSERT_EQ(KeyQueue().size(), 1u);
    EXPECT_EQ(KeyQueue().front().ascii, '1');
}

TEST_F(StartupTest, InitDoorHotKeysActOnceStarted) {
    // F3 reaches its handler: bound with the sysop keys, enabled with the
    // time check.
    Door("REEL.CFG");
    ASSERT_EQ(StartDoor(), -1);
    EXPECT_TRUE(EventEnabled(EvF3));
    // Compared through ToggleFlag below, so the test holds whichever state the flag starts in.
    int16_t printer = Call.caller.PrinterOn;
    KeyPush(PcKey{0, 61, 0});
    CheckPoint();
    EXPECT_EQ(Call.caller.PrinterOn, ToggleFlag(printer));
}

// ---------------------------------------------------------------------------
// --check

// The field names of the caller record, as record.h declares them: each
// declaration's names, comments, template arguments and initialisers left out.
std::vector<std::string> RecordFieldNames() {
    // Reads the header's source, because C++ gives no list of a struct's members at run time. A
    // field added to the record but not to the listing then fails
    // CheckListingNamesEveryFieldOnceInOrder.
    std::ifstream in(std::string(SOURCE_DIR) + "/lintel/record.h");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string src = ss.str();
    size_t a = src.find("struct CallerRecord {");
    // The struct's end is a closing brace at the start of a line; indented braces inside it do not
    // match.
    size_t b = src.find("\n};", a);
    std::string body;
    // Depth inside angle brackets. Text there is dropped, so that the comma of a two-argument
    // template is not taken for one that parts two names.
    int depth = 0;
    for (size_t i = src.find('{', a) + 1; i < b; ++i) {
        if (src.compare(i, 2, "//") == 0) {
            // Moves to the line's end, and the loop's own step then passes it. Without this, a
            // comma or semicolon in a comment would be read as part of a declaration.
            i = src.find('\n', i);
            continue;
        }
        char c = src[i];
        if (c == '<')
            ++depth;
        else if (c == '>')
            --depth;
        else if (depth == 0 && c != '{' && c != '}')
            body += c;
    }
    auto isName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    std::vector<std::string> names;
    std::stringstream decls(body);
    std::string decl;
    while (std::getline(decls, decl, ';')) {
        std::stringstream parts(decl);
        std::string part;
        while (std::getline(parts, part, ',')) {
            // Cuts the initialiser. Without an "=" find gives npos and substr keeps the whole
            // part.
            part = part.substr(0, part.find('='));
            size_t end = part.find_last_not_of(" \n\t");
            // Blank parts, such as the text after the last semicolon, hold no name.
            if (end == std::string::npos) continue;
            // Walks back from the last character, so the type in front is left out: "int16_t A =
            // 0, B" splits into "int16_t A" and " B", which give "A" and "B".
            size_t start = end;
            while (start > 0 && isName(part[start - 1])) --start;
            names.push_back(part.substr(start, end - start + 1));
        }
    }
    return names;
}

TEST_F(StartupTest, CheckListingNamesEveryFieldOnceInOrder) {
    std::vector<std::string> fields = RecordFieldNames();
    // Guards against a parse that finds nothing, which would equal an empty listing and pass.
    ASSERT_GT(fields.size(), 50u);
    std::vector<std::string> listed;
    // A field's name ends at the first "="; later ones belong to its value.
    for (const std::string& line : TextLines(CallerRecordListing(Call.caller)))
        listed.push_back(line.substr(0, line.find('=')));
    // Comparing whole vectors catches a missing, repeated or misplaced field at once.
    EXPECT_EQ(listed, fields);
}

// The listing shows the same mask whatever the password is, even an empty one, so it does not tell
// whether there is one. Control bytes in other fields come out as \x and two hex digits, which
// keeps escape sequences from acting on the terminal that shows the listing.
TEST_F(StartupTest, CheckListingHidesThePasswordAndEscapesControlBytes) {
    // The last value holds a line break and a field name, so printing it raw would add a false
    // UserName line.
    for (const char* pw : {"", "secret", "********", "a=b\r\nUserName=x"}) {
        Call.caller.Password = pw;
        // Each hex escape ends at the first character that is no hex digit, here "[" and "N", so
        // \x07Name is one control byte and then "Name".
        Call.caller.UserName = "Bad\x1b[2J\x07Name";
        Call.caller.VersionText = " \xae\xae Ver 4.2 \xaf\xaf";
        std::string listing = CallerRecordListing(Call.caller);
        EXPECT_NE(listing.find("\nPassword=********\n"), std::string::npos);
        // An empty string is found in any text, and the mask is itself in the listing, so neither
        // can be searched for.
        if (*pw != '\0' && std::string(pw) != "********") {
            EXPECT_EQ(listing.find(pw), std::string::npos) << pw;
        }
        EXPECT_NE(listing.find("UserName=Bad\\x1B[2J\\x07Name\n"), std::string::npos);
        EXPECT_EQ(listing.find('\x1b'), std::string::npos);
        // Code page 437's AE and AF become U+00AB and U+00BB, whose UTF-8 bytes are C2 AB and C2
        // BB.
        EXPECT_NE(listing.find("VersionText= \xc2\xab\xc2\xab Ver 4.2 \xc2\xbb\xc2\xbb\n"),
                  std::string::npos);
    }
}

// With check set, StartDoor calls CheckEnd after InitDoor, which prints the record and ends with
// 0. Everything a running door would hold is left off: no line opened, no configuration file open,
// no keys or time check enabled, and the drop file unchanged.
TEST_F(StartupTest, CheckOpensNoLineAndWritesNothing) {
    Door("REEL.CFG");
    Call.options.check = true;
    // The listing goes to standard output and not to the door's screen, hence the capture.
    testing::internal::CaptureStdout();
    EXPECT_EQ(StartDoor(), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("UserName=Eve Tester\n"), std::string::npos) << out;
    EXPECT_NE(out.find("MinutesLeft=90\n"), std::string::npos);
    EXPECT_EQ(out.find("hunter2pw"), std::string::npos);
    EXPECT_EQ(dir.Read("DOOR.SYS"), DoorSys());
    EXPECT_FALSE(TextIsOpen(Call.config));
    EXPECT_FALSE(EventEnabled(EvF3));
    EXPECT_FALSE(EventEnabled(EvTimer));
    ExpectNothingToTheCaller();
}

// ---------------------------------------------------------------------------
// Which line: the command line's option, else the drop file

struct LineOptionCase {
    const char* name;
    const char* baud;
    int16_t port;
    bool stdio;
    int socketFd;
    // Both are the values expected after ChooseLine; port above is the number the drop file gave.
    int16_t localMode, portAfter;
    const char* backend;  // its name
};

void PrintTo(const LineOptionCase& c, std::ostream* os) { *os << c.name; }

class LineOption : public StartupTest, public testing::WithParamInterface<LineOptionCase> {};

// A line option makes every call remote, on the drop file's port number
// when it names one (REELREQ.BAT and the status bar show it), else 1.
TEST_P(LineOption, DecidesTheLine) {
    const LineOptionCase& c = GetParam();
    Call.caller.BaudText = c.baud;
    Call.caller.ComPort = c.port;
    Call.caller.DropFileKind = DropKind::DoorSys;
    Call.options.stdio = c.stdio;
    // -1 marks a descriptor that was not made, so the closing loop passes over it.
    int sv[2] = {-1, -1};
    if (c.socketFd >= 0) {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        // The row's number only says that a socket is wanted. The real descriptor comes from
        // socketpair, since 5 need not be a socket in the test process.
        Call.options.socketFd = sv[1];
    }
    ChooseLine();
    // Closed before the checks, which need only the record and the backend's name.
    for (int fd : sv)
        if (fd >= 0) close(fd);
    EXPECT_EQ(LineOptionGiven(), c.stdio || c.socketFd >= 0);
    EXPECT_EQ(Call.caller.LocalMode, c.localMode);
    EXPECT_EQ(Call.caller.ComPort, c.portAfter);
    EXPECT_STREQ(LineBackendInUse().Name(), c.backend);
}

// With an option, LOCAL no longer makes the call local: port 0 becomes 1 and port 2 stays 2. With
// no option, LOCAL gives local mode even with port 2, and the backend remains the fake one.
INSTANTIATE_TEST_SUITE_P(
    Startup, LineOption,
    testing::Values(LineOptionCase{"LocalDropFileOnStdio", "LOCAL", 0, true, -1, 0, 1, "stdio"},
                    LineOptionCase{"LocalWithPortTwoOnStdio", "LOCAL", 2, true, -1, 0, 2, "stdio"},
                    LineOptionCase{"RemoteOnSocket", "38400", 3, false, 5, 0, 3, "socket"},
                    LineOptionCase{"LocalOnSocket", "LOCAL", 0, false, 5, 0, 1, "socket"},
                    LineOptionCase{"NoOptionLocal", "LOCAL", 2, false, -1, 1, 2, "fake"},
                    LineOptionCase{"NoOptionRemote", "38400", 2, false, -1, 0, 2, "fake"}),
    [](const testing::TestParamInfo<LineOptionCase>& i) { return std::string(i.param.name); });

// The read end of a pipe is open but no socket, so the refusal has to come from the descriptor's
// kind and not from its being closed.
TEST_F(StartupTest, ASocketOptionThatIsNoSocketIsRefused) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    Door("REEL.CFG");
    Call.options.socketFd = p[0];
    EXPECT_EQ(StartDoor(), 0);
    std::string fd = std::to_string(p[0]);
    EXPECT_TRUE(ScreenHas("--socket " + fd + ": descriptor " + fd + " is not a socket here")) << ScreenText();
    ExpectNothingToTheCaller();
    close(p[0]);
    close(p[1]);
}

// COM5 to COM9 (and any port past them) are calls on the device --com
// names; without one the door refuses, naming the port, before the line
// or the caller is touched.
TEST_F(StartupTest, APortWithoutADeviceIsRefusedNamingIt) {
    Door("REEL.CFG", "REEL.CFG", DoorSys({{1, "COM7:"}}));
    // Puts the real device backend in place of the fake one, because the refusal depends on its
    // table of devices. StartDoor catches the door's end, so the fake line is put back before the
    // checks.
    LineUseDevice();
    EXPECT_EQ(StartDoor(), 0);
    LineUseFake();
    EXPECT_TRUE(ScreenHas("COM7 has no device: run with --com 7=DEVICE")) << ScreenText();
    EXPECT_NE(dir.Read("LINTEL.ERR").find("ERROR #  68  in Line 10 "), std::string::npos)
        << dir.Read("LINTEL.ERR");
    // The one-line report carries the reason with the error.
    EXPECT_EQ(ReportedFailures(),
              std::vector<std::string>{"Device unavailable (error 68 in line 10): COM7 has no "
                                       "device: run with --com 7=DEVICE"});
    ExpectNothingToTheCaller();

    // The first half ended in an error. Its state and its log are cleared so that the second half
    // starts afresh.
    ResetErrorState();
    std::remove(dir.File("LINTEL.ERR").c_str());
    Door("REEL.CFG", "REEL.CFG", DoorSys({{1, "COM7"}}));
    // Any device will do here: the line is chosen but not opened.
    ComMapDevice(7, "/dev/null");
    LineUseDevice();
    // Clears the port left by the first half, so the 7 checked below must come from the drop file.
    // The reader and ChooseLine are called directly, which stops short of InitDoor's opening of
    // the line.
    Call.caller = CallerRecord{};
    Call.caller.DropFilePath = "DOOR.SYS";
    ASSERT_EQ(ReadDropFile(Call.caller), DropReadResult::Recognised);
    ChooseLine();
    EXPECT_FALSE(Call.caller.LocalMode);
    EXPECT_EQ(Call.caller.ComPort, 7);
    EXPECT_EQ(ComDeviceName(7), "/dev/null");
}

TEST(CommandLineNodeOptions, DropFileNodeAndDir) {
    ParsedCommandLine p = ParseDoorCommandLine(
        {"reelhous", "--dropfile", "node1/door.sys", "--node=3", "--dir", "/srv/bbs/door", "REEL.CFG"});
    ASSERT_EQ(p.action, CommandLineAction::Run) << p.error;
    EXPECT_EQ(p.options.dropFile, "node1/door.sys");
    EXPECT_EQ(p.options.node, 3);
    EXPECT_EQ(p.options.dir, "/srv/bbs/door");
    EXPECT_EQ(p.options.commandTail, "REEL.CFG");
    // Not given is -1 and not 0, because 0 is a node number the option accepts.
    EXPECT_EQ(ParseDoorCommandLine({"reelhous", "REEL.CFG"}).options.node, -1);
    // 40000 is a number but lies above 32767, the largest that fits in 16 signed bits. An empty
    // value after "=" counts as missing.
    for (std::vector<std::string> bad : {std::vector<std::string>{"reelhous", "--node", "x", "C"},
                                         {"reelhous", "--node", "40000", "C"},
                                         {"reelhous", "--node"},
                                         {"reelhous", "--dropfile=", "C"},
                                         {"reelhous", "--dir"}})
        EXPECT_EQ(ParseDoorCommandLine(bad).action, CommandLineAction::Error) << bad[1];
}

// Each refusal names what the option wants, the same whether the value is
// missing at the end of the line or given and wrong.
TEST(CommandLineRefusals, EachSaysWhatTheOptionNeeds) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // An option that takes no value is unknown when given one, so "--stdio=yes" is named whole in
    // the error. "--com=3=" has a valid port but no device, and gets the same text as port 0.
    const Case cases[] = {
        {{"reelhous", "--dropfile"}, "--dropfile needs a path"},
        {{"reelhous", "--dropfile=", "C"}, "--dropfile needs a path"},
        {{"reelhous", "--dir"}, "--dir needs a directory"},
        {{"reelhous", "--node", "x", "C"}, "--node needs a number from 0 to 32767"},
        {{"reelhous", "--node=40000"}, "--node needs a number from 0 to 32767"},
        {{"reelhous", "--connect="}, "--connect needs HOST:PORT or unix:PATH"},
        {{"reelhous", "--console"}, "--console needs a terminal device"},
        {{"reelhous", "--socket", "-1"}, "--socket needs a descriptor number"},
        {{"reelhous", "--com"}, "--com needs N=DEVICE"},
        {{"reelhous", "--com", "0=/dev/ttyS0"}, "--com needs N=DEVICE with N from 1 to 255"},
        {{"reelhous", "--com=3="}, "--com needs N=DEVICE with N from 1 to 255"},
        {{"reelhous", "--stdio=yes"}, "unknown option --stdio=yes"},
        {{"reelhous", "--nosuch", "C"}, "unknown option --nosuch"},
        {{"reelhous", "-h"}, "unknown option -h"},
        {{"reelhous", "--stdio", "--socket", "3"}, "--stdio and --socket exclude each other"},
        {{"reelhous", "--connect", "h:1", "--stdio"}, "--connect excludes --stdio and --socket"},
        {{"reelhous", "--stdio", "--telnet", "--raw"}, "--telnet and --raw exclude each other"},
        {{"reelhous", "--telnet", "C"}, "--telnet goes with --stdio, --socket or --connect"},
    };
    for (const Case& c : cases) {
        ParsedCommandLine p = ParseDoorCommandLine(c.args);
        EXPECT_EQ(p.action, CommandLineAction::Error) << c.args[1];
        EXPECT_EQ(p.error, c.error) << c.args[1];
    }
    // --help and --version end the reading wherever they stand.
    EXPECT_EQ(ParseDoorCommandLine({"reelhous", "--quiet", "--help", "--nosuch"}).action,
              CommandLineAction::Help);
    // Version is answered even with a value attached, unlike "--stdio=yes" above.
    EXPECT_EQ(ParseDoorCommandLine({"reelhous", "--version=x"}).action, CommandLineAction::Version);
}

// --dropfile naming a directory, a file that is not there or a directory
// that is not there, is read as such a configuration line 1 is: the
// reader's error report.
TEST_F(StartupTest, DropFileThatIsADirectoryOrMissingIsTheReadersError) {
    // Three kinds of failure: in node9 the drop file's name is itself a directory (75), node8
    // exists but is empty (53), and node7 is not made at all (76).
    mkdir(dir.File("node9").c_str(), 0755);
    mkdir(dir.File("node9/door.sys").c_str(), 0755);
    mkdir(dir.File("node8").c_str(), 0755);
    for (auto [path, number] : {std::pair<const char*, int>{"node9/door.sys", 75},
                                {"node8/door.sys", 53},
                                {"node7/door.sys", 76}}) {
        ResetErrorState();
        std::remove(dir.File("LINTEL.ERR").c_str());
        // Writes a good configuration and DOOR.SYS on each pass, so the error can only come from
        // the path in dropFile.
        Door("REEL.CFG");
        Call.options.dropFile = path;
        EXPECT_EQ(StartDoor(), 0);
        // Location 30 shows that the drop file's reader failed; a configuration error would log
        // 10.
        EXPECT_NE(dir.Read("LINTEL.ERR").find("ERROR #  " + std::to_string(number) + "  in Line 30 "),
                  std::string::npos)
            << path << ": " << dir.Read("LINTEL.ERR");
        ExpectNothingToTheCaller();
    }
}

// --dropfile names the drop file over configuration line 1; --node the
// node number shown and written back.
TEST_F(StartupTest, DropFileAndNodeOptions) {
    Door("REEL.CFG");
    dir.Write("node2.sys", "");  // not a drop-file name: line 1 is not used
    std::string doorSys = DoorSys({{4, "1"}});
    mkdir(dir.File("node2").c_str(), 0755);
    dir.Write("node2/DOOR.SYS", doorSys);
    dir.Write("REEL.CFG", Config("NOWHERE/CHAIN.TXT"));
    Call.options.dropFile = "node2/door.sys";
    Call.options.node = 2;
    ASSERT_EQ(StartDoor(), -1);
    EXPECT_EQ(Call.caller.DropFilePath, "node2/DOOR.SYS");  // the file found, as it is named on disk
    EXPECT_EQ(Call.caller.NodeNumber, 2);
    Call.caller.MinutesLeft = 90;
    WriteDropFile(Call.caller);
    EXPECT_EQ(TextLines(dir.Read("node2/DOOR.SYS"))[3], "2");
}

// --check: a drop file the door would refuse ends with 250 after saying
// why, and leaves no LINTEL.ERR; warnings follow the listing.
TEST_F(StartupTest, CheckRefusalEndsWith250AndWritesNothing) {
    std::vector<std::string> lines = TextLines(DoorSys());
    std::string short51;
    // One line fewer than the 52 of a full DOOR.SYS, so the reader runs past the end at the last
    // one.
    for (size_t i = 0; i < 51; ++i) short51 += lines[i] + "\r\n";
    Door("REEL.CFG", "REEL.CFG", short51);
    Call.options.check = true;
    EXPECT_EQ(StartDoor(), ExitNumber(ExitCode::CheckRefused));
    EXPECT_TRUE(ScreenHas("Input Past End  Aborting......."));
    // stat tells a missing log from an empty one, which comparing the contents might not.
    struct stat st;
    EXPECT_NE(stat(dir.File("LINTEL.ERR").c_str(), &st), 0) << "no LINTEL.ERR under --check";

    // The same refusals end with code 0 in a normal run: an unknown drop file name and, for the
    // empty string, no configuration file on the command line.
    for (const char* cfg : {"C:\\BBS\\EXITINFO.BBS", ""}) {
        ResetErrorState();
        dir.Write("REEL.CFG", Config(cfg));
        Call.options.commandTail = *cfg ? "REEL.CFG" : "";
        EXPECT_EQ(StartDoor(), ExitNumber(ExitCode::CheckRefused)) << cfg;
    }
}

TEST_F(StartupTest, CheckListsWarningsAfterTheFields) {
    Door("REEL.CFG", "REEL.CFG", DoorSys({{17, "90"}, {37, "none"}, {50, "tab\there"}}));
    Call.options.check = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(StartDoor(), 0);
    std::string out = testing::internal::GetCapturedStdout();
    // The record's last field. What follows its line is the warnings alone, and comparing that
    // text exactly also proves there is no third one.
    size_t fields = out.find("Door32MinutesLength=");
    ASSERT_NE(fields, std::string::npos) << out;
    std::string tail = out.substr(out.find('\n', fields) + 1);
    EXPECT_EQ(tail,
              "Warning: DOOR.SYS line 17 is not a date: \"90\" (written back as read)\n"
              "Warning: DOOR.SYS line 50 holds the control byte 9 (kept as read)\n")
        << "line 37 is kept as text, so it needs no number";
    EXPECT_NE(out.find("UserComment=tab\\x09here\n"), std::string::npos);
}

// DOOR32.SYS names the caller's line itself: it must be a descriptor this
// process holds, a socket for comm type 2, a terminal for comm type 1.
TEST_F(StartupTest, Door32HandleThatCannotServeIsRefused) {
    int sv[2], pipeFds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ASSERT_EQ(pipe(pipeFds), 0);
    struct Case {
        std::string type, handle;
        int number;
        // Empty where only the error number is checked.
        std::string reason;
    } cases[] = {
        {"2", "987", 68,
         "DOOR32.SYS names descriptor 987, which is not open here: run with --stdio or --socket"},
        {"2", "-1", 68,
         "DOOR32.SYS names descriptor -1, which is not open here: run with --stdio or --socket"},
        {"2", std::to_string(pipeFds[0]), 68,
         "DOOR32.SYS names descriptor " + std::to_string(pipeFds[0]) +
             ", which is not a socket: run with --stdio or --socket"},
        {"1", std::to_string(pipeFds[0]), 68,
         "DOOR32.SYS names descriptor " + std::to_string(pipeFds[0]) +
             ", which is not a serial device: run with --stdio or --socket"},
        {"2", "none", 13, "DOOR32.SYS line 2 holds no descriptor number: run with --stdio or --socket"},
        {"3", "1", 5, ""},
    };
    // One process runs all the rows, so each must first clear what the last one left. An old
    // screen or log could otherwise satisfy the searches below.
    for (const Case& c : cases) {
        ResetErrorState();
        Call.caller = CallerRecord{};
        std::remove(dir.File("LINTEL.ERR").c_str());
        ScreenReset();
        dir.Write("REEL.CFG", Config("door32.sys"));
        dir.Write("door32.sys",
                  c.type + "\n" + c.handle + "\n38400\nTest BBS\n1\nAnn Example\nannie\n50\n90\n1\n2");
        Call.options.commandTail = "REEL.CFG";
        EXPECT_EQ(StartDoor(), 0) << c.type << " " << c.handle;
        if (!c.reason.empty()) {
            // The reason is one text; the screen wraps it at column 80.
            std::string rows;
            // Each row comes back as its full 80 columns, so joining them without line breaks
            // restores a reason that wrapped.
            for (int16_t r = 1; r <= 25; ++r) rows += ScreenRowText(r);
            EXPECT_NE(rows.find(c.reason), std::string::npos) << c.reason << "\n" << ScreenText();
        }
        // Location 140 belongs to the DOOR32.SYS reader, so the refusal comes while the file is
        // read, before a line is chosen.
        EXPECT_NE(dir.Read("LINTEL.ERR").find("ERROR #  " + std::to_string(c.number) + "  in Line 140 "),
                  std::string::npos)
            << c.type << " " << c.handle << ": " << dir.Read("LINTEL.ERR");
        ExpectNothingToTheCaller();
    }
    // A socket for comm type 2: the call is on it.
    ResetErrorState();
    Call.caller = CallerRecord{};
    dir.Write("door32.sys",
              "2\n" + std::to_string(sv[1]) + "\n38400\nTest BBS\n1\nAnn Example\nannie\n50\n90\n1\n2");
    // Given in upper case while the file on disk is in lower case; the reader finds it all the
    // same.
    Call.caller.DropFilePath = "DOOR32.SYS";
    ASSERT_EQ(ReadDropFile(Call.caller), DropReadResult::Recognised);
    ChooseLine();
    EXPECT_FALSE(Call.caller.LocalMode);
    // DOOR32.SYS gives a descriptor and no port number, so the port becomes 1, as it does for a
    // line option without one.
    EXPECT_EQ(Call.caller.ComPort, 1);
    EXPECT_STREQ(LineBackendInUse().Name(), "socket");
    for (int fd : {sv[0], sv[1], pipeFds[0], pipeFds[1]}) close(fd);
}

}  // namespace
