// Screen utilities: the clear-screen bytes and console layout, the ANSI
// probe, the two pause prompts, and the paged display of text files with
// raw ANSI lines, colour codes, missing files and the caller's E.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "lintel/call.h"
#include "lintel/events.h"
#include "lintel/input.h"
#include "lintel/output.h"
#include "lintel/record.h"
#include "lintel/screens.h"
#include "lintel/shutdown.h"
#include "os/clock.h"
#include "os/console.h"
#include "os/process.h"
#include "os/serial.h"
#include "term/doserror.h"
#include "term/screen.h"
#include "testenv.h"
#include "tests/support/doubles/fake_clock.h"
#include "tests/support/doubles/fake_line.h"

namespace {

const std::string E = "\x1b";

// Puts a remote caller at 9600 on port 1, without ANSI and with the local display on. Tests that
// need something else change the flags after SetUp, mostly through Ansi.
class ScreensTest : public ::testing::Test {
   protected:
    void SetUp() override {
        ResetDoorForTest();
        Call.caller.LocalMode = false;
        Call.caller.BaudText = "9600";
        Call.caller.ComPort = 1;
        Call.caller.LocalDisplayOn = true;
        // Both start times are the fake clock's present minute, taken after the reset, so no time
        // has been used when a test begins.
        Call.caller.DoorStartMinute = MinuteOfDay();
        Call.caller.LogonMinute = MinuteOfDay();
        Plain();
    }
    static void Plain() {
        Call.caller.AnsiDetected = false;
        Call.caller.GraphicsMode = false;
    }
    static void Ansi() {
        Call.caller.AnsiDetected = true;
        Call.caller.GraphicsMode = true;
    }
};

// Empty parts are kept, so n separators give n + 1 parts: a text that opens with a form feed has
// an empty part 0, and its first page is part 1. Starting with one part makes back() valid from
// the first character.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts(1);
    for (char c : s) {
        if (c == sep)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// Both ends are included. Pages counts the words "Line " to count lines, so the two must change
// together.
std::string Lines(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) text += "Line " + std::to_string(i) + "\r\n";
    return text;
}

// --- ClearScreen ---------------------------------------------------------

struct ClearCase {
    const char* name;
    // 0 is off; the table writes on as 1 or -1.
    int16_t localMode, ansi;
    std::string wire;
};

// GoogleTest finds this through the argument's type and prints the name instead of the struct's
// raw bytes.
void PrintTo(const ClearCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from ScreensTest.
class ClearScreenBytes : public ScreensTest, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(ClearScreenBytes, SendsOneClear) {
    Call.caller.LocalMode = GetParam().localMode;
    Call.caller.AnsiDetected = GetParam().ansi;
    // Moved away from the top first, so the checks below prove that the tracked cursor returns to
    // 1,1 even for a local call, where no bytes are sent.
    SetCursor(12, 40);
    ClearScreen();
    EXPECT_EQ(FakeLineSent(), GetParam().wire);
    EXPECT_EQ(Output.CursorRow, 1);
    EXPECT_EQ(Output.CursorCol, 1);
}

INSTANTIATE_TEST_SUITE_P(Callers, ClearScreenBytes,
                         ::testing::Values(ClearCase{"PlainCallerFormFeed", 0, 0, "\f"},
                                           ClearCase{"AnsiCaller", 0, -1, E + "[1;37;40m" + E + "[2J"},
                                           ClearCase{"LocalCallNothing", 1, -1, ""}),
                         [](const ::testing::TestParamInfo<ClearCase>& i) {
                             // The name becomes part of the test's name, so it may hold only
                             // letters, digits and underscores.
                             return std::string(i.param.name);
                         });

TEST_F(ScreensTest, ClearScreenLaysOutTheConsole) {
    // The colour, text and narrow window are leftovers that ClearScreen must override: it clears
    // in 7 on 0 whatever colour was set, and opens the window to rows 1-23.
    ScreenSetColor(14, 1);
    ScreenWrite("old text");
    ScreenSetWindow(5, 10);
    ClearScreen();
    EXPECT_EQ(ScreenRowText(1), std::string(80, ' '));
    EXPECT_EQ(ScreenAttrAt(1, 1), ScreenAttribute(7, 0));
    EXPECT_EQ(ScreenAttrAt(23, 80), ScreenAttribute(7, 0));
    EXPECT_EQ(Screen.top, 1);
    EXPECT_EQ(Screen.bottom, 23);
    EXPECT_EQ(Screen.row, 1);
    EXPECT_EQ(Screen.col, 1);
    EXPECT_TRUE(Screen.cursorVisible);
    EXPECT_EQ(ScreenAttrAt(24, 80), ScreenAttribute(0, 7));  // the bar, drawn by the status line
    EXPECT_EQ(ScreenAttrAt(25, 80), ScreenAttribute(0, 7));
}

// Turning the display off spares the console and also leaves out the status bar, but the caller
// still gets the form feed and the tracked cursor still goes to 1,1.
TEST_F(ScreensTest, ClearScreenWithDisplayOffLeavesTheScreen) {
    Call.caller.LocalDisplayOn = false;
    ScreenGoto(3, 3);
    ScreenWrite("kept");
    SetCursor(9, 9);
    ClearScreen();
    EXPECT_EQ(ScreenRowText(3).substr(2, 4), "kept");
    EXPECT_EQ(ScreenRowText(24), std::string(80, ' '));
    EXPECT_EQ(Output.CursorRow, 1);
    EXPECT_EQ(Output.CursorCol, 1);
    EXPECT_EQ(FakeLineSent(), "\f");
}

// --- DetectAnsi ---------------------------------------------------------

TEST_F(ScreensTest, DetectAnsiLocalSendsNothing) {
    // A local call is taken to have ANSI without asking, since there is no terminal at the far end
    // to answer.
    Call.caller.LocalMode = true;
    DetectAnsi();
    EXPECT_TRUE(Call.caller.AnsiDetected);
    EXPECT_EQ(FakeLineSent(), "");
}

TEST_F(ScreensTest, DetectAnsiAnswered) {
    FakeLineFeed("old");  // typed before the probe: thrown away
    // The answer is scheduled before the probe starts, because DetectAnsi does not return until
    // its wait is over. It arrives when the fake clock has moved on by 300 ms, which makes the
    // elapsed time exact.
    FakeClockAt(300, [] { FakeLineFeed(E + "[24;80R"); });
    int64_t before = MonoMillis();
    DetectAnsi();
    EXPECT_EQ(FakeLineSent(), E + "[6n");
    EXPECT_TRUE(Call.caller.AnsiDetected);
    EXPECT_EQ(ComBytesWaiting(), 0);        // the rest of the answer is gone
    EXPECT_EQ(MonoMillis() - before, 300);  // the complete report ends the wait
}

// One probe: what the line holds beforehand, up to two pieces of answer, and the result.
// fromDropFile is the flag's value before the probe, which stands if no sign of ANSI arrives.
// Flags are 0 or -1 here.
struct ProbeCase {
    const char* name;
    std::string before;  // waiting on the line before the probe
    int64_t answerAt;    // ms after the probe; -1 no answer
    std::string answer;
    int16_t fromDropFile;
    int16_t detected;
    int64_t waited;       // ms the probe waits; -1 the whole two seconds
    // The defaults let the rows with a one-piece answer stop after waited.
    int64_t restAt = -1;  // a second piece of the answer, ms after the probe
    std::string rest = "";
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class DetectAnsiProbe : public ScreensTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(DetectAnsiProbe, WaitsForACompleteReportAndKeepsOrSetsTheFlag) {
    const ProbeCase& c = GetParam();
    Call.caller.AnsiDetected = c.fromDropFile;
    FakeLineFeed(c.before);
    // Pieces with a negative time are not scheduled. The bytes are captured by value because the
    // callback runs later, when the loop's variables are gone.
    for (auto [at, bytes] : {std::pair{c.answerAt, c.answer}, std::pair{c.restAt, c.rest}})
        if (at >= 0) FakeClockAt(at, [bytes] { FakeLineFeed(bytes); });
    int64_t before = MonoMillis();
    DetectAnsi();
    EXPECT_EQ(MonoMillis() - before, c.waited < 0 ? DelayMillis(2) : c.waited);
    EXPECT_EQ(DosFlag(Call.caller.AnsiDetected), c.detected);
    EXPECT_EQ(FakeLineSent(), E + "[6n");

    // Nothing of an answer that came during the wait reaches the input
    // that follows (one that came too late is typing like any other).
    if (c.answerAt >= DelayMillis(2)) return;
    // An input after the probe must time out with "-1", which shows that nothing was left on the
    // line; even the abc typed behind an answer is gone. The prompt has a position but no colour
    // for a detected caller, because GraphicsMode is still off.
    ColorPrint("? ");
    GetInput({.maxLen = 1, .seconds = 5, .fg = 14});
    EXPECT_EQ(Call.input.InputBuffer, "-1");
    EXPECT_EQ(FakeLineSent(), E + "[6n" + (c.detected == -1 ? E + "[1;1f? " : "? "));
}

// Two rules show here. A [ received during the wait is enough to set the flag, even after noise or
// without ESC. Ending the wait early takes the whole report, from ESC [ to R: the split answer
// starts at 10 ms but ends the wait at 60, and one that never gets its R uses the full two
// seconds. A [ that was waiting before the probe does not count.
INSTANTIATE_TEST_SUITE_P(
    Answers, DetectAnsiProbe,
    ::testing::Values(ProbeCase{"NoAnswerKeepsZero", "", -1, "", 0, 0, -1},
                      ProbeCase{"NoAnswerKeepsDropFileOn", "", -1, "", -1, -1, -1},
                      ProbeCase{"StaleBracketDiscarded", "[", -1, "", 0, 0, -1},
                      ProbeCase{"AnswerTooLate", "", 2500, E + "[24;80R", 0, 0, -1},
                      ProbeCase{"AnsweredAt10ms", "", 10, E + "[24;80R", 0, -1, 10},
                      ProbeCase{"AnswerAndTypingAfterIt", "", 10, E + "[24;80Rabc\r", 0, -1, 10},
                      ProbeCase{"SplitAnswerWaitsForTheR", "", 10, E + "[24", 0, -1, 60, 60, ";80R"},
                      ProbeCase{"BracketWithoutRWaitsItAllStillAnsi", "", 10, E + "[24;80", 0, -1, -1},
                      ProbeCase{"ReportWithoutEscWaitsItAll", "", 10, "[24;80R", 0, -1, -1},
                      ProbeCase{"BracketAfterNoise", "", 100, "xy[", 0, -1, -1},
                      ProbeCase{"NoBracket", "", 100, "24;80R", 0, 0, -1}),
    [](const ::testing::TestParamInfo<ProbeCase>& i) { return std::string(i.param.name); });

// Without this the door would sit out the two seconds on a dead line. The flag keeps the value it
// had.
TEST_F(ScreensTest, DetectAnsiEndsAtAHangupDuringTheWait) {
    FakeClockAt(500, [] { FakeLineDropCarrier(); });
    int64_t before = MonoMillis();
    DetectAnsi();
    EXPECT_EQ(MonoMillis() - before, 500);
    EXPECT_FALSE(Call.caller.AnsiDetected);
}

// --- PressEnter and MorePrompt ---------------------------------------------------

TEST_F(ScreensTest, PressEnterPlainCaller) {
    // The key is echoed after the prompt and stays in InputBuffer, where the caller of PressEnter
    // can read it.
    FakeLineFeed("x");
    PressEnter();
    EXPECT_EQ(FakeLineSent(), "\r\n" + std::string(27, ' ') + "Press <ENTER> to Continue\r\nx");
    EXPECT_EQ(Call.input.InputBuffer, "x");
}

TEST_F(ScreensTest, PressEnterAnsiCallerRestoresTheCursor) {
    Ansi();
    SetCursor(5, 10);
    FakeLineFeed("\r");
    PressEnter();
    // The prompt is drawn on row 23, but the door ends on the row below its old position, at
    // column 1, so later output goes on where the text stopped.
    EXPECT_EQ(Output.CursorRow, 6);
    EXPECT_EQ(Output.CursorCol, 1);
    EXPECT_EQ(ScreenRowText(23).substr(0, 55), std::string(55, ' '));
    const std::string& w = FakeLineSent();
    EXPECT_NE(w.find(E + "[23;1f" + E + "[1;31;40m" + std::string(27, ' ') + "Press <" + E +
                     "[5;37;40mENTER" + E + "[0m" + E + "[1;31;40m> to Continue" + E + "[0m"),
              std::string::npos)
        << w;
    // The erase is 55 blanks from column 1. That covers the prompt, which takes 27 blanks and 25
    // visible characters, 52 columns in all.
    EXPECT_NE(w.find(E + "[23;1f" + E + "[1;31;40m" + std::string(55, ' ')), std::string::npos);
}

TEST_F(ScreensTest, PressEnterTakesTheSysopsKey) {
    Call.caller.LocalMode = true;
    // Pushed as a local key, not fed to the line, one second into the wait. Enter by itself leaves
    // the buffer empty.
    FakeClockAt(1000, [] { KeyPushText("\r"); });
    PressEnter();
    EXPECT_EQ(Call.input.InputBuffer, "");
}

// The letter is kept as typed, so code that looks for the exit key must accept e as well as E.
TEST_F(ScreensTest, MorePromptPlainCaller) {
    FakeLineFeed("e");
    MorePrompt();
    EXPECT_EQ(FakeLineSent(),
              "\r\n" + std::string(20, ' ') + "Press <ENTER> to Continue or <E> to Exit\r\ne");
    EXPECT_EQ(Call.input.InputBuffer, "e");
}

TEST_F(ScreensTest, MorePromptAnsiCallerTwoPiecesAndErase) {
    Ansi();
    SetCursor(22, 1);
    FakeLineFeed("\r");
    MorePrompt();
    EXPECT_EQ(Call.input.InputBuffer, "");
    EXPECT_EQ(Output.CursorRow, 23);
    EXPECT_EQ(Output.CursorCol, 1);
    const std::string& w = FakeLineSent();
    // The second piece starts two columns after the first one's visible end.
    EXPECT_NE(w.find(E + "[23;51f" + E + "[1;31;40m<" + E + "[5;37;40mE"), std::string::npos) << w;
    // The erase runs from column 7 for 65 columns, to 71, and so takes in both pieces: the second
    // starts at 51 and is 11 characters long.
    EXPECT_NE(w.find(E + "[23;7f" + E + "[1;31;40m" + std::string(65, ' ')), std::string::npos);
    EXPECT_EQ(ScreenRowText(23), std::string(80, ' '));
}

// --- DisplayFile ---------------------------------------------------------------

class DisplayFileTest : public ScreensTest {
   protected:
    // Files are written here and then displayed by bare name, so the tests depend on Enter making
    // this the current directory.
    TempDir dir{TempDir::Enter};
};

// Splits what a plain caller received into pages (between form feeds) and
// counts the file's lines and the prompts on each.
struct Page {
    int lines;
    // Set when the page holds exactly one prompt; none or a repeated one both give false.
    bool more;
};
// Works for plain callers only, since an ANSI caller is sent an escape sequence, not a form feed,
// for each clear. Part 0 is what came before the first clear and is skipped.
std::vector<Page> Pages(const std::string& wire) {
    std::vector<Page> pages;
    std::vector<std::string> parts = Split(wire, '\f');
    for (size_t i = 1; i < parts.size(); ++i)
        pages.push_back({static_cast<int>(Count(parts[i], "Line ")), Count(parts[i], "<E> to Exit") == 1});
    return pages;
}

TEST_F(DisplayFileTest, TwentyOneLinesThenPromptAndPause) {
    dir.Write("HELP.INF", Lines(1, 21));
    FakeLineFeed("\r\r");
    DisplayFile("HELP.INF", 1);
    std::vector<Page> pages = Pages(FakeLineSent());
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].lines, 21);
    EXPECT_TRUE(pages[0].more);
    EXPECT_EQ(pages[1].lines, 0);
    EXPECT_FALSE(pages[1].more);
    // PressEnter on the cleared screen.
    std::vector<std::string> parts = Split(FakeLineSent(), '\f');
    EXPECT_EQ(parts.back(), "\r\n" + std::string(27, ' ') + "Press <ENTER> to Continue\r\n");
}

TEST_F(DisplayFileTest, FiftyLinesInThreePages) {
    dir.Write("VOLUME", Lines(1, 50));
    // 50 lines make pages of 21, 21 and 8. Two Enters are enough: the last page is not full and
    // the pause argument is 0.
    FakeLineFeed("\r\r");
    DisplayFile("VOLUME", 0);
    std::vector<Page> pages = Pages(FakeLineSent());
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].lines, 21);
    EXPECT_EQ(pages[1].lines, 21);
    EXPECT_EQ(pages[2].lines, 8);
    EXPECT_TRUE(pages[0].more && pages[1].more && !pages[2].more);
    EXPECT_EQ(Count(FakeLineSent(), "Press"), 2u);  // no pause at the end
    EXPECT_NE(Split(FakeLineSent(), '\f')[2].find("Line 22\r\n"), std::string::npos);
    EXPECT_NE(ScreenRowText(8).find("Line 50"), std::string::npos);
}

