// The output writer: what the caller receives, what the local screen shows,
// and where the door's cursor stands afterwards.
#include <gtest/gtest.h>

#include "lintel/call.h"
#include "lintel/output.h"
#include "lintel/record.h"
#include "os/clock.h"
#include "os/serial.h"
#include "os/wait.h"
#include "term/screen.h"
#include "testenv.h"
#include "tests/support/doubles/fake_line.h"

namespace {

const std::string E = "\x1b";

enum Caller_ { AnsiColour, AnsiMono, Plain };

// Gives a remote caller with the local display on. AnsiMono has AnsiDetected without GraphicsMode,
// so it is sent cursor positions but no colours; Plain has neither and gets bare text. Call it
// before printing, because ColorPrint's output depends on these flags.
void Remote(Caller_ kind) {
    Call.caller.LocalMode = false;
    Call.caller.LocalDisplayOn = true;
    Call.caller.AnsiDetected = kind != Plain;
    Call.caller.GraphicsMode = kind == AnsiColour;
}

// The table fills this by position, so a field added or moved here changes what the values in the
// rows mean. row and col are the request and may be 0 or out of range; rowAfter and colAfter are
// where the door believes the cursor ended.
struct PrintCase {
    const char* name;
    Caller_ kind;
    std::string text;
    int16_t fg, bg;
    bool blink, beep;
    int16_t row, col;
    bool lineEnd, centre;
    int16_t textCase;  // 1 upper, -1 lower
    std::string wire;  // what the caller receives
    int16_t rowAfter, colAfter;
};

void PrintTo(const PrintCase& c, std::ostream* os) { *os << c.name; }

class ColorPrintTable : public ::testing::TestWithParam<PrintCase> {
   protected:
    void SetUp() override { ResetDoorForTest(); }
};

TEST_P(ColorPrintTable, SendsAndTracks) {
    const PrintCase& c = GetParam();
    Remote(c.kind);
    ColorPrint(c.text, {.fg = c.fg,
                        .bg = c.bg,
                        .blink = c.blink,
                        .beep = c.beep,
                        .row = c.row,
                        .col = c.col,
                        .lineEnd = c.lineEnd,
                        .centre = c.centre,
                        .textCase = c.textCase == 1    ? TextCase::Upper
                                    : c.textCase == -1 ? TextCase::Lower
                                                       : TextCase::AsWritten});
    EXPECT_EQ(FakeLineSent(), c.wire);
    // The tracked cursor matters for callers without ANSI too: PlainWord is sent no position, yet
    // the door must end at row 5, column 15, as if it had started at column 10.
    EXPECT_EQ(Output.CursorRow, c.rowAfter);
    EXPECT_EQ(Output.CursorCol, c.colAfter);
}

// PC colours become ANSI numbers: 14 is 6 plus 8 for bright, sent as 1;33, and background 1 is
// sent as 44. The column advances by the text's length with its code characters: "a^b^c@d@" has 8,
// so 1 + 8 gives 9 although only 6 are seen. Centring starts at (80 - length) / 2 rounded down, at
// least 1: five characters start at 37 and end at 42. Blinking sends 5 in place of the 1 for
// bright, and a reset follows.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColorPrintTable,
    ::testing::Values(
        PrintCase{"AnsiColourWord", AnsiColour, "Hello", 14, 1, 0, 0, 5, 10, 0, 0, 0,
                  E + "[5;10f" + E + "[1;33;44mHello", 5, 15},
        PrintCase{"PlainWord", Plain, "Hello", 14, 1, 0, 0, 5, 10, 0, 0, 0, "Hello", 5, 15},
        PrintCase{"AnsiMonoWord", AnsiMono, "Hello", 14, 1, 0, 0, 5, 10, 0, 0, 0, E + "[5;10fHello", 5, 15},
        PrintCase{"Fg7IsWhite", AnsiColour, "x", 7, 0, 0, 0, 1, 1, 0, 0, 0, E + "[1;1f" + E + "[1;37;40mx", 1,
                  2},
        PrintCase{"Bg8IsBlack", AnsiColour, "x", 2, 8, 0, 0, 1, 1, 0, 0, 0, E + "[1;1f" + E + "[0;32;40mx", 1,
                  2},
        PrintCase{"PairAtWins", AnsiColour, "a^b^c@d@", 15, 0, 0, 0, 2, 1, 0, 0, 0,
                  E + "[2;1f" + E + "[1;37;40ma^b^c" + E + "[1;36;40md" + E + "[0m" + E + "[1;37;40m", 2, 9},
        PrintCase{"PairPlainCaller", Plain, "a^b^c@d@", 15, 0, 0, 0, 2, 1, 0, 0, 0, "a^b^cd", 2, 9},
        PrintCase{"PairMonoCaller", AnsiMono, "a{b{c", 12, 0, 0, 0, 2, 1, 0, 0, 0, E + "[2;1fabc", 2, 6},
        PrintCase{"SingleCodeShown", AnsiColour, "a}b", 15, 0, 0, 0, 3, 3, 0, 0, 0,
                  E + "[3;3f" + E + "[1;37;40ma}b", 3, 6},
        PrintCase{"CentreFive", Plain, "abcde", 15, 0, 0, 0, 0, 0, 0, 1, 0, "abcde", 1, 42},
        PrintCase{"CentreEighty", AnsiColour, std::string(80, 'x'), 15, 0, 0, 0, 4, 0, 0, 1, 0,
                  E + "[4;1f" + E + "[1;37;40m" + std::string(80, 'x'), 4, 80},
        PrintCase{"Row30Clamped", AnsiMono, "z", 15, 0, 0, 0, 30, 5, 0, 0, 0, E + "[23;5fz", 23, 6},
        PrintCase{"BlinkNoPair", AnsiColour, "hot", 12, 0, 1, 0, 1, 1, 0, 0, 0,
                  E + "[1;1f" + E + "[5;31;40mhot" + E + "[0m", 1, 4},
        PrintCase{"BlinkPlainCaller", Plain, "hot", 12, 0, 1, 0, 1, 1, 0, 0, 0, "hot", 1, 4},
        PrintCase{
            "BlinkPair", AnsiColour, "<}E}>", 12, 0, 1, 0, 1, 1, 0, 0, 0,
            E + "[1;1f" + E + "[1;31;40m<" + E + "[5;37;40mE" + E + "[0m" + E + "[1;31;40m>" + E + "[0m", 1,
            6},
        PrintCase{"Beep", Plain, "b", 15, 0, 0, 1, 1, 1, 0, 0, 0, "b\x07", 1, 2},
        PrintCase{"UpperCase", Plain, "abC", 15, 0, 0, 0, 1, 1, 0, 0, 1, "ABC", 1, 4},
        PrintCase{"LowerCase", Plain, "AbC", 15, 0, 0, 0, 1, 1, 0, 0, -1, "abc", 1, 4},
        PrintCase{"LineEnd", Plain, "end", 15, 0, 0, 0, 4, 1, 1, 0, 0, "end\r\n", 5, 1},
        PrintCase{"CodesCountInColumn", Plain, "<}E}>", 15, 0, 0, 0, 1, 70, 0, 0, 0, "<E>", 1, 75},
        PrintCase{"ColumnStopsAt80", Plain, "12345", 15, 0, 0, 0, 1, 79, 0, 0, 0, "12345", 1, 80}),
    [](const ::testing::TestParamInfo<PrintCase>& i) { return std::string(i.param.name); });

