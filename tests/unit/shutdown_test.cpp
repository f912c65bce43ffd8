// Door shutdown: the goodbye texts and their indents, the write-back with
// the time brought up to date, the line released, the exit code, the path
// with no drop file, a failing write-back, and no second shutdown from the
// timer.
#include <gtest/gtest.h>

#include "lintel/call.h"
#include "lintel/commandline.h"
#include "lintel/events.h"
#include "lintel/exitcode.h"
#include "lintel/input.h"
#include "lintel/output.h"
#include "lintel/record.h"
#include "lintel/screens.h"
#include "lintel/shutdown.h"
#include "lintel/startup.h"
#include "os/clock.h"
#include "os/files.h"
#include "os/process.h"
#include "os/serial.h"
#include "os/wait.h"
#include "term/dos.h"
#include "term/doserror.h"
#include "term/screen.h"
#include "testenv.h"
#include "tests/support/doubles/fake_clock.h"
#include "tests/support/doubles/fake_line.h"

namespace {

std::string DoorSys(int line = 0, const std::string& text = "") {
    std::vector<std::string> lines = TextLines(FixtureBytes("e2e", "DOOR.SYS"));
    if (line > 0) lines[static_cast<size_t>(line - 1)] = text;
    return JoinCrLf(lines);
}

int Exit(Goodbye goodbye) {
    try {
        ExitDoor(goodbye);
    } catch (const DoorEnd& p) {
        return p.code;
    }
    return -1;
}

int RowOf(const std::string& text) {
    for (int16_t r = 1; r <= 25; ++r)
        if (ScreenRowText(r).find(text) != std::string::npos) return r;
    return 0;
}

// A door started on a DOOR.SYS caller (remote on the fake line unless the
// drop file says LOCAL), ready to end.
class ShutdownTest : public DoorTest {
   protected:
    TempDir dir{TempDir::Enter};
    void SetUp() override {
        DoorTest::SetUp();
        FakeLineReset();
    }
    void TearDown() override { CloseAllTextFiles(); }
    void Start(const std::string& doorSys = DoorSys()) {
        dir.Write("REEL.CFG", "DOOR.SYS\r\nReel Test BBS\r\nSam\r\nSysop\r\n");
        dir.Write("DOOR.SYS", doorSys);
        Call.options.commandTail = "REEL.CFG";
        Call.caller.ProductName = "Reelhouse";
        Call.caller.VersionText = " \xae\xae Ver 4.2 \xaf\xaf";
        InitDoor();
        FakeLineSent().clear();
    }
    std::vector<std::string> DropFile() const { return TextLines(dir.Read("DOOR.SYS")); }
};

const std::string kGoodbye = "\r\n\r\n" + std::string(26, ' ') + "Thank you for using Reelhouse\r\n\r\n" +
                             std::string(20, ' ') + "Please wait while Reel Test BBS reloads. \r\n\r\n\r\n";

TEST_F(ShutdownTest, ExitDoorSayingGoodbyeSaysItToTheCaller) {
    Start();
    SetExitCode(ExitCode::CallerQuit);
    EXPECT_EQ(Exit(Goodbye::Say), 255);
    EXPECT_EQ(FakeLineSent(), kGoodbye);
    EXPECT_FALSE(ComIsOpen());
    EXPECT_EQ(FakeLineCloseCount(), 1);
}

TEST_F(ShutdownTest, ExitDoorGoodbyeColoursOnTheLocalScreen) {
    Start();
    Call.caller.AnsiDetected = true;
    Exit(Goodbye::Say);
    int row = RowOf("Thank you for using Reelhouse");
    ASSERT_GT(row, 0);
    EXPECT_EQ(ScreenRowText(static_cast<int16_t>(row)).substr(0, 55),
              std::string(26, ' ') + "Thank you for using Reelhouse");
    EXPECT_EQ(ScreenAttrAt(static_cast<int16_t>(row), 27), ScreenAttribute(14, 0));  // "Thank"
    EXPECT_EQ(ScreenAttrAt(static_cast<int16_t>(row), 47), ScreenAttribute(12, 0));  // the ^ pair
    int bbs = RowOf("Please wait while Reel Test BBS reloads.");
    ASSERT_GT(bbs, row);
    EXPECT_EQ(ScreenAttrAt(static_cast<int16_t>(bbs), 21), ScreenAttribute(11, 0));
    EXPECT_EQ(ScreenAttrAt(static_cast<int16_t>(bbs), 39), ScreenAttribute(13, 0));  // the | pair
    // The ANSI caller gets its colour prefixes.
    EXPECT_NE(FakeLineSent().find("\x1b[1;31;40mReelhouse"), std::string::npos) << FakeLineSent();
}

// The codes of the endings without a goodbye: a request refused or
// submitted, a lost carrier (none set).
class ShutdownQuiet : public ShutdownTest, public testing::WithParamInterface<int> {};

TEST_P(ShutdownQuiet, SendsNothingAndKeepsTheExitCode) {
    Start();
    SetExitCode(GetParam());
    EXPECT_EQ(Exit(Goodbye::Skip), GetParam());
    EXPECT_EQ(FakeLineSent(), "");
    EXPECT_FALSE(ComIsOpen());
    EXPECT_EQ(RowOf("Thank you"), 0);
    ASSERT_EQ(DropFile().size(), 52u);
    EXPECT_EQ(DropFile()[16], "12-07-93");  // written back (read as 12/07/93)
}

INSTANTIATE_TEST_SUITE_P(ExitDoor, ShutdownQuiet, testing::Values(253, 254, 0));

TEST_F(ShutdownTest, ExitDoorLocalCallSaysGoodbyeOnlyLocally) {
    Start(DoorSys(2, "LOCAL"));
    ASSERT_TRUE(Call.caller.LocalMode);
    EXPECT_EQ(Exit(Goodbye::Say), 0);
    EXPECT_EQ(FakeLineOpenCount(), 0);
    EXPECT_EQ(FakeLineCloseCount(), 0);
    EXPECT_EQ(FakeLineSent(), "");
    EXPECT_GT(RowOf(std::string(26, ' ') + "Thank you for using Reelhouse"), 0);
    EXPECT_EQ(DropFile()[1], "LOCAL");
}

struct IndentCase {
    const char* name;
    std::string product, bbs;
    size_t thanks, wait;  // blanks before each line
};

void PrintTo(const IndentCase& c, std::ostream* os) { *os << c.name; }

class ShutdownIndent : public ShutdownTest, public testing::WithParamInterface<IndentCase> {};

// indent = (80 - measured length) / 2, a half to the even neighbour, the
// measured text at most 78 characters; the BBS name trimmed.
TEST_P(ShutdownIndent, CentresTheMeasuredText) {
    const IndentCase& c = GetParam();
    Start();
    Call.caller.ProductName = c.product;
    Call.caller.BbsName = c.bbs;
    Exit(Goodbye::Say);
    std::string trimmed = c.bbs.substr(c.bbs.find_first_not_of(' '));
    trimmed = trimmed.substr(0, trimmed.find_last_not_of(' ') + 1);
    std::string want = "\r\n\r\n" + std::string(c.thanks, ' ') + "Thank you for using " + c.product +
                       "\r\n\r\n" + std::string(c.wait, ' ') + "Please wait while " + trimmed +
                       " reloads. \r\n\r\n\r\n";
    EXPECT_EQ(FakeLineSent(), want);
}

INSTANTIATE_TEST_SUITE_P(
    ExitDoor, ShutdownIndent,
    testing::Values(IndentCase{"Reelhouse", "Reelhouse", "Reel BBS", 26, 22},  // 25.5 -> 26, 22.5 -> 22
                    IndentCase{"TrimmedBbs", "Reelhouse", "   Spaced   BBS   ", 26, 20},  // 39: 20.5 -> 20
                    IndentCase{"OddBbs", "Reelhouse", "Ten Chars!", 26, 22},              // 37: 21.5 -> 22
                    IndentCase{"Product57", std::string(57, 'R'), "B", 2, 26},            // 77: 1.5 -> 2
                    IndentCase{"Product58", std::string(58, 'R'), "B", 1, 26},            // 78: 1
                    IndentCase{"LongProduct", std::string(70, 'R'), std::string(70, 'B'), 1, 1},
                    IndentCase{"NoProduct", "", "B", 30, 26}),
    [](const testing::TestParamInfo<IndentCase>& i) { return std::string(i.param.name); });

TEST_F(ShutdownTest, ExitDoorWithoutADropFileSaysErrorWriting) {
    Call.caller.LocalDisplayOn = true;
    int beeps = Screen.beeps;
    EXPECT_EQ(Exit(Goodbye::Skip), 0);
    EXPECT_EQ(ScreenRowText(1).substr(0, 15), "Error writing  ");
    EXPECT_EQ(Screen.beeps, beeps + 1);
    EXPECT_EQ(dir.Read("DOOR.SYS"), "");
    EXPECT_TRUE(ShutdownBegun());
}

// A caller who hangs up while the door sends a long text: the write that
// finds the line gone raises the carrier-loss event, the door ends through
// the carrier path (notice on the local screen only) and writes the drop
// file back.  Nothing more goes to the line.
TEST_F(ShutdownTest, CarrierLostDuringOutputEndsAndWritesBack) {
    Start();
    dir.Write("LONG.TXT", std::string(200000, 'x') + "\r\nsecond line\r\n");
    dir.Write("DOOR.SYS", "");  // what the write-back must replace
    FakeLineDropCarrier();
    EXPECT_THROW(DisplayFile("LONG.TXT", 0), DoorEnd);
    EXPECT_EQ(FakeLineSent(), "");
    EXPECT_EQ(ScreenRowText(10).substr(19, 16), "Carrier lost ...");
    EXPECT_EQ(DropFile().size(), 52u);
}

// A hang-up signal: what was gathered for the caller and everything after
// it is dropped, and the drop file is written back.
TEST_F(ShutdownTest, HangupSignalDropsPendingOutputAndWritesBack) {
    Start();
    dir.Write("DOOR.SYS", "");
    ColorPrint("gathered, not yet written");
    RaiseHangup();
    EXPECT_THROW(ColorPrint("next"), DoorEnd);
    EXPECT_EQ(FakeLineSent(), "");
    EXPECT_EQ(DropFile().size(), 52u);
}

// The time update runs before the write-back: with the local display off no
// status line has brought the minutes left up to date.
TEST_F(ShutdownTest, ExitDoorWritesTheMinutesLeftOfNow) {
    Start();
    Call.caller.LocalDisplayOn = false;
    FakeClockAdvance(10 * 60 * 1000 + 500);
    Exit(Goodbye::Skip);
    ASSERT_EQ(DropFile().size(), 52u);
    EXPECT_EQ(DropFile()[18], "80");
}

// A tick of the 30-second timer during the goodbye, with the time used up,
// does not start a second shutdown.
TEST_F(ShutdownTest, ExitDoorTimerTickStartsNoSecondShutdown) {
    Start();
    Call.caller.TimeLeftAtStart = 1;
    FakeClockAdvance(31000);
    EXPECT_FALSE(ShutdownBegun());
    Exit(Goodbye::Say);
    const std::string& sent = FakeLineSent();
    size_t first = sent.find("Thank you for using");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(sent.find("Thank you for using", first + 1), std::string::npos) << sent;
    EXPECT_EQ(sent.find("your time has expired"), std::string::npos) << sent;
    EXPECT_EQ(sent, kGoodbye);
}

// A failing write-back is a run-time error for ErrorTrap: the banner, the
// text, a LINTEL.ERR line; the rest of the shutdown does not run.  The exit
// code says so whatever the door had set: the BBS must not read the call's
// usual end (a request submitted) into a drop file it never got back.
TEST_F(ShutdownTest, ExitDoorWriteFailureGoesToErrorTrap) {
    Start();
    Call.caller.DropFilePath = "NO-SUCH-DIR/DOOR.SYS";
    SetExitCode(254);
    EXPECT_EQ(Exit(Goodbye::Skip), 252);
    std::string log = dir.Read("LINTEL.ERR");
    EXPECT_EQ(log.rfind("Lintel: ERROR # ", 0), 0u) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    EXPECT_GT(RowOf("  Aborting......."), 0);
    EXPECT_EQ(static_cast<unsigned char>(ScreenRowText(8)[14]), 219);  // the banner's "E" at row 8, column 15
    EXPECT_EQ(FakeLineSent(), "");
}

}  // namespace