class DisplayFileStop : public DisplayFileTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DisplayFileStop, ExitKeyStopsReading) {
    dir.Write("VOLUME", Lines(1, 50));
    // The key answers the page prompt and the Enter the pause that follows. A single form feed in
    // the output means that the screen is not cleared for a page that will not be shown.
    FakeLineFeed(std::string(GetParam()) + "\r");
    DisplayFile("VOLUME", 1);
    const std::string& w = FakeLineSent();
    EXPECT_NE(w.find("Line 21\r\n"), std::string::npos);
    EXPECT_EQ(w.find("Line 22"), std::string::npos);
    EXPECT_EQ(Count(w, "\f"), 1u);
    EXPECT_EQ(Count(w, "Press <ENTER> to Continue\r\n"), 1u);  // the pause still follows
}

INSTANTIATE_TEST_SUITE_P(Keys, DisplayFileStop, ::testing::Values("E", "e"));

TEST_F(DisplayFileTest, RawEscapeLines) {
    dir.Write("POST.MSG", E +
                              "[1;31mRed\r\n"  // ESC at the start
                              "plain\r\n"
                              "text" +
                              E +
                              "[0m\r\n"  // ESC among the last 7: no line end
                              "a long line with " +
                              E + "[0m in its middle\r\n");
    DisplayFile("POST.MSG", 0);
    // The zero byte after each raw line is built as std::string(1, '\0'), because in a literal it
    // would end the text. The last line has its ESC neither at the start nor near the end, so it
    // is printed the ordinary way, with no zero byte.
    std::string expected = "\f" + E + "[1;31mRed" + std::string(1, '\0') + "\r\n" + "plain\r\n" + "text" + E +
                           "[0m" + std::string(1, '\0') + "a long line with " + E + "[0m in its middle\r\n";
    EXPECT_EQ(FakeLineSent(), expected);
    // Locally the console driver interprets the escape sequences.
    EXPECT_EQ(ScreenRowText(1).substr(0, 4), "Red ");
    // The mask keeps the foreground alone: 1;31 is bright red, PC colour 12.
    EXPECT_EQ(ScreenAttrAt(1, 1) & 0x0f, 12);
    EXPECT_EQ(ScreenRowText(2).substr(0, 6), "plain ");
    // The unended raw line left the door's cursor on row 3, where the next
    // line is written over it.
    EXPECT_EQ(ScreenRowText(3).substr(0, 17), "a long line with ");
    EXPECT_EQ(Output.CursorRow, 4);
}

