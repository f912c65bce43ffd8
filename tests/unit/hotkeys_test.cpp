// The sysop's hot keys pressed on the fake keyboard and taken at check
// points: the PCBoard marks, the local display switch, the time keys of
// line input, F8, and the time check on the 30-second timer.
#include <gtest/gtest.h>

#include <vector>

#include "lintel/call.h"
#include "lintel/output.h"
#include "lintel/shutdown.h"
#include "os/clock.h"
#include "os/process.h"
#include "sysop_env.h"
#include "testenv.h"
#include "tests/support/doubles/fake_clock.h"
#include "tests/support/doubles/fake_line.h"

namespace {

class HotKeys : public DoorTest {
   protected:
    TempDir dir{TempDir::Enter};  // whatever the ending writes stays in here
    void SetUp() override {
        DoorTest::SetUp();  // 14:03:07
        ResetShutdownState();
        SysopCaller();
        BindAndEnableSysopKeys();
        SetCursor(6, 9);
    }
    void Press(std::initializer_list<PcKey> keys) {
        for (const PcKey& k : keys) {
            KeyPush(k);
            CheckPoint();
        }
    }
};

struct MarkCase {
    const char* name;
    DropKind kind;
    std::vector<PcKey> keys;
    const char* mark;
};

void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.name; }

