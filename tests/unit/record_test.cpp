// The caller record's rules: the leading-number rule, conversion to the
// nearest integer, the flag toggle and the time update.
#include <gtest/gtest.h>

#include <cmath>

#include "lintel/call.h"
#include "lintel/record.h"
#include "testenv.h"

namespace {

// Leading spaces are skipped, but not a tab. One sign may follow, directly before the number, and
// reading stops at the first character that cannot continue it: "1.2.3" gives 1.2 and "12 34"
// gives 12. Where no number starts, the result is 0.
TEST(LeadingNumber, Table) {
    struct {
        const char* text;
        double value;
    } cases[] = {
        {"42", 42},
        {"   17 minutes", 17},
        {"-5", -5},
        {"+8", 8},
        {"3.25x", 3.25},
        {"1.2.3", 1.2},
        {"", 0},
        {"abc", 0},
        {"--5", 0},
        {"+-5", 0},
        {"- 5", 0},
        {".5", 0.5},
        {"7-", 7},
        {"\t9", 0},
        {"0019200", 19200},
        {"12 34", 12},
    };
    for (auto& c : cases) EXPECT_DOUBLE_EQ(LeadingNumber(c.text), c.value) << '"' << c.text << '"';
}

// 5000 nines exceed the range of a double, so infinity is accepted, and ToInt16 must still clamp
// it.
TEST(LeadingNumber, HugeRunOfDigitsDoesNotOverflow) {
    std::string digits(5000, '9');
    double v = LeadingNumber(digits);
    EXPECT_TRUE(std::isinf(v) || v > 1e300);
    EXPECT_EQ(ToInt16(v), 32767);
}

// Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4. The lowest 32-bit value is written as a
// subtraction because 2147483648 does not fit an int.
TEST(ToInteger, HalfGoesToEvenAndRangeClamps) {
    struct {
        double in;
        int16_t out16;
        int32_t out32;
    } cases[] = {
        {2.5, 2, 2},
        {3.5, 4, 4},
        {-2.5, -2, -2},
        {2.4, 2, 2},
        {2.6, 3, 3},
        {99999, 32767, 99999},
        {-99999, -32768, -99999},
        {1e12, 32767, 2147483647},
        {-1e12, -32768, -2147483647 - 1},
        {NAN, 0, 0},
    };
    for (auto& c : cases) {
        EXPECT_EQ(ToInt16(c.in), c.out16) << c.in;
        EXPECT_EQ(ToInt32(c.in), c.out32) << c.in;
    }
}

// Only -1 of these turns off; 1 becomes -1, so the rule is not "nonzero is on".
TEST(ToggleFlag, Rule) {
    EXPECT_EQ(ToggleFlag(-1), 0);
    EXPECT_EQ(ToggleFlag(0), -1);
    EXPECT_EQ(ToggleFlag(1), -1);
}

TEST(FixedStrings, Values) {
    EXPECT_EQ(AnsiClearScreen, "\x1b[1;37;40m\x1b[2J");
    // The length is given because the leading zero byte would end a C string at once.
    EXPECT_EQ(KeyUp, std::string("\0H", 2));
    EXPECT_EQ(KeyRight, std::string("\0M", 2));
    EXPECT_EQ(CrLf, "\r\n");
}

struct TimeCase {
    int16_t hour, minute;  // clock now
    int16_t doorStart, logon, leftAtStart, adjust;
    int16_t inDoor, used, left;
};

// Differences that cross midnight gain 1440 minutes. In the first row the clock is at minute 5: 5
// - 1435 + 1440 = 10 in the door, 5 - 1430 + 1440 = 15 used, and 60 - 10 - 0 = 50 left.
TEST(TimeUpdate, Table) {
    TimeCase cases[] = {
        {0, 5, 1435, 1430, 60, 0, 10, 15, 50},  // past midnight
        {0, 10, 2, 1420, 60, 0, 8, 30, 52},     // logon before midnight, door after
        {10, 31, 600, 590, 30, 0, 31, 41, 0},   // never below 0
        {10, 0, 600, 590, 30, 45, 0, 10, 0},    // adjustment beyond the time left
        {10, 0, 600, 590, 30, -15, 0, 10, 45},  // minutes given back
    };
    for (auto& c : cases) {
        ResetDoorForTest(ClockTime{1994, 12, 20, c.hour, c.minute, 30, 0});
        Call.caller.DoorStartMinute = c.doorStart;
        Call.caller.LogonMinute = c.logon;
        Call.caller.TimeLeftAtStart = c.leftAtStart;
        Call.caller.TimeAdjust = c.adjust;
        TimeUpdate();
        EXPECT_EQ(Call.caller.MinutesInDoor, c.inDoor);
        EXPECT_EQ(Call.caller.MinutesUsed, c.used);
        EXPECT_EQ(Call.caller.MinutesLeft, c.left);
    }
}

// 32767 + 32768 is 65535, which would wrap to -1 in 16 bits; the result must stop at 32767.
TEST(TimeUpdate, HugeValuesDoNotWrap) {
    ResetDoorForTest(ClockTime{1994, 12, 20, 10, 0, 0, 0});
    Call.caller.DoorStartMinute = 600;
    Call.caller.TimeLeftAtStart = 32767;
    Call.caller.TimeAdjust = -32768;
    TimeUpdate();
    EXPECT_EQ(Call.caller.MinutesLeft, 32767);
}

}  // namespace