TEST_F(DisplayFileTest, UnendedRawLinesDoNotCountTowardsThePage) {
    // The page has 22 file lines but 21 counted ones. If the raw line counted, the prompt would
    // come after 10 + 1 + 10 lines and the first page would hold only 20 of the numbered ones.
    std::string text = Lines(1, 10) + "end" + E + "[0m\r\n" + Lines(11, 21);
    dir.Write("VOLUME", text);
    FakeLineFeed("\r");
    DisplayFile("VOLUME", 0);
    EXPECT_EQ(Count(FakeLineSent(), "<E> to Exit"), 1u);
    std::vector<Page> pages = Pages(FakeLineSent());
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].lines, 21);
}

TEST_F(DisplayFileTest, ColourCodePairInYellow) {
    Ansi();
    dir.Write("HELP.INF", "The {Title{ here\r\n");
    DisplayFile("HELP.INF", 0);
    EXPECT_EQ(ScreenRowText(1).substr(0, 15), "The Title here ");
    // Text outside the pair is white, 15, and inside it yellow, 14. The braces take no cell, so
    // Title fills columns 5 to 9 and white returns at 10.
    EXPECT_EQ(ScreenAttrAt(1, 1), ScreenAttribute(15, 0));
    EXPECT_EQ(ScreenAttrAt(1, 5), ScreenAttribute(14, 0));
    EXPECT_EQ(ScreenAttrAt(1, 10), ScreenAttribute(15, 0));
    EXPECT_NE(
        FakeLineSent().find(E + "[1;37;40mThe " + E + "[1;33;40mTitle" + E + "[0m" + E + "[1;37;40m here"),
        std::string::npos);
}