// With no column given the text continues from the tracked one: 79 + 5 would be 84, and the column
// is held at 80, the last on the row.
TEST_F(DoorTest, ColumnZeroKeepsTrackedColumn) {
    Remote(Plain);
    SetCursor(Output.CursorRow, 79);
    ColorPrint("abcde", {.fg = 15});
    EXPECT_EQ(Output.CursorCol, 80);
}

TEST_F(DoorTest, CorrectedValuesAreWrittenBack) {
    Remote(AnsiColour);
    std::string text = "q";
    // ColorPrintRef takes the options by reference and stores what it really used. Foreground 7 is
    // first raised to 15, and 9 is no background from 0 to 7, so it becomes black.
    PrintOptions options{.fg = 7, .bg = 9, .blink = 1};
    ColorPrintRef(text, options);
    EXPECT_EQ(options.fg, 31);  // 15 + 16 for blinking
    EXPECT_EQ(options.bg, 0);
}

TEST_F(DoorTest, LocalScreenShowsColoursAndPair) {
    Remote(AnsiColour);
    ColorPrint("a^b^c@d@", {.fg = 14, .bg = 1, .row = 5, .col = 10});
    // Code characters take no cell on the screen, so six visible ones fill columns 10 to 15 and
    // the d in column 15 has the pair's colour, 11. substr counts from 0, hence 9 for column 10.
    EXPECT_EQ(ScreenRowText(5).substr(9, 6), "a^b^cd");
    EXPECT_EQ(ScreenAttrAt(5, 10), ScreenAttribute(14, 1));
    EXPECT_EQ(ScreenAttrAt(5, 15), ScreenAttribute(11, 1));
}

