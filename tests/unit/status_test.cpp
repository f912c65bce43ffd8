// The status bar and the key legend: every field at its column and in its
// colour, the time update with the display off, the title column, the
// number forms, and the F3/F4/F7 toggles that bring up the legend.
#include <gtest/gtest.h>

#include "lintel/call.h"
#include "lintel/output.h"
#include "lintel/record.h"
#include "lintel/status.h"
#include "os/serial.h"
#include "term/screen.h"
#include "testenv.h"
#include "tests/support/doubles/fake_line.h"

namespace {

const unsigned char kBar = 0x70;   // 0 on 7
const unsigned char kNode = 0x4E;  // 14 on 4
const unsigned char kMark = 0xF0;  // blinking 0 on 7

// An 80-column row with the given pieces at their columns.
std::string Row(std::initializer_list<std::pair<int, std::string>> pieces) {
    std::string row(80, ' ');
    for (const auto& [col, text] : pieces) row.replace(col - 1, text.size(), text);
    return row;
}

class Status : public DoorTest {
   protected:
    void SetUp() override {
        DoorTest::SetUp();  // the clock reads 14:03:07
        Call.caller.LocalDisplayOn = true;
        Call.caller.NodeNumber = 7;
        Call.caller.BaudText = "2400";
        Call.caller.LocalMode = false;
        Call.caller.ErrorCorrected = 1;
        Call.caller.UserName = "JOHN DOE";
        Call.caller.ProductName = "Reelhouse";
        Call.caller.VersionText = " 1.0";
        Call.caller.LogonTimeText = "13:30";
        Call.caller.LogonMinute = 13 * 60 + 30;
        Call.caller.DoorStartMinute = 14 * 60;
        Call.caller.TimeLeftAtStart = 60;
        Call.caller.AnsiDetected = true;
        Call.caller.LastDateOn = "12-19-94";
        Call.caller.SecurityLevel = 20;
        Call.caller.TimesOn = 5;
        Call.caller.Uploads = 3;
        Call.caller.Downloads = 14;
        Call.caller.DropFileKind = DropKind::DoorSys;
        SetCursor(12, 34);
        // The bar as the clear-screen routine leaves it before drawing.
        for (int16_t row = 24; row <= 25; ++row)
            for (int16_t col = 1; col <= 80; ++col) ScreenPutCell(row, col, ' ', kBar);
    }
};

TEST_F(Status, BarFieldsAtTheirColumns) {
    StatusLine();
    EXPECT_EQ(Call.caller.MinutesInDoor, 3);
    EXPECT_EQ(Call.caller.MinutesUsed, 33);
    EXPECT_EQ(Call.caller.MinutesLeft, 57);
    // Title "Reelhouse 1.0" (13): (79 - 13) / 2 = 33, right of the name.
    EXPECT_EQ(ScreenRowText(24),
              Row({{1, "7 (2400E) JOHN DOE"}, {33, "Reelhouse 1.0"}, {71, " 33"}, {75, "13:30"}}));
    EXPECT_EQ(ScreenRowText(25), Row({{1, "G"},
                                      {3, "(12-19-94)  "},
                                      {15, "Sec(0)=20"},
                                      {27, "Times On= 5   Up:Dn=3:14"},
                                      {60, "HOME=Help"},
                                      {71, " 57"},
                                      {75, "14:03"}}));
    EXPECT_EQ(ScreenAttrAt(24, 1), kNode);
    EXPECT_EQ(ScreenAttrAt(24, 2), kNode);
    for (int col = 3; col <= 80; ++col) EXPECT_EQ(ScreenAttrAt(24, col), kBar) << "row 24 col " << col;
    for (int col = 1; col <= 80; ++col) EXPECT_EQ(ScreenAttrAt(25, col), kBar) << "row 25 col " << col;
}

// A drop file's name is kept byte for byte: a control byte in it is its
// code page 437 glyph in its cell, never a command to either screen, and
// nothing of it goes to the caller.
TEST_F(Status, ControlBytesInTheNameAreGlyphsInTheirCells) {
    Call.caller.UserName = std::string("JO\x01\x1b[2J\tE", 9);
    StatusLine();
    EXPECT_EQ(ScreenRowText(24).substr(10, 9), Call.caller.UserName);
    EXPECT_EQ(ScreenRowText(1), std::string(80, ' ')) << "no escape sequence acted on";
    EXPECT_EQ(FakeLineSent(), "");
}

TEST_F(Status, LeavesWindowColourAndCursorAndSendsNothing) {
    StatusLine();
    EXPECT_EQ(Screen.top, 1);
    EXPECT_EQ(Screen.bottom, 23);
    EXPECT_EQ(Screen.attr, 0x07);
    EXPECT_EQ(Output.CursorRow, 12);
    EXPECT_EQ(Output.CursorCol, 34);
    EXPECT_EQ(Screen.row, 12);
    EXPECT_EQ(Screen.col, 34);
    EXPECT_TRUE(FakeLineSent().empty());
}

struct SpeedCase {
    int16_t node, localMode, errorCorrected;
    const char* baud;
    const char* start;  // row 24 from column 1
};

void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.start; }

