// Run-time error reporting: the texts, the LINTEL.ERR line, the local screen
// and the exit code the process ends with.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>

#include "lintel/call.h"
#include "lintel/errors.h"
#include "lintel/record.h"
#include "os/clock.h"
#include "os/console.h"
#include "os/process.h"
#include "os/report.h"
#include "os/serial.h"
#include "os/wait.h"
#include "term/screen.h"
#include "testenv.h"
#include "tests/support/doubles/fake_line.h"

namespace {

TEST(ErrorTexts, KnownAndUnknownNumbers) {
    EXPECT_STREQ(ErrorTexts(53), "File not found");
    EXPECT_STREQ(ErrorTexts(56), "FIELD statement active.");
    EXPECT_STREQ(ErrorTexts(76), "Path not found");
    EXPECT_STREQ(ErrorTexts(1), "NEXT without FOR");
    // Numbers that must share the fallback text: gaps between known errors, zero, a negative, and
    // 999 past the end of the range. A lookup that indexes by number has to bound both ends.
    for (int16_t n : {0, 21, 28, 31, 38, 41, 49, 60, 65, 77, 999, -1})
        EXPECT_STREQ(ErrorTexts(n), "Undefined error") << n;
}

// Every number the door raises keeps its number (the door's exit codes and
// LINTEL.ERR's) and reports its own text, never "Undefined error".
TEST(ErrorTexts, EveryRaisedNumberHasItsText) {
    struct Expected {
        DosError error;
        int16_t number;
        const char* text;
    };
    const Expected expected[] = {
        {DosError::IllegalFunctionCall, 5, "Illegal Function Call"},
        {DosError::OutOfMemory, 7, "Out of Memory"},
        {DosError::TypeMismatch, 13, "Type mismatch"},
        {DosError::InternalError, 51, "Internal error"},
        {DosError::FileNotFound, 53, "File not found"},
        {DosError::DeviceIo, 57, "Device I/O Error"},
        {DosError::DiskFull, 61, "Disk full"},
        {DosError::InputPastEnd, 62, "Input Past End"},
        {DosError::BadRecordNumber, 63, "Bad record number"},
        {DosError::BadFileName, 64, "Bad file name"},
        {DosError::TooManyFiles, 67, "Too many files"},
        {DosError::DeviceUnavailable, 68, "Device unavailable"},
        {DosError::PermissionDenied, 70, "Permission denied"},
        {DosError::PathFileAccess, 75, "Path/File access error"},
        {DosError::PathNotFound, 76, "Path not found"},
    };
    for (const Expected& e : expected) {
        // Checks the number and the text separately, so a renumbered enumerator fails here even if
        // its new number has a valid text.
        EXPECT_EQ(ErrorNumber(e.error), e.number) << e.text;
        EXPECT_STREQ(ErrorTexts(e.number), e.text) << e.number;
    }
    // The reverse check: an error added to kDosErrors without a row in the table above fails here,
    // so the table cannot fall behind the list.
    for (DosError error : kDosErrors)
        EXPECT_TRUE(std::any_of(std::begin(expected), std::end(expected),
                                [&](const Expected& e) { return e.error == error; }))
            << "no expected text for " << ErrorNumber(error);
}

class ErrorReport : public DoorTest {};

TEST_F(ErrorReport, LogLineExactly) {
    ResetDoorForTest(ClockTime{1994, 12, 20, 14, 3, 7, 0});
    // A number is written with a blank in the sign's place and a blank after it, so 53 becomes "
    // 53 " between the fixed parts, while -3 puts its minus sign where the leading blank was.
    EXPECT_EQ(ErrorLogLine(53, 20), "Lintel: ERROR #  53  in Line 20  ON 12-20-1994 AT 14:03:07");
    EXPECT_EQ(ErrorLogLine(-3, 22222), "Lintel: ERROR # -3  in Line 22222  ON 12-20-1994 AT 14:03:07");
}

TEST_F(ErrorReport, MessageLogsAndEndsWithLastExitCode) {
    TempDir dir{TempDir::Enter};
    SetExitCode(253);
    // The later call wins: the process must end with 254, not 253.
    SetExitCode(254);
    Call.caller.LocalDisplayOn = false;  // the text shows even with the display off
    Call.caller.LocalMode = false;
    // Number 28 has no text of its own, so the screen must show the fallback text while the log
    // still records 28.
    int16_t number = 28, location = 20;
    try {
        ErrorMessage(number, location);
        FAIL() << "ErrorMessage returned";
    } catch (const DoorEnd& e) {
        EXPECT_EQ(e.code, 254);
    }
    // The expected line holds the time, so it depends on how far the clock has moved when the
    // report writes it.
    EXPECT_EQ(dir.Read("LINTEL.ERR"), "Lintel: ERROR #  28  in Line 20  ON 12-20-1994 AT 14:03:08\r\n");
    EXPECT_EQ(ScreenRowText(2).substr(0, 32), "Undefined error  Aborting.......");
    // This 28 is a colour, not the error number. Column 1 begins the error text; "Undefined error"
    // and two blanks fill 17 columns, so "Aborting" starts at column 18 in its own colour.
    EXPECT_EQ(ScreenAttrAt(2, 1), ScreenAttribute(28, 0));
    EXPECT_EQ(ScreenAttrAt(2, 18), ScreenAttribute(15, 0));
    EXPECT_EQ(Screen.beeps, 2);
    EXPECT_EQ(FakeLineSent(), "");  // the caller is told nothing
}

TEST_F(ErrorReport, TwoErrorsTwoLinesOldestFirst) {
    TempDir dir{TempDir::Enter};
    for (int16_t n : {53, 61}) {
        int16_t number = n, location = 10;
        EXPECT_THROW(ErrorMessage(number, location), DoorEnd);
        // A report leaves the error state set when it throws; clearing it lets the second error
        // start as a fresh one.
        ResetErrorState();
    }
    std::string log = dir.Read("LINTEL.ERR");
    // "Lintel: ERROR # " is 16 characters long, so finding " 53 " at index 16 puts the older error
    // on the file's first line.
    EXPECT_EQ(log.find(" 53 "), 16u);
    EXPECT_NE(log.find("\r\nLintel: ERROR #  61 "), std::string::npos);
}

TEST_F(ErrorReport, LogFailureStillEnds) {
    TempDir dir{TempDir::Enter};
    mkdir("LINTEL.ERR", 0755);  // a directory where the log should be
    int16_t number = 57, location = 10;
    // The report must still end with DoorEnd; a file error escaping from the log write would be
    // another type and fail here.
    EXPECT_THROW(ErrorMessage(number, location), DoorEnd);
}

TEST_F(ErrorReport, TrapShowsBannerThenText) {
    TempDir dir{TempDir::Enter};
    try {
        ErrorTrap(53, 4450);
    } catch (const DoorEnd& e) {
        // No exit code was set in this test, so the door ends with 0 and not with the error number
        // 53.
        EXPECT_EQ(e.code, 0);
    }
    // Block letters from row 8, column 15; the text below them.
    bool pixels = false;
    // Rows and columns count from 1 but the string from 0, hence c - 1. The cast matters where
    // char is signed: 219 would otherwise compare as -37 and never match.
    for (int16_t r = 8; r <= 15; ++r)
        for (int16_t c = 15; c <= 62; ++c)
            if (static_cast<unsigned char>(ScreenRowText(r)[c - 1]) == 219) pixels = true;
    EXPECT_TRUE(pixels);
    EXPECT_NE(dir.Read("LINTEL.ERR").find(" 53  in Line 4450 "), std::string::npos);
    // The state outlasts the throw, so code that runs while the door unwinds can still tell that
    // an error is being handled.
    EXPECT_TRUE(ErrorHandlingActive());
}

// The banner's wait and the text's wait are cut short by a key each: one
// key skips the banner only.
struct WaitCase {
    const char* name;
    bool trap;
    // Queued before the call, one character for each wait to be skipped.
    const char* keys;
    // Exact time the whole report may take on the test clock, all waits added together.
    int64_t millis;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

// Takes the parameter through WithParamInterface because DoorTest already supplies the gtest base
// class.
class ErrorWaits : public DoorTest, public testing::WithParamInterface<WaitCase> {};

TEST_P(ErrorWaits, EachWaitTakesItsOwnKey) {
    TempDir dir{TempDir::Enter};
    const WaitCase& c = GetParam();
    // The keys are waiting before the report starts, so a wait that finds one takes no time at
    // all.
    KeyPushText(c.keys);
    int64_t before = MonoMillis();
    int16_t number = 53, location = 4450;
    EXPECT_THROW(c.trap ? ErrorTrap(number, location) : ErrorMessage(number, location), DoorEnd);
    EXPECT_EQ(MonoMillis() - before, c.millis);
    // The beeps are the same in every case: the banner adds none, and a skipped wait drops none.
    EXPECT_EQ(Screen.beeps, 2);
}

// The banner waits DelayMillis(5) and the text DelayMillis(2). With "x" the trap spends its key on
// the banner and still waits out the text; with "xy" both waits drop to 0. A plain message has
// only the text's wait, so one key is enough.
INSTANTIATE_TEST_SUITE_P(ErrorReport, ErrorWaits,
                         testing::Values(WaitCase{"TrapNoKey", true, "", DelayMillis(5) + DelayMillis(2)},
                                         WaitCase{"TrapOneKey", true, "x", DelayMillis(2)},
                                         WaitCase{"TrapTwoKeys", true, "xy", 0},
                                         WaitCase{"MessageNoKey", false, "", DelayMillis(2)},
                                         WaitCase{"MessageOneKey", false, "x", 0}),
                         [](const testing::TestParamInfo<WaitCase>& i) { return std::string(i.param.name); });

// --check prints plain lines and ends at once: no banner, no wait, no
// LINTEL.ERR; the one-line report names the file and gives the reason.
TEST_F(ErrorReport, CheckModeIsPlainAndNamesTheFile) {
    TempDir dir{TempDir::Enter};
    ErrorLogSuppressed(true);
    DelaysSkipped(true);
    ErrorReportFile("REEL.CFG");
    // The reason given here becomes the tail of the one-line report, after the error's own text,
    // number and line.
    ErrorReportWhy(DoorError{75, 10, "REEL.CFG is a FIFO, not a regular file"});
    int64_t before = MonoMillis();
    EXPECT_THROW(ErrorTrap(75, 10), DoorEnd);
    EXPECT_EQ(MonoMillis(), before);
    for (int16_t r = 1; r <= 25; ++r)
        EXPECT_EQ(ScreenRowText(r).find('\xdb'), std::string::npos) << "banner on row " << r;
    EXPECT_EQ(ScreenRowText(2).substr(0, 39), "Path/File access error  Aborting.......");
    struct stat st;
    EXPECT_NE(stat("LINTEL.ERR", &st), 0);
    // ASSERT rather than EXPECT, because the next check reads element 0 and an empty list must
    // stop the test first.
    ASSERT_EQ(ReportedFailures().size(), 1u);
    EXPECT_EQ(
        ReportedFailures()[0],
        "REEL.CFG: Path/File access error (error 75 in line 10): REEL.CFG is a FIFO, not a regular file");
}

// The trap clears the text window (not the status bar), draws the banner
// from row 8, column 15, then writes the text from the window's top.
TEST_F(ErrorReport, TrapClearsTheWindowThenBannerThenText) {
    TempDir dir{TempDir::Enter};
    // Rows 24 and 25 stay outside the window. The text on row 20 must be cleared, while the cell
    // on row 24 must survive.
    ScreenSetWindow(1, 23);
    ScreenGoto(20, 1);
    ScreenWrite("left over from the door");
    ScreenPutCell(24, 1, '7', 0x4E);
    EXPECT_THROW(ErrorTrap(53, 4450), DoorEnd);
    EXPECT_EQ(ScreenRowText(20), std::string(80, ' '));
    EXPECT_EQ(ScreenRowText(24)[0], '7');
    // The text is still on row 2 at the end, so it was written after the window was cleared.
    EXPECT_EQ(ScreenRowText(2).substr(0, 31), "File not found  Aborting.......");
    // Starts one past the last column, so a screen with no block at all leaves 81 and fails the
    // final check.
    int first = 81;
    for (int16_t r = 8; r <= 15; ++r)
        for (int16_t c = 1; c <= 80; ++c)
            if (static_cast<unsigned char>(ScreenRowText(r)[static_cast<size_t>(c - 1)]) == 219) {
                // Keeps the leftmost block over all the rows, since a single row of a letter may
                // start further right than column 15.
                if (c < first) first = c;
                EXPECT_EQ(ScreenAttrAt(r, c), ScreenAttribute(12, 0));
            }
    EXPECT_EQ(first, 15);
}

}  // namespace
