// Line input: echo and editing from the line and the keyboard, the endings,
// word wrap, the time limit, the inactivity timeout with its port reset,
// the carrier watch, the sysop's arrow keys, and a caller's byte flood.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <random>

#include "lintel/call.h"
#include "lintel/events.h"
#include "lintel/input.h"
#include "lintel/output.h"
#include "lintel/record.h"
#include "lintel/shutdown.h"
#include "lintel/status.h"
#include "os/clock.h"
#include "os/console.h"
#include "os/process.h"
#include "os/serial.h"
#include "os/serial_backend.h"
#include "os/wait.h"
#include "term/screen.h"
#include "testenv.h"
#include "tests/support/doubles/fake_clock.h"
#include "tests/support/doubles/fake_line.h"

namespace {

const std::string E = "\x1b";

// Sets the caller's fields and leaves the port alone, so calling it after LocalCaller does not
// reopen the line that LocalCaller closed. AnsiDetected and GraphicsMode go together here; the
// first word wrap test turns on GraphicsMode alone.
void RemoteCaller(bool ansi) {
    Call.caller.LocalMode = false;
    Call.caller.BaudText = "9600";
    Call.caller.ComPort = 1;
    Call.caller.AnsiDetected = ansi;
    Call.caller.GraphicsMode = ansi;
}

void LocalCaller() {
    Call.caller.LocalMode = true;
    Call.caller.BaudText = "LOCAL";
    Call.caller.ComPort = 0;
    ComClose();
}

// Works from the time of day without the date, so it holds for spans under 24 hours. A smaller end
// value means midnight has passed: from 23:59:50 (86390) to 00:00:50 (50) gives 50 + 86400 - 86390
// = 60.
double ElapsedSeconds(const ClockTime& from) {
    ClockTime t = ClockNow();
    double a = from.hour * 3600 + from.minute * 60 + from.second + from.micro / 1e6;
    double b = t.hour * 3600 + t.minute * 60 + t.second + t.micro / 1e6;
    if (b < a) b += 86400;
    return b - a;
}

// 14:03:07 is 50587 seconds after midnight: a whole number that a float holds exactly, and far
// enough from midnight that tests of a few minutes do not cross it.
const ClockTime kStart{1994, 12, 20, 14, 3, 7, 0};

// Each test starts at kStart with a plain 9600 baud caller on port 1. Tests on other terms change
// the fields or call LocalCaller afterwards. Time then passes on the fake clock while GetInput
// waits, and callbacks set with FakeClockAt play the caller, the sysop or the line.
class InputTest : public ::testing::Test {
   protected:
    void SetUp() override {
        // Comes first, because the lines below put their own values over whatever the reset
        // leaves, and the minutes are to be read from the newly set clock.
        ResetDoorForTest(kStart);
        Call.caller.LocalDisplayOn = true;
        Call.caller.BbsName = "The Reel Board";
        Call.caller.DoorStartMinute = MinuteOfDay();
        Call.caller.LogonMinute = MinuteOfDay();
        RemoteCaller(false);
    }
};

// Extended keys carry character 0 and are told apart by their scan code alone.
PcKey Extended(unsigned char scan) { return PcKey{0, scan, 0}; }

// --- The table: what the caller types, what comes back -----------------

struct TypedCase {
    const char* name;
    bool local;  // the sysop types, no caller on the line
    bool ansi;   // an ANSI colour caller
    int16_t maxLen;
    // Written as 0 or 1 in the table below.
    bool skipLineEnd;    // no line end after ENTER or the maximum
    std::string line;    // bytes waiting on the line
    std::string keys;    // keys waiting on the local keyboard
    std::string buffer;  // the input buffer afterwards
    std::string wire;    // what the caller received
    // Compared as a prefix. The blank that ends most entries matters: it shows that no erased or
    // surplus character is left behind the text.
    std::string row1;    // the start of local row 1 afterwards
};

// GoogleTest finds this by argument type, so it has to stay in the type's own namespace. A failure
// then prints the case name instead of the raw bytes of the structure.
void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

class GetInputTable : public InputTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(GetInputTable, EchoesAndEnds) {
    const TypedCase& c = GetParam();
    if (c.local)
        LocalCaller();
    else
        RemoteCaller(c.ansi);
    // Line and keyboard are both filled before the call, so the whole case is decided by the order
    // in which GetInput takes what is waiting.
    FakeLineFeed(c.line);
    KeyPushText(c.keys);
    GetInput({.maxLen = c.maxLen, .fg = 14, .skipLineEnd = c.skipLineEnd});
    EXPECT_EQ(Call.input.InputBuffer, c.buffer);
    EXPECT_EQ(FakeLineSent(), c.wire);
    EXPECT_EQ(ScreenRowText(1).substr(0, c.row1.size()), c.row1);
}

// Literals such as "4\x7f" "3\r" are split because a hex escape would swallow a following hex
// digit, and the string with a NUL inside needs its length of 6 given. An ANSI caller gets a
// cursor position and a colour before each echoed character, where colour 14 becomes bright yellow
// on black, 1;33;40. In LineAndKeyboardTogether the key "b" is taken after the line's "a" but
// before its ENTER, which gives "ab".
INSTANTIATE_TEST_SUITE_P(
    Cases, GetInputTable,
    ::testing::Values(
        TypedCase{"MaxLenOneTakesFirstKey", false, false, 1, 0, "xy", "", "x", "x\r\n", "x "},
        TypedCase{"EnterAlone", false, false, 0, 0, "\r", "", "", "\r\n", "  "},
        TypedCase{"EnterAloneMaxLenOne", false, false, 1, 0, "\r", "", "", "\r\n", "  "},
        TypedCase{"BackspaceOnEmptyChangesNothing", false, false, 0, 0, "\b\ba\r", "", "a", "a\r\n", "a "},
        TypedCase{"BackspaceErasesLastEcho", false, false, 0, 0, "ab\bc\r", "", "ac", "ab\b \bc\r\n", "ac "},
        TypedCase{"DelFromTheLineIsBackspace", false, false, 0, 0,
                  "4\x7f"
                  "3\r",
                  "", "3", "4\b \b3\r\n", "3 "},
        TypedCase{"DelOnEmptyChangesNothing", false, false, 0, 0,
                  "\x7f"
                  "a\r",
                  "", "a", "a\r\n", "a "},
        TypedCase{"DelFromTheKeyboardIsALetter", false, false, 0, 0, "", "\x7f\r", "\x7f", "\x7f\r\n",
                  "\x7f "},
        TypedCase{"EscAndLineFeedIgnored", false, false, 0, 0, "a\x1b\nb\r", "", "ab", "ab\r\n", "ab "},
        TypedCase{"ControlAndHighBytesIgnored", false, false, 0, 0, std::string("\x01\x80\xff\0a\r", 6), "",
                  "a", "a\r\n", "a "},
        TypedCase{"ColourCodesEchoedAsTyped", false, false, 0, 0, "@x@\r", "", "@x@", "@x@\r\n", "@x@ "},
        TypedCase{"ColourCodesAnsiCaller", false, true, 0, 0, "@x@\r", "", "@x@",
                  E + "[1;1f" + E + "[1;33;40m@" + E + "[1;2f" + E + "[1;33;40mx" + E + "[1;3f" + E +
                      "[1;33;40m@\r\n",
                  "@x@ "},
        TypedCase{"SkipLineEndOnEnter", false, false, 0, 1, "ok\r", "", "ok", "ok", "ok "},
        TypedCase{"SkipLineEndOnMaxLen", false, false, 2, 1, "okay", "", "ok", "ok", "ok "},
        TypedCase{"SysopTypesForCaller", false, false, 0, 0, "", "hi\r", "hi", "hi\r\n", "hi "},
        TypedCase{"SysopBackspace", false, false, 0, 0, "", "ab\bc\r", "ac", "ab\b \bc\r\n", "ac "},
        TypedCase{"LineAndKeyboardTogether", false, false, 0, 0, "a\r", "b", "ab", "ab\r\n", "ab "},
        TypedCase{"LocalCallSendsNothing", true, false, 0, 0, "zz\r", "hi\r", "hi", "", "hi "},
        TypedCase{"LocalEscIgnoredOutsideChat", true, false, 0, 0, "",
                  "a\x1b"
                  "b\r",
                  "ab", "", "ab "}),
    [](const ::testing::TestParamInfo<TypedCase>& i) { return std::string(i.param.name); });

// ESC replaces what was typed: "ab" has been echoed, which leaves the cursor in column 3, but the
// buffer holds the ESC alone, so the calling code can tell this ending from a typed line.
TEST_F(InputTest, EscEndsInputDuringChat) {
    LocalCaller();
    Call.input.EscEndsInput = 1;
    KeyPushText(
        "ab\x1b"
        "cd\r");
    GetInput({.fg = 14});
    EXPECT_EQ(Call.input.InputBuffer, "\x1b");
    EXPECT_EQ(Output.CursorRow, 1);  // no line end
    EXPECT_EQ(Output.CursorCol, 3);
}

// The flag applies to the local keyboard. An ESC byte from the caller is dropped as in any other
// input, and reading goes on to the ENTER.
TEST_F(InputTest, EscFromTheLineNeverEndsAChat) {
    Call.input.EscEndsInput = 1;
    FakeLineFeed(
        "a\x1b"
        "b\r");
    GetInput({.fg = 14});
    EXPECT_EQ(Call.input.InputBuffer, "ab");
}

// --- The sysop's keys ------------------------------------------------------

struct SysopKeyCase {
    const char* name;
    unsigned char scan;
    // Minutes taken away from the caller, so a gift of five is -5.
    int16_t timeAdjust;
    int32_t security;
};

void PrintTo(const SysopKeyCase& c, std::ostream* os) { *os << c.name; }

class SysopKeys : public InputTest, public ::testing::WithParamInterface<SysopKeyCase> {};

TEST_P(SysopKeys, ChangeTimeOrSecurityAndLeaveTheInput) {
    const SysopKeyCase& c = GetParam();
    Call.caller.TimeLeftAtStart = 30;
    Call.caller.SecurityLevel = 100;
    FakeLineFeed("ab");
    // The key comes after "ab" is waiting, and the "c" is scheduled from inside the callback, so
    // it follows the key. The buffer "abc" then shows that the key neither ended the input nor
    // added a character to it.
    FakeClockAt(1000, [&] {
        KeyPush(Extended(c.scan));
        FakeClockAt(1000, [] { FakeLineFeed("c\r"); });
    });
    GetInput({.fg = 14});
    TimeUpdate();
    EXPECT_EQ(Call.input.InputBuffer, "abc");
    EXPECT_EQ(Call.caller.TimeAdjust, c.timeAdjust);
    EXPECT_EQ(Call.caller.SecurityLevel, c.security);
    // With the up arrow the adjustment is -5, so 30 - (-5) = 35 minutes; the down arrow gives 30 -
    // 5 = 25.
    EXPECT_EQ(Call.caller.MinutesLeft, 30 - c.timeAdjust);
}

// Each arrow changes one value and must leave the other as it was: time moves in steps of five
// minutes, security in steps of one from 100.
INSTANTIATE_TEST_SUITE_P(Keys, SysopKeys,
                         ::testing::Values(SysopKeyCase{"UpGivesFiveMinutes", 72, -5, 100},
                                           SysopKeyCase{"DownTakesFive", 80, 5, 100},
                                           SysopKeyCase{"LeftLowersSecurity", 75, 0, 99},
                                           SysopKeyCase{"RightRaisesSecurity", 77, 0, 101},
                                           SysopKeyCase{"OtherExtendedKeyIgnored", 59, 0, 100}),
                         [](const ::testing::TestParamInfo<SysopKeyCase>& i) {
                             return std::string(i.param.name);
                         });

TEST_F(InputTest, UpArrowShowsOnTheStatusLine) {
    Call.caller.TimeLeftAtStart = 30;
    KeyPush(Extended(72));
    FakeClockAt(1000, [] { FakeLineFeed("\r"); });
    GetInput({.fg = 14});
    TimeUpdate();
    EXPECT_EQ(Call.caller.MinutesLeft, 35);
    // The blank before 35 keeps a longer number that merely ends in 35 from passing.
    EXPECT_NE(ScreenRowText(25).find(" 35"), std::string::npos) << ScreenRowText(25);
}

// The Home key sets the legend flag and is used up by that: the ENTER one second later still finds
// an empty buffer.
TEST_F(InputTest, HomeShowsTheLegend) {
    KeyPush(Extended(71));
    FakeClockAt(1000, [] { FakeLineFeed("\r"); });
    GetInput({.fg = 14});
    EXPECT_EQ(Call.status.LegendShown, 1);
    EXPECT_EQ(Call.input.InputBuffer, "");
}

// --- Word wrap ---------------------------------------------------------

TEST_F(InputTest, WordWrapMovesTheLastWordDown) {
    Call.caller.GraphicsMode = true;  // colours on the local screen, a plain wire
    // From column 70, "abc" fills 70 to 72, the blank 73 and "defghi" 74 to 79, so the cursor
    // reaches column 80 before the "j" is read.
    SetCursor(5, 70);
    FakeLineFeed("abc defghij\r");
    GetInput({.fg = 14});
    // The echo of "i" reached column 80: "defghi" goes to the next row.
    EXPECT_EQ(Call.input.InputBuffer, "abc defghi");
    // Columns 70 to 80, eleven characters: "abc", the blank between the words, and the emptied
    // places of the word that moved.
    EXPECT_EQ(ScreenRowText(5).substr(69), "abc" + std::string(8, ' '));
    EXPECT_EQ(ScreenRowText(6).substr(0, 7), "defghi ");
    EXPECT_EQ(Output.CursorRow, 6);
    EXPECT_EQ(Output.CursorCol, 7);
    // The six blanks erase the six letters of "defghi", then the word is sent again on the new
    // row. The input ends there without ENTER.
    EXPECT_EQ(FakeLineSent(), "abc defghi      \r\ndefghi");  // no further line end
    EXPECT_EQ(ScreenAttrAt(6, 1), ScreenAttribute(14, 0));
    EXPECT_EQ(ComReadByte(), 'j');  // the rest waits for the next input
}

TEST_F(InputTest, WordWrapOfSysopKeysInLightCyan) {
    LocalCaller();
    Call.caller.GraphicsMode = true;
    // From column 75, "ab cd" ends in column 79 and the cursor reaches 80, so "cd" moves down
    // before the "e" is taken.
    SetCursor(2, 75);
    KeyPushText("ab cdef");
    GetInput({.fg = 14});
    EXPECT_EQ(Call.input.InputBuffer, "ab cd");
    EXPECT_EQ(ScreenRowText(3).substr(0, 3), "cd ");
    // The moved word keeps the colour of the sysop's keys, 11, although the input was asked for in
    // 14.
    EXPECT_EQ(ScreenAttrAt(3, 1), ScreenAttribute(11, 0));
}

// Without a blank there is no word to move, so the input goes on. "w" and "x" take columns 78 and
// 79, "y" column 80, and "z" is written over it there; the buffer and the caller still get all
// four letters.
TEST_F(InputTest, NoBlankNoWrapEchoesStayAtColumn80) {
    SetCursor(3, 78);
    FakeLineFeed("wxyz\r");
    GetInput({.fg = 14});
    EXPECT_EQ(Call.input.InputBuffer, "wxyz");
    EXPECT_EQ(ScreenRowText(3).substr(77), "wxz");
    EXPECT_EQ(FakeLineSent(), "wxyz\r\n");
}

// --- Time limit ---------------------------------------------------------

TEST_F(InputTest, TimeLimitGivesMinusOneWithoutLineEnd) {
    // The keys at 10 seconds show that the limit runs from the start of the input. Counted from
    // the last key it would end at 240 seconds, outside the bounds below. What was typed is
    // replaced by "-1".
    FakeClockAt(10000, [] { FakeLineFeed("abc"); });
    GetInput({.seconds = 230, .fg = 14});
    EXPECT_EQ(Call.input.InputBuffer, "-1");
    EXPECT_EQ(FakeLineSent(), "abc");
    double t = ElapsedSeconds(kStart);
    EXPECT_GT(t, 230.0);
    EXPECT_LT(t, 231.5);
}

TEST_F(InputTest, NegativeSecondsCountLikePositive) {
    LocalCaller();
    GetInput({.seconds = -90, .fg = 14});
    EXPECT_EQ(Call.input.InputBuffer, "-1");
    EXPECT_NEAR(ElapsedSeconds(kStart), 90.0, 1.0);
}

// Sixty seconds from 23:59:50 end at 00:00:50. A limit compared by time of day without allowing
// for midnight would not end there.
TEST_F(InputTest, TimeLimitAcrossMidnight) {
    const ClockTime late{1994, 12, 20, 23, 59, 50, 0};
    ResetDoorForTest(late);
    LocalCaller();
    GetInput({.seconds = 60, .fg = 14});
    EXPECT_EQ(Call.input.InputBuffer, "-1");
    ClockTime t = ClockNow();
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    EXPECT_GE(t.second, 50);
    EXPECT_LE(t.second, 51);
}

// --- Inactivity -------------------------------------------------------------

// A last key stored in single precision may round past the clock's own
// reading; that must not look like a key from before midnight.
TEST_F(InputTest, RoundedLastKeyIsNotADayAgo) {
    // The time is 86399.999 seconds, and floats of this size are 1/128 apart, so it is stored as
    // 86400. Now minus last key is then slightly below zero, and adding a day for midnight would
    // make nearly 24 hours of idling and end the door before the keys arrive.
    ResetDoorForTest(ClockTime{1994, 12, 20, 23, 59, 59, 999000});
    LocalCaller();
    FakeClockAt(1000, [] { KeyPushText("ok\r"); });
    GetInput({.fg = 14});
    EXPECT_EQ(Call.input.InputBuffer, "ok");
}

// A limit in seconds and the text the caller is shown for it.
struct NoticeCase {
    int16_t limit;
    const char* notice;
};

void PrintTo(const NoticeCase& c, std::ostream* os) { *os << "limit " << c.limit; }

class KeyboardTimeoutNotice : public InputTest, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(KeyboardTimeoutNotice, EndsTheDoorWithTheNotice) {
    Call.input.KeyboardTimeoutSeconds = GetParam().limit;
    Call.caller.ProductName = "Reelhouse";
    // Limits under 60 seconds are replaced by 300, which is why the case of 30 expects a notice of
    // 5.0 minutes.
    int16_t effective = Call.input.KeyboardTimeoutSeconds < 60 ? 300 : Call.input.KeyboardTimeoutSeconds;
    // At the default start and a limit of 240 this is 50587 - 240 = 50347. The timeout needs more
    // than the limit, so this call must return.
    float lastKey = static_cast<float>(SecondsSinceMidnight()) - effective;
    KeyboardTimeout(lastKey);  // exactly at the limit: not yet
    EXPECT_EQ(FakeLineSent(), "");
    // The replacement is written back to the field: 30 has become 300 after the first call, even
    // though nothing timed out.
    EXPECT_EQ(Call.input.KeyboardTimeoutSeconds, effective);