class StatusSpeed : public Status, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(StatusSpeed, NodeAndSpeed) {
    const SpeedCase& c = GetParam();
    Call.caller.NodeNumber = c.node;
    Call.caller.LocalMode = c.localMode;
    Call.caller.ErrorCorrected = c.errorCorrected;
    Call.caller.BaudText = c.baud;
    StatusLine();
    std::string start = c.start;
    EXPECT_EQ(ScreenRowText(24).substr(0, start.size()), start);
    int nodeWidth = c.node < 10 ? 2 : static_cast<int>(std::to_string(c.node).size());
    EXPECT_EQ(ScreenAttrAt(24, static_cast<int16_t>(nodeWidth)), kNode);
    EXPECT_EQ(ScreenAttrAt(24, static_cast<int16_t>(nodeWidth + 1)), kBar);
}

INSTANTIATE_TEST_SUITE_P(Status, StatusSpeed,
                         ::testing::Values(SpeedCase{7, 0, 1, "2400", "7 (2400E) JOHN DOE  "},
                                           SpeedCase{12, 0, 1, "2400", "12(2400E) JOHN DOE  "},
                                           SpeedCase{12, 0, 0, "2400", "12(2400) JOHN DOE  "},
                                           SpeedCase{3, 1, 1, "LOCAL", "3 (LOCAL) JOHN DOE  "}));

struct TitleCase {
    std::string name, title;
    int16_t column;
};

void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name << " / " << c.title; }

class StatusTitle : public Status, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(StatusTitle, TitleColumn) {
    const TitleCase& c = GetParam();
    Call.caller.NodeNumber = 1;
    Call.caller.BaudText = "LOCAL";
    Call.caller.LocalMode = true;
    Call.caller.UserName = c.name;
    Call.caller.ProductName = c.title;
    Call.caller.VersionText = "";
    StatusLine();
    std::string row = ScreenRowText(24);
    EXPECT_EQ(row.substr(c.column - 1, c.title.size()), c.title);
    EXPECT_EQ(row.substr(c.column - 3, 2), "  ");
}

INSTANTIATE_TEST_SUITE_P(Status, StatusTitle,
                         ::testing::Values(
                             // Name in columns 11 to 30, c = 28: two blanks after the name.
                             TitleCase{"ABCDEFGHIJKLMNOPQRST", "Reelhouse Version 1.23x", 33},
                             // A short name leaves the title centred: (79 - 23) / 2.
                             TitleCase{"AL", "Reelhouse Version 1.23x", 28}));

TEST(StatusNumbers, TimesOnForms) {
    EXPECT_EQ(TimesOnText(5), " 5 ");
    EXPECT_EQ(TimesOnText(0), " 0 ");
    EXPECT_EQ(TimesOnText(-3), "-3 ");
    EXPECT_EQ(TimesOnText(10), "10");
    EXPECT_EQ(TimesOnText(42), "42");
    EXPECT_EQ(TimesOnText(999), "999");
    EXPECT_EQ(TimesOnText(1000), "1,000");
    EXPECT_EQ(TimesOnText(1234), "1,234");
    EXPECT_EQ(TimesOnText(9999), "9,999");
    EXPECT_EQ(TimesOnText(10000), "10,000");
    EXPECT_EQ(TimesOnText(12345), "12,345");
}