class HotKeyMarks : public HotKeys, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(HotKeyMarks, AltXAndAltN) {
    const MarkCase& c = GetParam();
    Call.caller.DropFileKind = c.kind;
    Call.caller.SysopNextFlag = "";
    ScreenModel before = Screen;
    for (const PcKey& k : c.keys) Press({k});
    EXPECT_EQ(Call.caller.SysopNextFlag, c.mark);
    EXPECT_TRUE(KeyQueue().empty());  // taken as events, never typed
    if (!PcbFamily()) {
        // Nothing drawn: every cell as it was.
        for (int row = 0; row < 25; ++row)
            for (int col = 0; col < 80; ++col) {
                EXPECT_EQ(Screen.cell[row][col].ch, before.cell[row][col].ch);
                EXPECT_EQ(Screen.cell[row][col].attr, before.cell[row][col].attr);
            }
    } else {
        EXPECT_EQ(ScreenRowText(24)[73], c.mark[0]);
        EXPECT_EQ(ScreenAttrAt(24, 74), 0xF0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    HotKey, HotKeyMarks,
    ::testing::Values(MarkCase{"DoorSysIgnoresAltX", DropKind::DoorSys, {kAltX}, ""},
                      MarkCase{"AltXAltXClears", DropKind::PcbSys, {kAltX, kAltX}, " "},
                      MarkCase{"AltXThenAltN", DropKind::PcbSys, {kAltX, kAltN}, "N"},
                      MarkCase{"AltNThenAltX", DropKind::UsersSys, {kAltN, kAltX}, "X"},
                      // Alt with Num Lock and Caps Lock is the same key.
                      MarkCase{"AltXWithLocks", DropKind::PcbSys, {PcKey{0, 45, 104}}, "X"},
                      MarkCase{"AltNWithNumLock", DropKind::PcbSys, {PcKey{0, 49, 40}}, "N"}),
    [](const ::testing::TestParamInfo<MarkCase>& i) { return std::string(i.param.name); });

TEST_F(HotKeys, F9OffThenOnRedrawsTheBar) {
    StatusLine();
    ColorPrint("hello", {.fg = 7, .row = 4, .col = 1});
    SetCursor(6, 9);

    Press({kF9});
    EXPECT_FALSE(Call.caller.LocalDisplayOn);
    EXPECT_FALSE(EventEnabled(EvF10));
    for (int16_t row = 1; row <= 25; ++row) EXPECT_EQ(ScreenRowText(row), std::string(80, ' ')) << row;
    EXPECT_FALSE(Screen.cursorVisible);
    EXPECT_EQ(Screen.row, 1);
    EXPECT_EQ(Screen.col, 1);
    // The whole screen is the window, in light grey on black.
    EXPECT_EQ(Screen.top, 1);
    EXPECT_EQ(Screen.bottom, 25);
    EXPECT_EQ(Screen.attr, 0x07);
    EXPECT_EQ(ScreenAttrAt(25, 80), 0x07);

    Press({kF9});
    EXPECT_TRUE(Call.caller.LocalDisplayOn);
    EXPECT_TRUE(EventEnabled(EvF10));
    EXPECT_EQ(ScreenRowText(25).substr(59, 9), "HOME=Help");
    EXPECT_EQ(ScreenRowText(24).substr(0, 3), "1 (");
    EXPECT_EQ(ScreenAttrAt(25, 80), 0x70);
    EXPECT_EQ(ScreenRowText(4).substr(0, 5), "     ");  // not redrawn
    EXPECT_TRUE(Screen.cursorVisible);
    EXPECT_EQ(Screen.row, 6);
    EXPECT_EQ(Screen.col, 9);
    EXPECT_EQ(Screen.top, 1);
    EXPECT_EQ(Screen.bottom, 23);
}

int f10Runs = 0;
void CountF10() { ++f10Runs; }

TEST_F(HotKeys, F10WithDisplayOffIsNotRemembered) {
    f10Runs = 0;
    EventBind(EvF10, CountF10);
    Press({kF9, kF10, kF9});
    EXPECT_EQ(f10Runs, 0);
    EXPECT_TRUE(KeyQueue().empty());
    Press({kF10});
    EXPECT_EQ(f10Runs, 1);
}

TEST_F(HotKeys, UpArrowThreeTimesGivesFifteenMinutes) {
    StatusLine();
    ASSERT_EQ(Call.caller.MinutesLeft, 60);
    for (int i = 0; i < 3; ++i) KeyPush(kUp);
    KeyPush(kEnter);
    GetInput({.fg = 7});
    EXPECT_EQ(Call.caller.TimeAdjust, -15);
    EXPECT_EQ(Call.caller.MinutesLeft, 75);
    EXPECT_EQ(ScreenRowText(25).substr(70, 3), " 75");
    EXPECT_EQ(Call.input.InputBuffer, "");
}

TEST_F(HotKeys, F8EndsTheDoor) {
    KeyPush(kF8);
    EXPECT_THROW(CheckPoint(), DoorEnd);
    EXPECT_TRUE(ShutdownBegun());
}

struct TickCase {
    int16_t minutesLeft;
    bool ends;
};

void PrintTo(const TickCase& c, std::ostream* os) { *os << c.minutesLeft << " minutes left"; }

class TimeCheckTick : public HotKeys, public ::testing::WithParamInterface<TickCase> {};

TEST_P(TimeCheckTick, EndsAtOneMinuteLeft) {
    const TickCase& c = GetParam();
    Call.caller.TimeLeftAtStart = c.minutesLeft;
    FakeClockAdvance(30000);  // the first tick falls due
    if (!c.ends) {
        CheckPoint();
        EXPECT_EQ(Call.caller.MinutesLeft, c.minutesLeft);
        EXPECT_TRUE(FakeLineSent().empty());
        EXPECT_EQ(Screen.row, 6);
        EXPECT_EQ(Screen.col, 9);
        EXPECT_FALSE(ShutdownBegun());
        return;
    }
    EXPECT_THROW(CheckPoint(), DoorEnd);
    const std::string notice = "\r\nSorry, but your time has expired!\x07\r\n";
    EXPECT_EQ(FakeLineSent().substr(0, notice.size()), notice);
    // Centred on the local screen, light red on black, on the next row.
    EXPECT_EQ(ScreenRowText(7).substr(22, 33), "Sorry, but your time has expired!");
    EXPECT_EQ(ScreenAttrAt(7, 23), 0x0C);
    EXPECT_TRUE(ShutdownBegun());
}

INSTANTIATE_TEST_SUITE_P(TimeCheck, TimeCheckTick,
                         ::testing::Values(TickCase{2, false}, TickCase{1, true}, TickCase{0, true}));

TEST_F(HotKeys, TickDuringAShutdownStartsNoSecondOne) {
    Call.caller.TimeLeftAtStart = 0;
    FakeClockAdvance(30000);  // due, and runs inside the goodbye's output
    EXPECT_THROW(ExitDoor(Goodbye::Say), DoorEnd);
    EXPECT_EQ(Count(FakeLineSent(), "Sorry, but your time has expired!"), 0u);
}

// Presses F8 once the goodbye has begun on the line; until then it comes
// back at every check point.
void F8OnceTheGoodbyeIsOut() { KeyPush(Count(FakeLineSent(), "Thank you for using") > 0 ? kF8 : kF3); }

TEST_F(HotKeys, F8DuringAShutdownStartsNoSecondOne) {
    EventBind(EvF3, F8OnceTheGoodbyeIsOut);
    KeyPush(kF3);
    EXPECT_THROW(ExitDoor(Goodbye::Say), DoorEnd);
    EXPECT_EQ(Count(FakeLineSent(), "Thank you for using"), 1u) << FakeLineSent();
    EXPECT_EQ(Count(FakeLineSent(), "reloads."), 1u);
    EXPECT_TRUE(KeyQueue().empty());  // F8 came and was taken
}

}  // namespace