TEST_F(DisplayFileTest, MissingFileNoticeWithoutPause) {
    int64_t before = MonoMillis();
    DisplayFile("NOSUCH.TXT", 1);
    // No form feed is sent, so a missing file leaves the screen as it was. The notice stays for
    // two seconds in place of the pause, even though the pause was asked for.
    EXPECT_EQ(FakeLineSent(), "\r\nFile not found!\x07\r\n");
    EXPECT_EQ(MonoMillis() - before, DelayMillis(2));
    EXPECT_NE(ScreenRowText(2).find("File not found!"), std::string::npos);
    EXPECT_EQ(ScreenRowText(2).find("File not found!"), 31u);  // centred: column 32
}

// The name is passed by reference and comes back trimmed. Nothing is left of this one, which is
// treated like a file that does not exist.
TEST_F(DisplayFileTest, BlankNameIsMissing) {
    std::string name = "   ";
    int16_t pause = 0;
    DisplayFileRef(name, pause);
    EXPECT_EQ(name, "");
    EXPECT_NE(FakeLineSent().find("File not found!"), std::string::npos);
}

TEST_F(DisplayFileTest, NameTrimmedAndMatchedWithoutCase) {
    // The file's name is in lower case on disk. The caller's string comes back without its blanks
    // but with its own capitals, not the name that was matched.
    dir.Write("help.inf", "hello\r\n");
    std::string name = "  HELP.INF  ";
    int16_t pause = 0;
    DisplayFileRef(name, pause);
    EXPECT_EQ(name, "HELP.INF");
    EXPECT_EQ(FakeLineSent(), "\fhello\r\n");
}

