// Sysop chat and the shell: the minutes a chat gives back, who can end it,
// F10 and the other keys during it, the input it interrupted, and the
// shell's notices around a real run of the command interpreter.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "lintel/call.h"
#include "lintel/output.h"
#include "lintel/screens.h"
#include "lintel/shutdown.h"
#include "os/clock.h"
#include "os/process.h"
#include "sysop_env.h"
#include "term/doserror.h"
#include "testenv.h"
#include "tests/support/doubles/fake_clock.h"
#include "tests/support/doubles/fake_line.h"

namespace {

class ChatTest : public DoorTest {
   protected:
    TempDir dir{TempDir::Enter};
    void Start(const ClockTime& at) {
        ResetDoorForTest(at);
        SysopCaller();
        BindAndEnableSysopKeys();
    }
    void SetUp() override { Start(ClockTime{1994, 12, 20, 14, 3, 7, 0}); }
};

struct CreditCase {
    const char* name;
    ClockTime start;
    int64_t lengthMs;
    int16_t credit;
    const char* began;
    const char* ended;
};

void PrintTo(const CreditCase& c, std::ostream* os) { *os << c.name; }

class ChatCredit : public ChatTest, public ::testing::WithParamInterface<CreditCase> {};

TEST_P(ChatCredit, GivesBackClockMinuteChanges) {
    const CreditCase& c = GetParam();
    Start(c.start);
    // A local call: no port resets while the caller is quiet for minutes.
    Call.caller.LocalMode = true;
    Call.caller.BaudText = "LOCAL";
    FakeClockAt(c.lengthMs, [] { KeyPush(kEsc); });
    SysopChat();
    EXPECT_EQ(Call.caller.TimeAdjust, -c.credit);
    EXPECT_EQ(ScreenRowText(1).substr(0, 26), std::string("Sysop CHAT active at ") + c.began);
    EXPECT_EQ(ScreenAttrAt(1, 1), 0x0F);
    EXPECT_EQ(ScreenRowText(5).substr(0, 25), std::string("Sysop CHAT ended at ") + c.ended);
    // The credit is on the bar at once.
    EXPECT_EQ(Call.caller.MinutesInDoor, c.credit);
    EXPECT_EQ(Call.caller.MinutesLeft, 60);
    EXPECT_EQ(Call.input.EscEndsInput, 0);
    EXPECT_EQ(Call.input.InputBuffer, "");
    EXPECT_TRUE(EventEnabled(EvF10));
}

INSTANTIATE_TEST_SUITE_P(
    Chat, ChatCredit,
    ::testing::Values(
        CreditCase{"AcrossMidnight", {1994, 12, 20, 23, 58, 30, 0}, 300000, 5, "23:58", "00:03"},
        CreditCase{"SameMinute", {1994, 12, 20, 10, 0, 5, 0}, 50000, 0, "10:00", "10:00"},
        CreditCase{"OneMinuteChange", {1994, 12, 20, 10, 59, 50, 0}, 20000, 1, "10:59", "11:00"},
        CreditCase{
            "TwoChangesInLittleOverAMinute", {1994, 12, 20, 10, 0, 59, 0}, 62000, 2, "10:00", "10:02"}),
    [](const ::testing::TestParamInfo<CreditCase>& i) { return std::string(i.param.name); });

// A handler that takes a minute whenever it runs after the sysop's ESC;
// it presses its own key again so that it runs at every check point.
void MinuteAfterTheEsc() {
    if (Call.input.EscEndsInput == 1 && Call.input.InputBuffer == "\x1b") FakeClockAdvance(60000);
    if (Call.input.EscEndsInput == 1) KeyPush(kF3);
}

TEST_F(ChatTest, CreditCountsUpToTheEndOfTheClosingLine) {
    EventBind(EvF3, MinuteAfterTheEsc);
    FakeClockAt(1000, [] {
        KeyPush(kF3);
        KeyPush(kEsc);
    });
    SysopChat();
    // Handlers ran inside the closing line too: its minutes are chat time.
    EXPECT_EQ(Call.caller.TimeAdjust, -(MinuteOfDay() - (14 * 60 + 3)));
    EXPECT_GE(-Call.caller.TimeAdjust, 3);
}

TEST_F(ChatTest, OnlyTheSysopsEscEndsIt) {
    Start(ClockTime{1994, 12, 20, 10, 0, 50, 0});
    FakeClockAt(1000, [] { FakeLineFeed("\x1b"); });
    FakeClockAt(2000, [] { FakeLineFeed("hel"); });
    FakeClockAt(40000, [] { KeyPush(kEsc); });  // in the middle of the caller's line
    SysopChat();
    EXPECT_EQ(Call.caller.TimeAdjust, -1);  // 10:00 to 10:01: it ran until the sysop's ESC
    EXPECT_EQ(Count(FakeLineSent(), "hel"), 1u);
    EXPECT_EQ(Count(FakeLineSent(), "Sysop CHAT ended at 10:01"), 1u);
}

TEST_F(ChatTest, F10DuringTheChatIsNotRememberedAndF3ShowsOnlyLocally) {
    std::optional<std::string> legend;
    KeyPush(kF10);
    FakeClockAt(1000, [] { KeyPush(kF10); });
    FakeClockAt(2000, [] { KeyPush(kF3); });
    FakeClockAt(3000, [&] {
        legend = ScreenRowText(25);
        KeyPush(kEsc);
    });
    CheckPoint();  // the chat runs here; a remembered F10 would start a second one
    EXPECT_EQ(Count(FakeLineSent(), "Sysop CHAT active at"), 1u);
    ASSERT_TRUE(legend.has_value());
    EXPECT_EQ(legend->substr(0, 13), "  F3=Print[Y]");
    EXPECT_EQ(Call.caller.PrinterOn, -1);
    EXPECT_EQ(Count(FakeLineSent(), "Print["), 0u);
    EXPECT_EQ(Count(FakeLineSent(), "HOME=Help"), 0u);
    EXPECT_EQ(Call.status.LegendShown, 0);  // the chat's end put the bar back
    EXPECT_TRUE(EventEnabled(EvF10));
}

TEST_F(ChatTest, DisplaySwitchedOffAndOnDuringTheChatKeepsF10Off) {
    KeyPush(kF10);
    FakeClockAt(1000, [] { KeyPush(kF9); });
    FakeClockAt(2000, [] { KeyPush(kF9); });
    FakeClockAt(3000, [] { KeyPush(kF10); });
    FakeClockAt(4000, [] { KeyPush(kEsc); });
    CheckPoint();
    EXPECT_EQ(Count(FakeLineSent(), "Sysop CHAT active at"), 1u);
    EXPECT_TRUE(Call.caller.LocalDisplayOn);
    EXPECT_TRUE(EventEnabled(EvF10));
}

TEST_F(ChatTest, DisplaySwitchedOffDuringTheChatLeavesF10OffAfterIt) {
    KeyPush(kF10);
    FakeClockAt(1000, [] { KeyPush(kF9); });
    FakeClockAt(2000, [] { KeyPush(kEsc); });
    CheckPoint();
    EXPECT_FALSE(Call.caller.LocalDisplayOn);
    EXPECT_FALSE(EventEnabled(EvF10));
    KeyPush(kF9);
    CheckPoint();
    EXPECT_TRUE(EventEnabled(EvF10));
}

TEST_F(ChatTest, InterruptedInputGoesOnWithoutTheEsc) {
    FakeClockAt(1000, [] { KeyPush(kF10); });
    FakeClockAt(2000, [] { KeyPush(kEsc); });
    FakeClockAt(3000, [] { FakeLineFeed("yes\r"); });
    GetInput({.fg = 7});
    EXPECT_EQ(Call.input.InputBuffer, "yes");
}

// A chat begun at a pause prompt ends its lines as any chat does, and the
// prompt's ENTER still writes no line end: the prompt's choice belongs to
// its own input alone.
TEST_F(ChatTest, ChatDuringAPauseKeepsEachInputsLineEnds) {
    FakeClockAt(1000, [] { KeyPush(kF10); });
    FakeClockAt(2000, [] { KeyPushText("hi\r"); });
    FakeClockAt(3000, [] { KeyPush(kEsc); });
    FakeClockAt(4000, [] { FakeLineFeed("\r"); });
    PressEnter();
    const std::string sent = FakeLineSent();
    EXPECT_EQ(Count(sent, "hi\r\n\r\n\r\nSysop CHAT ended at 14:03\r\n"), 1u) << sent;
    EXPECT_FALSE(sent.ends_with("ended at 14:03\r\n\r\n")) << sent;
}

TEST_F(ChatTest, NextChatDoesNotEndAtOnce) {
    FakeClockAt(1000, [] { KeyPush(kEsc); });
    SysopChat();
    // Started straight after the first, before any other input.
    FakeClockAt(45000, [] { KeyPush(kEsc); });
    SysopChat();
    EXPECT_EQ(FakeClockNextAction(), -1);  // it waited for its own ESC
    EXPECT_EQ(Count(FakeLineSent(), "Sysop CHAT ended at 14:03"), 2u);
}

TEST_F(ChatTest, TimeRunningOutEndsItWithoutCredit) {
    Call.caller.TimeLeftAtStart = 1;  // the first tick, 30 seconds into the chat, ends it
    KeyPush(kF10);
    EXPECT_THROW(CheckPoint(), DoorEnd);
    EXPECT_EQ(Count(FakeLineSent(), "Sorry, but your time has expired!"), 1u);
    EXPECT_EQ(Count(FakeLineSent(), "Sysop CHAT ended"), 0u);
    EXPECT_EQ(Call.caller.TimeAdjust, 0);
}

class DosShellTest : public ChatTest {
   protected:
    std::optional<std::string> savedComspec;
    void SetUp() override {
        ChatTest::SetUp();
        if (const char* c = getenv("COMSPEC")) savedComspec = c;
        SetCursor(5, 1);
    }
    void TearDown() override {
        if (savedComspec)
            setenv("COMSPEC", savedComspec->c_str(), 1);
        else
            unsetenv("COMSPEC");
    }
    void UseShell(const std::string& body) {
        dir.Write("shell.sh", "#!/bin/sh\n" + body);
        chmod(dir.File("shell.sh").c_str(), 0755);
        setenv("COMSPEC", dir.File("shell.sh").c_str(), 1);
    }
};

TEST_F(DosShellTest, RunsTheInterpreterBetweenTheNotices) {
    UseShell("echo ran > '" + dir.File("marker") + "'\n");
    FakeClockAdvance(5000);
    DosShell();
    EXPECT_EQ(dir.Read("marker"), "ran\n");
    EXPECT_EQ(FakeLineSent(),
              "\r\nSysop has exited to DOS ...\r\n\r\n"
              "\f"
              "\r\n\r\n"
              "I'm back. Thanks for waiting!\r\n"
              "\r\n"
              "Press ENTER to continue\r\n");
    // Both lines centred near the top of the cleared screen.
    EXPECT_EQ(ScreenRowText(3).substr(24, 29), "I'm back. Thanks for waiting!");
    EXPECT_EQ(ScreenAttrAt(3, 25), 0x0B);
    EXPECT_EQ(ScreenRowText(5).substr(27, 23), "Press ENTER to continue");
    EXPECT_EQ(ScreenRowText(1), std::string(80, ' '));
    EXPECT_EQ(ScreenRowText(25).substr(59, 9), "HOME=Help");
    EXPECT_FLOAT_EQ(Call.caller.InactivityStart, static_cast<float>(SecondsSinceMidnight()));
    EXPECT_EQ(Output.CursorRow, 6);
}

TEST_F(DosShellTest, F5RunsItAsAHotKey) {
    UseShell("echo ran > '" + dir.File("marker") + "'\n");
    KeyPush(kF5);
    CheckPoint();
    EXPECT_TRUE(std::filesystem::exists(dir.File("marker")));
    EXPECT_EQ(Count(FakeLineSent(), "Press ENTER to continue"), 1u);
    // The handlers are live again.
    KeyPush(kF3);
    CheckPoint();
    EXPECT_EQ(Call.caller.PrinterOn, -1);
}

TEST_F(DosShellTest, InterpreterThatCannotStartIsError5) {
    setenv("COMSPEC", dir.File("no-such-shell").c_str(), 1);
    try {
        DosShell();
        FAIL() << "no error";
    } catch (const DoorError& e) {
        EXPECT_EQ(e.number, 5);
    }
    EXPECT_EQ(FakeLineSent(), "\r\nSysop has exited to DOS ...\r\n\r\n");
    // The hold ended with the shell.
    KeyPush(kF3);
    CheckPoint();
    EXPECT_EQ(Call.caller.PrinterOn, -1);
}

}  // namespace