    lastKey -= 1;
    int64_t before = MonoMillis();
    EXPECT_THROW(KeyboardTimeout(lastKey), DoorEnd);
    std::string notice = GetParam().notice;
    // The 7 is the four bytes of the two line ends before the notice plus the bell and line end
    // after it.
    EXPECT_EQ(FakeLineSent().substr(0, notice.size() + 7), "\r\n\r\n" + notice + "\x07\r\n")
        << FakeLineSent();
    // The notice stays up for three seconds before DoorEnd is thrown.
    EXPECT_GE(MonoMillis() - before, DelayMillis(3));
    EXPECT_NE(FakeLineSent().find("Thank you for using Reelhouse"), std::string::npos);  // the goodbye
    // Centred on the local screen.
    int col = (80 - static_cast<int>(notice.size())) / 2;
    // The column is fixed but the row is not, so the rows above the bottom two are searched. A
    // notice of 40 characters starts in column (80 - 40) / 2 = 20, index 19 of the row text.
    bool found = false;
    for (int16_t r = 1; r <= 23; ++r)
        if (ScreenRowText(r).substr(col - 1, notice.size()) == notice) found = true;
    EXPECT_TRUE(found);
}

INSTANTIATE_TEST_SUITE_P(Limits, KeyboardTimeoutNotice,
                         ::testing::Values(NoticeCase{240, "Keyboard timeout after 4.0 minutes . . ."},
                                           NoticeCase{90, "Keyboard timeout after 1.50 minutes . . ."},
                                           NoticeCase{65, "Keyboard timeout after 1.8 minutes . . ."},
                                           NoticeCase{30, "Keyboard timeout after 5.0 minutes . . ."}));

TEST_F(InputTest, KeyboardTimeoutAcrossMidnight) {
    ResetDoorForTest(ClockTime{1994, 12, 21, 0, 0, 30, 0});
    Call.caller.LocalMode = true;
    // The clock reads 30 and the last key 86399, so the idle time is 30 - 86399 + 86400 = 31
    // seconds. The next two values give 130, still inside the limit, and 330, which is past it.
    float lastKey = 86399.0f;  // 31 seconds ago
    KeyboardTimeout(lastKey);
    EXPECT_EQ(FakeLineSent(), "");
    lastKey = 86300.0f;  // 130 seconds ago
    KeyboardTimeout(lastKey);
    lastKey = 86100.0f;  // 330 seconds ago
    EXPECT_THROW(KeyboardTimeout(lastKey), DoorEnd);
}

// With no time limit given, inactivity is what ends the wait. The upper bound also shows that the
// port resets on the way do not put the timeout off.
TEST_F(InputTest, IdleCallerTimedOutAfterTheLimit) {
    EXPECT_THROW(GetInput({.fg = 14}), DoorEnd);
    EXPECT_NE(FakeLineSent().find("Keyboard timeout after 4.0 minutes . . .\x07"), std::string::npos);
    double t = ElapsedSeconds(kStart);
    EXPECT_GT(t, 240.0 + 2.9);  // the limit, then the three-second pause
    EXPECT_LT(t, 245.0);
}

TEST_F(InputTest, BackspaceOnlyCallerTimedOut) {
    // A backspace every ten seconds, with nothing to erase, does not count as typing. If it
    // renewed the last key time, the caller would stay past 390 seconds.
    for (int s = 10; s < 400; s += 10) FakeClockAt(s * 1000, [] { FakeLineFeed("\b"); });
    EXPECT_THROW(GetInput({.fg = 14}), DoorEnd);
    EXPECT_NE(FakeLineSent().find("Keyboard timeout after"), std::string::npos);
    EXPECT_LT(ElapsedSeconds(kStart), 245.0);
}

// Each key typed is answered in one write: its echo, and a backspace's
// three bytes together.
TEST_F(InputTest, EachKeysEchoIsOneWrite) {
    // The bytes come 100 ms apart so that each is answered by itself; fed together, the write
    // count would say less about single keys.
    FakeClockAt(100, [] { FakeLineFeed("a"); });
    FakeClockAt(200, [] { FakeLineFeed("b"); });
    FakeClockAt(300, [] { FakeLineFeed("\b"); });
    FakeClockAt(400, [] { FakeLineFeed("\r"); });
    GetInput({.fg = 14});
    EXPECT_EQ(Call.input.InputBuffer, "a");
    std::string sent = FakeLineSent();
    EXPECT_EQ(sent, "ab\b \b\r\n");
    EXPECT_EQ(FakeLineWriteCount(), 4);  // a, b, the backspace, the line end
}

TEST_F(InputTest, TypingKeepsTheCallerIn) {
    // Nine keys 100 seconds apart, then ENTER at 1000 seconds: far beyond the 240 second limit in
    // total, but no single gap reaches it. Each gap is also long enough for port resets, which
    // must not lose the text typed so far.
    for (int s = 100; s < 1000; s += 100) FakeClockAt(s * 1000, [] { FakeLineFeed("x"); });
    FakeClockAt(1000000, [] { FakeLineFeed("\r"); });
    GetInput({.fg = 14});
    EXPECT_EQ(Call.input.InputBuffer, "xxxxxxxxx");
}

// --- Port reset ----------------------------------------------------------

TEST_F(InputTest, PortResetAfterFiftySecondsIdle) {
    // Port state noted while GetInput is still running; afterwards the port is open again and the
    // closed stretch could not be seen.
    struct Seen {
        int opens, closes;
        bool open;
    } at51{}, at52{};
    FakeClockAt(51000, [&] { at51 = {FakeLineOpenCount(), FakeLineCloseCount(), ComIsOpen()}; });
    FakeClockAt(52000, [&] { at52 = {FakeLineOpenCount(), FakeLineCloseCount(), ComIsOpen()}; });
    // The carrier event is live during the resets, so this also checks that closing the port on
    // purpose does not end the door as a lost caller. It must still be enabled afterwards.
    EventBind(EvCarrier, CarrierLost);
    EventEnable(EvCarrier);
    // 57 seconds ends after the last of the three resets has reopened the port, at about 56, and
    // before another round begins.
    GetInput({.seconds = 57, .fg = 14});
    EXPECT_EQ(Call.input.InputBuffer, "-1");
    // Closed at 50 s, open again about two seconds later.
    EXPECT_EQ(at51.opens, 1);
    EXPECT_EQ(at51.closes, 1);
    EXPECT_FALSE(at51.open);
    EXPECT_GE(at52.opens, 2);
    // Every check inside the window resets again: at about 50, 52 and 54 s.
    EXPECT_EQ(FakeLineCloseCount(), 3);
    // One open from the start of the test and one for each of the three resets.
    EXPECT_EQ(FakeLineOpenCount(), 4);
    EXPECT_TRUE(ComIsOpen());
    EXPECT_TRUE(EventEnabled(EvCarrier));
    EXPECT_FALSE(Call.caller.LocalMode);
}

TEST_F(InputTest, SecondWindowResetsToo) {
    // Runs as the second idle window begins: the first one's three resets are done and no more
    // have followed. The second adds three, which makes six.
    FakeClockAt(100000, [] { EXPECT_EQ(FakeLineCloseCount(), 3); });
    GetInput({.seconds = 117, .fg = 14});
    EXPECT_EQ(FakeLineCloseCount(), 6);
    EXPECT_TRUE(ComIsOpen());
}

TEST_F(InputTest, NoPortResetInLocalMode) {
    LocalCaller();
    // Counted after LocalCaller, which closes the port itself. The 120 seconds then pass both the
    // 50 and the 100 second marks.
    int opens = FakeLineOpenCount(), closes = FakeLineCloseCount();
    GetInput({.seconds = 120, .fg = 14});
    EXPECT_EQ(FakeLineOpenCount(), opens);
    EXPECT_EQ(FakeLineCloseCount(), closes);
}

TEST_F(InputTest, CarrierGoneAfterPortReset) {
    // The carrier drops while the port is closed for the reset, when it cannot be seen, so the
    // loss is found at the reopen one second later.
    FakeClockAt(51000, [] { FakeLineDropCarrier(); });
    EXPECT_THROW(GetInput({.fg = 14}), DoorEnd);
    EXPECT_NEAR(ElapsedSeconds(kStart), 52.0, 0.1);  // at the reopen
    EXPECT_EQ(ScreenRowText(10).substr(19, 16), "Carrier lost ...");
}

// --- Carrier ----------------------------------------------------------------

TEST_F(InputTest, LostCarrierEndsTheDoorWithLocalNotice) {
    FakeLineFeed("ab");
    FakeClockAt(5000, [] { FakeLineDropCarrier(); });
    EXPECT_THROW(GetInput({.fg = 14}), DoorEnd);
    EXPECT_NEAR(ElapsedSeconds(kStart), 5.0, 0.01);
    std::string notice = "Carrier lost ... Loading The Reel Board";
    EXPECT_EQ(ScreenRowText(10).substr(19, notice.size()), notice);
    EXPECT_EQ(ScreenAttrAt(10, 20), ScreenAttribute(12, 0));
    // "Carrier lost ..." takes columns 20 to 35 in colour 12; column 36, the blank after it,
    // already has the second part's colour.
    EXPECT_EQ(ScreenAttrAt(10, 36), ScreenAttribute(11, 0));
    EXPECT_EQ(FakeLineSent().find("Carrier"), std::string::npos);  // local screen only
}

TEST_F(InputTest, CarrierNoticeNeedsTheLocalDisplay) {
    Call.caller.LocalDisplayOn = false;
    FakeLineDropCarrier();
    // The display setting decides about the notice alone: the door still ends, and row 10 stays
    // blank.
    EXPECT_THROW(CheckCarrier(), DoorEnd);
    EXPECT_EQ(ScreenRowText(10), std::string(80, ' '));
}

TEST_F(InputTest, CarrierNoticeSendsTheCallerOnlyTheClear) {
    Call.caller.ProductName = "Reelhouse";
    EXPECT_THROW(CheckCarrier(), DoorEnd);
    EXPECT_EQ(FakeLineSent(), "\f");  // no goodbye
    EXPECT_EQ(ScreenRowText(10).substr(19, 16), "Carrier lost ...");
}

TEST_F(InputTest, HangupSignalEndsALocalCall) {
    LocalCaller();
    // The hangup signal has to end the input even though the carrier event is not enabled and the
    // port is closed.
    EventBind(EvCarrier, CarrierLost);  // bound, not enabled, as in a local call
    FakeClockAt(2000, [] { RaiseHangup(); });
    EXPECT_THROW(GetInput({.fg = 14}), DoorEnd);
    EXPECT_NEAR(ElapsedSeconds(kStart), 2.0, 0.01);
}

TEST_F(InputTest, StdioLineKeptAtThePortReset) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // The port is closed before the line is switched to the socket and then opened again, so the
    // port that is open belongs to the new line.
    ComClose();
    LineUseStdioFds(fds[0], fds[0]);
    ComOpen({.port = 1});
    int fd = ComFd();
    bool openAt51 = false, openAt53 = false;
    FakeClockAt(51000, [&] { openAt51 = ComIsOpen(); });
    FakeClockAt(53000, [&] { openAt53 = ComIsOpen(); });
    GetInput({.seconds = 57, .fg = 14});
    // At 51 seconds the fake line of the earlier tests is closed for its reset. A line given as
    // descriptors stays open with the same descriptor number, since it could not be opened again
    // by port.
    EXPECT_TRUE(openAt51);
    EXPECT_TRUE(openAt53);
    EXPECT_EQ(Call.input.InputBuffer, "-1");
    EXPECT_TRUE(ComIsOpen());
    EXPECT_EQ(ComFd(), fd);
    EXPECT_NEAR(ElapsedSeconds(kStart), 57.0, 0.01);  // no pauses for reopening
    // Puts the fake line back for the tests that follow, and closes the port before its
    // descriptors go away.
    ComClose();
    LineUseFake();
    close(fds[0]);
    close(fds[1]);
}