TEST_F(DisplayFileTest, LastLineWithoutEndShownAndMarkEndsTheFile) {
    dir.Write("A", "one\r\ntwo");
    dir.Write("B",
              "one\r\ntwo\r\n\x1a"
              "three\r\n");
    DisplayFile("A", 0);
    EXPECT_EQ(FakeLineSent(), "\fone\r\ntwo\r\n");
    FakeLineSent().clear();
    DisplayFile("B", 0);
    // Both files look the same to the caller: a missing final line end is supplied, and the 0x1a
    // byte ends the file, so three is not shown.
    EXPECT_EQ(FakeLineSent(), "\fone\r\ntwo\r\n");
}

TEST_F(DisplayFileTest, LineFeedOnlyFileReadsTheSame) {
    dir.Write("A", "one\ntwo\n");
    DisplayFile("A", 0);
    EXPECT_EQ(FakeLineSent(), "\fone\r\ntwo\r\n");
}

// A name that exists but cannot be read as a file is an error and does not give the "File not
// found!" notice. The try block is there to check the number, and FAIL catches the case where
// nothing is thrown.
TEST_F(DisplayFileTest, DirectoryRaisesRunTimeError) {
    ASSERT_EQ(mkdir(dir.File("VOLUME").c_str(), 0755), 0);
    try {
        DisplayFile("VOLUME", 0);
        FAIL() << "no error raised";
    } catch (const DoorError& e) {
        EXPECT_EQ(e.number, 75);
    }
}