// With a pair in the text, blinking applies to the pair alone. The } pair is white, 15, and
// blinking adds 16, giving 31 for the E, while < and > keep a steady 12.
TEST_F(DoorTest, LocalScreenBlinksOnlyInsidePair) {
    Remote(AnsiColour);
    ColorPrint("<}E}>", {.fg = 12, .blink = 1, .row = 23, .col = 1});
    EXPECT_EQ(ScreenAttrAt(23, 1), ScreenAttribute(12, 0));
    EXPECT_EQ(ScreenAttrAt(23, 2), ScreenAttribute(31, 0));
    EXPECT_EQ(ScreenAttrAt(23, 3), ScreenAttribute(12, 0));
}

TEST_F(DoorTest, LocalScreenBlinkWithoutPair) {
    Remote(AnsiColour);
    ColorPrint("hot", {.fg = 12, .blink = 1, .row = 2, .col = 1});
    EXPECT_EQ(ScreenAttrAt(2, 1), ScreenAttribute(28, 0));
}

// The requested 4 on 3 and the pair's own colour both give way to 15 on 0. The y is in column 2
// because { takes no cell.
TEST_F(DoorTest, NoColourMeansWhiteOnBlackOnBothScreens) {
    Remote(AnsiMono);
    ColorPrint("x{y{", {.fg = 4, .bg = 3, .row = 1, .col = 1});
    EXPECT_EQ(ScreenAttrAt(1, 1), ScreenAttribute(15, 0));
    EXPECT_EQ(ScreenAttrAt(1, 2), ScreenAttribute(15, 0));
}

TEST_F(DoorTest, CodesAsTextShowsCodesOnce) {
    Remote(AnsiColour);
    ColorPrint("@x@", {.fg = 10, .row = 1, .col = 1, .codesAsText = true});
    EXPECT_EQ(FakeLineSent(), E + "[1;1f" + E + "[1;32;40m@x@");
    // Emptied through the returned reference, so the next comparison sees just the second call's
    // bytes. That call shows that codesAsText does not carry over.
    FakeLineSent().clear();
    ColorPrint("@x@", {.fg = 10, .row = 1, .col = 1});
    EXPECT_EQ(FakeLineSent(), E + "[1;1f" + E + "[1;32;40m" + E + "[1;36;40mx" + E + "[0m" + E + "[1;32;40m");
}