TEST(StatusNumbers, ThreeColumnsWithPercentWhenTooWide) {
    EXPECT_EQ(ThreeColumns(0), "  0");
    EXPECT_EQ(ThreeColumns(99), " 99");
    EXPECT_EQ(ThreeColumns(999), "999");
    EXPECT_EQ(ThreeColumns(-5), " -5");
    EXPECT_EQ(ThreeColumns(1000), "%1000");
    EXPECT_EQ(ThreeColumns(-100), "%-100");
}

TEST_F(Status, TimesOnOnTheBar) {
    struct {
        int16_t timesOn;
        const char* text;
    } cases[] = {{5, "Times On= 5   Up:Dn=3:14"},
                 {1234, "Times On=1,234  Up:Dn=3:14"},
                 {12345, "Times On=12,345  Up:Dn=3:14"}};
    for (const auto& c : cases) {
        Call.caller.TimesOn = c.timesOn;
        StatusLine();
        std::string text = c.text;
        EXPECT_EQ(ScreenRowText(25).substr(26, text.size()), text) << c.timesOn;
    }
}

TEST_F(Status, MinutesInThreeColumns) {
    Call.caller.TimeLeftAtStart = 102;  // 99 left after 3 minutes
    StatusLine();
    EXPECT_EQ(ScreenRowText(25).substr(70, 3), " 99");

    // 1000 minutes: written whole after a "%"; the clock at 75 follows.
    Call.caller.TimeLeftAtStart = 1003;
    StatusLine();
    EXPECT_EQ(ScreenRowText(25).substr(70, 9), "%10014:03");

    // Logged on at 21:23 yesterday: 1000 minutes used.
    Call.caller.LogonMinute = 21 * 60 + 23;
    StatusLine();
    EXPECT_EQ(Call.caller.MinutesUsed, 1000);
    EXPECT_EQ(ScreenRowText(24).substr(70, 9), "%10013:30");
}

TEST_F(Status, PcboardMarkBlinksAtColumn74) {
    Call.caller.DropFileKind = DropKind::PcbSys;
    Call.caller.SysopNextFlag = "X";
    StatusLine();
    EXPECT_EQ(ScreenRowText(24)[73], 'X');
    EXPECT_EQ(ScreenAttrAt(24, 74), kMark);
}

TEST_F(Status, NoMarkOutsideThePcboardFamily) {
    Call.caller.SysopNextFlag = "X";
    ScreenPutCell(24, 74, '#', 0x07);
    StatusLine();
    EXPECT_EQ(ScreenRowText(24)[73], '#');
    EXPECT_EQ(ScreenAttrAt(24, 74), 0x07);
}

TEST_F(Status, DisplayOffUpdatesTimeAndDrawsNothing) {
    Call.caller.LocalDisplayOn = false;
    // Door started at 23:50, logged on at 23:40, now 00:10.
    ResetDoorForTest(ClockTime{1994, 12, 21, 0, 10, 0, 0});
    Call.caller.LocalDisplayOn = false;
    Call.caller.DoorStartMinute = 23 * 60 + 50;
    Call.caller.LogonMinute = 23 * 60 + 40;
    Call.caller.TimeLeftAtStart = 30;
    Call.caller.TimeAdjust = -5;
    ScreenSetWindow(5, 10);
    ScreenGoto(7, 7);
    ScreenModel before = Screen;
    StatusLine();
    EXPECT_EQ(Call.caller.MinutesInDoor, 20);
    EXPECT_EQ(Call.caller.MinutesUsed, 30);
    EXPECT_EQ(Call.caller.MinutesLeft, 15);
    for (int16_t row = 1; row <= 25; ++row) EXPECT_EQ(ScreenRowText(row), std::string(80, ' '));
    EXPECT_EQ(Screen.row, before.row);
    EXPECT_EQ(Screen.col, before.col);
    EXPECT_EQ(Screen.top, 1);
    EXPECT_EQ(Screen.bottom, 23);
    EXPECT_EQ(Screen.attr, 0x07);
}

TEST_F(Status, MinutesLeftNeverBelowZero) {
    Call.caller.TimeLeftAtStart = 2;  // 3 minutes in the door
    StatusLine();
    EXPECT_EQ(Call.caller.MinutesLeft, 0);
    EXPECT_EQ(ScreenRowText(25).substr(70, 3), "  0");
}