// Output that bypasses ColorPrint still passes a check point: a carrier
// lost before it ends the door there, instead of probing a dead line or
// sending a whole file of raw ANSI lines (which never reach a page prompt).
struct BypassCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table must capture nothing.
    void (*run)();
};
void PrintTo(const BypassCase& c, std::ostream* os) { *os << c.name; }

class CheckPointBeforeOutput : public DisplayFileTest, public ::testing::WithParamInterface<BypassCase> {};

TEST_P(CheckPointBeforeOutput, LostCarrierEndsTheDoor) {
    // Raw lines without line ends never fill a page, so no prompt comes up whose input could
    // notice the lost carrier; the check has to be made before the output itself.
    std::string art;
    for (int i = 0; i < 30; ++i) art += "art" + E + "[0m\r\n";  // raw, unended, uncounted
    dir.Write("ART.ANS", art);
    // The handler is bound and enabled before the carrier drops. Raising the event does not end
    // the door by itself: that happens at the next check point, inside run.
    EventBind(EvCarrier, CarrierLost);
    EventEnable(EvCarrier);
    FakeLineDropCarrier();
    ComRaiseCarrierEvent();
    int64_t before = MonoMillis();
    EXPECT_THROW(GetParam().run(), DoorEnd);
    // DetectAnsi's wait would take two seconds, so less than one proves that it never began.
    EXPECT_LT(MonoMillis() - before, DelayMillis(1));  // no probe wait
    // The notice stands on row 10 from column 20; substr counts from 0.
    EXPECT_EQ(ScreenRowText(10).substr(19, 16), "Carrier lost ...");
}

INSTANTIATE_TEST_SUITE_P(Routines, CheckPointBeforeOutput,
                         ::testing::Values(BypassCase{"DetectAnsi", [] { DetectAnsi(); }},
                                           BypassCase{"RawFileLines", [] { DisplayFile("ART.ANS", 0); }}),
                         [](const ::testing::TestParamInfo<BypassCase>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
