// Run-time error reporting: the texts, the LINTEL.ERR line, the local screen
// and the exit code the process ends with.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "lintel/errors.h"
#include "lintel/record.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "platform/serial.h"
#include "testenv.h"

namespace {

TEST(ErrorTexts, KnownAndUnknownNumbers) {
    EXPECT_STREQ(ErrorTexts(53), "File not found");
    EXPECT_STREQ(ErrorTexts(56), "FIELD statement active.");
    EXPECT_STREQ(ErrorTexts(76), "Path not found");
    EXPECT_STREQ(ErrorTexts(1), "NEXT without FOR");
    for (int16_t n : {0, 21, 28, 31, 38, 41, 49, 60, 65, 77, 999, -1})
        EXPECT_STREQ(ErrorTexts(n), "Undefined error") << n;
    int known = 0;
    for (int n = -10; n < 300; ++n)
        if (std::string(ErrorTexts(static_cast<int16_t>(n))) != "Undefined error") ++known;
    EXPECT_EQ(known, 55);
}

class ErrorReport : public DoorTest {};

TEST_F(ErrorReport, LogLineExactly) {
    ResetDoorForTest(ClockTime{1994, 12, 20, 14, 3, 7, 0});
    EXPECT_EQ(ErrorLogLine(53, 20), "Lintel: ERROR #  53  in Line 20  ON 12-20-1994 AT 14:03:07");
    EXPECT_EQ(ErrorLogLine(-3, 22222), "Lintel: ERROR # -3  in Line 22222  ON 12-20-1994 AT 14:03:07");
}

TEST_F(ErrorReport, MessageLogsAndEndsWithLastExitCode) {
    TempDir dir;
    SetExitCode(253);
    SetExitCode(254);
    Caller.LocalDisplayOn = 0;  // the text shows even with the display off
    Caller.LocalMode = 0;
    int16_t number = 28, location = 20;
    try {
        ErrorMessage(number, location);
        FAIL() << "ErrorMessage returned";
    } catch (const ProcessEnded& e) {
        EXPECT_EQ(e.code, 254);
    }
    EXPECT_EQ(dir.Read("LINTEL.ERR"), "Lintel: ERROR #  28  in Line 20  ON 12-20-1994 AT 14:03:08\r\n");
    EXPECT_EQ(ScreenRowText(2).substr(0, 32), "Undefined error  Aborting.......");
    EXPECT_EQ(ScreenAttrAt(2, 1), ScreenAttribute(28, 0));
    EXPECT_EQ(ScreenAttrAt(2, 18), ScreenAttribute(15, 0));
    EXPECT_EQ(Screen.beeps, 2);
    EXPECT_EQ(FakeLineSent(), "");  // the caller is told nothing
}

TEST_F(ErrorReport, TwoErrorsTwoLinesOldestFirst) {
    TempDir dir;
    for (int16_t n : {53, 61}) {
        int16_t number = n, location = 10;
        EXPECT_THROW(ErrorMessage(number, location), ProcessEnded);
        ResetErrorState();
    }
    std::string log = dir.Read("LINTEL.ERR");
    EXPECT_EQ(log.find(" 53 "), 16u);
    EXPECT_NE(log.find("\r\nLintel: ERROR #  61 "), std::string::npos);
}

TEST_F(ErrorReport, LogFailureStillEnds) {
    TempDir dir;
    mkdir("LINTEL.ERR", 0755);  // a directory where the log should be
    int16_t number = 57, location = 10;
    EXPECT_THROW(ErrorMessage(number, location), ProcessEnded);
}

TEST_F(ErrorReport, TrapShowsBannerThenText) {
    TempDir dir;
    try {
        ErrorTrap(53, 4450);
    } catch (const ProcessEnded& e) {
        EXPECT_EQ(e.code, 0);
    }
    // Block letters from row 8, column 15; the text below them.
    bool pixels = false;
    for (int16_t r = 8; r <= 15; ++r)
        for (int16_t c = 15; c <= 62; ++c)
            if (static_cast<unsigned char>(ScreenRowText(r)[c - 1]) == 219) pixels = true;
    EXPECT_TRUE(pixels);
    EXPECT_NE(dir.Read("LINTEL.ERR").find(" 53  in Line 4450 "), std::string::npos);
    EXPECT_TRUE(ErrorHandlingActive());
}

}  // namespace