TEST_F(InputTest, CarrierEventHandlerEndsTheDoor) {
    EventBind(EvCarrier, CarrierLost);
    EventEnable(EvCarrier);
    FakeClockAt(3000, [] {
        // The carrier is dropped before the event is raised, so whatever the event sets off
        // already finds the line gone.
        FakeLineDropCarrier();
        ComRaiseCarrierEvent();
    });
    EXPECT_THROW(GetInput({.fg = 14}), DoorEnd);
    EXPECT_EQ(ScreenRowText(10).substr(19, 16), "Carrier lost ...");
}

// The caller hangs up between two of the driver's reads of the line (with
// "ab" waiting: carrier checks, echoes, and the read that finds the buffer
// empty just before the wait).  Whichever read finds the end, the input
// ends at that moment with the carrier notice.
class InputLineEnds : public InputTest, public testing::WithParamInterface<int> {};

TEST_P(InputLineEnds, AtTheReadThatFindsTheEnd) {
    int reads = 0;
    int64_t foundAt = -1;
    FakeLineFeed("ab");
    // Called at each read of the line: the first n - 1 reads go on as normal and read n finds the
    // end. The time is noted there, so -1 afterwards means that this read was never reached.
    FakeLineEndWhen([&] {
        if (++reads < GetParam()) return false;
        foundAt = MonoMillis();
        return true;
    });
    EXPECT_THROW(GetInput({.fg = 14}), DoorEnd);
    ASSERT_GE(foundAt, 0);
    // The fake clock has not moved since that read, so the door ended without another wait.
    EXPECT_EQ(MonoMillis(), foundAt);
    EXPECT_EQ(ScreenRowText(10).substr(19, 16), "Carrier lost ...");
}