TEST_F(DoorTest, LocalModeSendsNothing) {
    Call.caller.LocalMode = true;
    Call.caller.LocalDisplayOn = true;
    Call.caller.AnsiDetected = true;
    Call.caller.GraphicsMode = true;
    ColorPrint("local", {.fg = 14, .blink = 1, .beep = 1, .row = 3, .col = 3, .lineEnd = 1});
    NewLines(3);
    EXPECT_EQ(FakeLineSent(), "");
    EXPECT_EQ(ScreenRowText(3).substr(2, 5), "local");
}

TEST_F(DoorTest, DisplayOffDrawsNothingLocally) {
    Remote(AnsiColour);
    Call.caller.LocalDisplayOn = false;
    ColorPrint("hidden", {.fg = 14, .row = 1, .col = 1});
    EXPECT_EQ(ScreenRowText(1), std::string(80, ' '));
    EXPECT_NE(FakeLineSent(), "");
}

// On row 23 each line end is sent with an extra one. From row 22 the first moves to row 23 and
// sends one, the other two send two each: 1 + 2 * 2 = 5.
TEST_F(DoorTest, NewLinesAtBottomSendExtraLineEnds) {
    Remote(Plain);
    SetCursor(22, Output.CursorCol);
    NewLines(3);
    EXPECT_EQ(FakeLineSent(), "\r\n\r\n\r\n\r\n\r\n");
    EXPECT_EQ(Output.CursorRow, 23);
    EXPECT_EQ(Output.CursorCol, 1);
}

TEST_F(DoorTest, NewLinesZeroOrNegativeDoNothing) {
    Remote(Plain);
    NewLines(0);
    NewLines(-2);
    EXPECT_EQ(FakeLineSent(), "");
}

}  // namespace

// --- Gathered output -------------------------------------------------------

namespace {

class GatheredOutput : public ::testing::Test {
   protected:
    void SetUp() override {
        ResetDoorForTest();
        Remote(AnsiColour);
    }
};

// The pieces of one ColorPrint (position, colours, code pair, bell, line
// end, blink reset) reach the line in one write, byte for byte as before.
TEST_F(GatheredOutput, OneColorPrintAndItsLineEndAreOneWrite) {
    // Row 22 matters to the second half: the line end leaves the cursor on row 23, where
    // NewLines(3) sends 3 * 2 = 6 line ends, 12 bytes.
    ColorPrint("a{b{c", {.fg = 12, .blink = 1, .beep = 1, .row = 22, .col = 3, .lineEnd = 1});
    EXPECT_EQ(FakeLineWriteCount(), 1);
    EXPECT_EQ(FakeLineSent(), E + "[22;3f" + E + "[1;31;40ma" + E + "[5;33;40mb" + E + "[0m" + E +
                                  "[1;31;40mc" + "\x07\r\n" + E + "[0m");
    NewLines(3);  // from row 23: each line end and the extra one together
    EXPECT_EQ(FakeLineWriteCount(), 2);
    EXPECT_EQ(FakeLineSent().substr(FakeLineSent().size() - 12), "\r\n\r\n\r\n\r\n\r\n\r\n");
}

// Gathered output is written before the door waits or pauses, and a large
// amount goes out before more is taken, so memory stays bounded.
TEST_F(GatheredOutput, WrittenBeforeAWaitAndWhenLarge) {
    ColorPrint("menu");
    // The short text stays gathered until Delay writes it; otherwise the caller would not see it
    // before the pause was over.
    Delay(1);
    EXPECT_EQ(FakeLineWriteCount(), 1);
    // Text and line ends alone are 400 * 102 = 40800 bytes. The write count below still includes
    // the one made for the menu text.
    for (int i = 0; i < 400; ++i) ColorPrint(std::string(100, 'x'), {.lineEnd = 1});
    int writes = FakeLineWriteCount();
    EXPECT_GE(writes, 3);   // several batches on the way
    EXPECT_LE(writes, 10);  // not one a line
}

}  // namespace