TEST_F(Status, LegendOtherFamiliesAndBack) {
    Call.caller.PageBell = -1;
    StatusLine();
    const std::string bar24 = ScreenRowText(24), bar25 = ScreenRowText(25);
    StatusHelp();
    EXPECT_EQ(Call.status.LegendShown, 1);
    EXPECT_EQ(ScreenRowText(24), Row({{1,
                                       "7  \x18 = Add Time     \x19 = Subtract Time     \x1a = Add Level     "
                                       "\x1b = Subtract Level "}}));
    EXPECT_EQ(ScreenRowText(25),
              Row({{1, "  F3=Print[N]  F4=Page[Y]  F5=Shell  F7=Alarm[N]  F8=Dump  F9=Display  F10=Chat"}}));
    EXPECT_EQ(ScreenAttrAt(24, 1), kNode);
    EXPECT_EQ(ScreenAttrAt(24, 3), kBar);
    EXPECT_EQ(ScreenAttrAt(24, 80), kBar);
    EXPECT_EQ(Screen.top, 1);
    EXPECT_EQ(Screen.bottom, 23);
    EXPECT_EQ(Screen.attr, 0x07);
    EXPECT_EQ(Screen.row, 12);
    EXPECT_EQ(Screen.col, 34);
    EXPECT_TRUE(Screen.cursorVisible);

    StatusHelp();
    EXPECT_EQ(Call.status.LegendShown, 0);
    // Nothing of the legend is left.
    EXPECT_EQ(ScreenRowText(24), bar24);
    EXPECT_EQ(ScreenRowText(25), bar25);
    EXPECT_TRUE(FakeLineSent().empty());
}

TEST_F(Status, LegendPcboardForm) {
    Call.caller.DropFileKind = DropKind::UsersSys;
    Call.caller.NodeNumber = 12;
    StatusHelp();
    EXPECT_EQ(ScreenRowText(24), Row({{1,
                                       "12ALT-N = NEXT   ALT-X = DOS    \x18 = Time+   \x19 = Time-   "
                                       "\x1a = Level+   \x1b = Level-"}}));
}

TEST_F(Status, StatusLineEndsTheLegend) {
    StatusLine();
    const std::string bar24 = ScreenRowText(24), bar25 = ScreenRowText(25);
    StatusHelp();
    StatusLine();
    EXPECT_EQ(Call.status.LegendShown, 0);
    EXPECT_EQ(ScreenRowText(24), bar24);
    EXPECT_EQ(ScreenRowText(25), bar25);
    for (int col = 1; col <= 80; ++col) EXPECT_EQ(ScreenAttrAt(25, static_cast<int16_t>(col)), kBar);
}

TEST_F(Status, LegendWithDisplayOffOnlyToggles) {
    Call.caller.LocalDisplayOn = false;
    ScreenSetWindow(1, 25);
    StatusHelp();
    EXPECT_EQ(Call.status.LegendShown, 1);
    StatusHelp();
    EXPECT_EQ(Call.status.LegendShown, 0);
    for (int16_t row = 1; row <= 25; ++row) EXPECT_EQ(ScreenRowText(row), std::string(80, ' '));
    EXPECT_EQ(Screen.bottom, 25);  // untouched
}

TEST_F(Status, ToggleTwiceShowsBothValuesAndRestores) {
    struct {
        void (*toggle)();
        int16_t* flag;
        int column;
    } toggles[] = {{TogglePrinter, &Call.caller.PrinterOn, 12},
                   {TogglePageBell, &Call.caller.PageBell, 24},
                   {ToggleAlarm, &Call.caller.CallerAlarm, 47}};
    for (const auto& t : toggles) {
        *t.flag = 0;
        t.toggle();
        EXPECT_EQ(*t.flag, -1);
        EXPECT_EQ(Call.status.LegendShown, 1);
        EXPECT_EQ(ScreenRowText(25)[t.column - 1], 'Y') << t.column;
        // The second press shows the legend again rather than the bar.
        t.toggle();
        EXPECT_EQ(*t.flag, 0);
        EXPECT_EQ(Call.status.LegendShown, 1);
        EXPECT_EQ(ScreenRowText(25)[t.column - 1], 'N') << t.column;
    }
    // Any value other than -1 toggles on.
    Call.caller.PrinterOn = 1;
    TogglePrinter();
    EXPECT_EQ(Call.caller.PrinterOn, -1);
    EXPECT_TRUE(FakeLineSent().empty());
}

}  // namespace