// Range leaves out its end, so reads 1 to 9 are tried.
INSTANTIATE_TEST_SUITE_P(Input, InputLineEnds, testing::Range(1, 10));

// --- Bad input ----------------------------------------------------------------

TEST_F(InputTest, RandomByteFloodStaysBoundedAndPrintable) {
    // The fixed seed makes the flood the same in each run, so a failure can be repeated.
    std::mt19937 rng(1994);
    std::string flood;
    while (flood.size() < 65536) {
        switch (rng() % 8) {
            // The length of 4 is needed because the text starts with a NUL. One draw in eight adds
            // this broken escape start, one a complete cursor report, and the other six a random
            // byte.
            case 0: flood += std::string("\0\xff\x1b[", 4); break;
            case 1: flood += "\x1b[24;80R"; break;
            default: flood += static_cast<char>(rng() & 0xff); break;
        }
    }
    // The final ENTER ends the last input; without it that call would sit idle until the timeout
    // threw DoorEnd.
    FakeLineFeed(flood + "\r");
    int calls = 0;
    // One call takes the flood up to an ENTER, a word wrap or the length cap, so it is called
    // again until nothing is left on the line.
    while (ComHasBuffered()) {
        GetInput({.fg = 14});
        ++calls;
        ASSERT_LE(Call.input.InputBuffer.size(), kInputLimit);
        for (unsigned char c : Call.input.InputBuffer) ASSERT_TRUE(c >= 31 && c <= 127) << int(c);
    }
    EXPECT_GT(calls, 10);
    // Beyond printable characters, the caller may get backspace, carriage return and line feed,
    // which come from erasing and line ends. An ESC here would mean that input bytes were echoed
    // raw.
    for (unsigned char c : FakeLineSent())
        ASSERT_TRUE((c >= 31 && c <= 127) || c == 8 || c == 13 || c == 10) << int(c);
    for (int16_t r = 1; r <= 23; ++r)
        for (unsigned char c : ScreenRowText(r)) ASSERT_TRUE(c >= 31 && c <= 127) << int(c);
}

// With no maximum given, kInputLimit takes its place and ends the input like a maximum, line end
// included. The text has no blank, so word wrap cannot end it sooner.
TEST_F(InputTest, LongLineWithoutMaximumIsCapped) {
    FakeLineFeed(std::string(5000, 'x') + "\r");
    GetInput({.fg = 14});
    EXPECT_EQ(Call.input.InputBuffer.size(), kInputLimit);
    EXPECT_EQ(FakeLineSent(), std::string(kInputLimit, 'x') + "\r\n");
}

}  // namespace
