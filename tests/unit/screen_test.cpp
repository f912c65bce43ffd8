// The local screen model: wrapping at column 80, scrolling inside the text
// window only, the pending wrap of a full last row, direct cell writes.
#include <gtest/gtest.h>

#include "term/screen.h"

namespace {

class ScreenTest : public ::testing::Test {
   protected:
    // The window ends at row 23, as it does while the door runs, which leaves rows 24 and 25 to
    // the status lines. Tests of the whole screen widen it themselves.
    void SetUp() override {
        ScreenReset();
        ScreenSetWindow(1, 23);
    }
    // Rows and columns count from 1 here and from 0 in the array. Pass 1 to 25 and 1 to 80, since
    // the indices are used as they are.
    static unsigned char Ch(int16_t row, int16_t col) { return Screen.cell[row - 1][col - 1].ch; }
};

TEST_F(ScreenTest, ResetGivesBlankGreyScreenWithWholeWindow) {
    // Reset once more, because SetUp has already narrowed the window to 1-23 and the test is about
    // the state straight after a reset.
    ScreenReset();
    EXPECT_EQ(Screen.top, 1);
    EXPECT_EQ(Screen.bottom, 25);
    EXPECT_EQ(Screen.row, 1);
    EXPECT_EQ(Screen.col, 1);
    EXPECT_TRUE(Screen.cursorVisible);
    EXPECT_FALSE(Screen.pendingWrap);
    for (int16_t r = 1; r <= 25; ++r) {
        EXPECT_EQ(ScreenRowText(r), std::string(80, ' '));
        EXPECT_EQ(ScreenAttrAt(r, 80), 7);
    }
}

// The foreground fills the low four bits, the background the next three, and a foreground of 16 or
// more sets the top bit for blinking. So 16 on 4 is 0x80 + 0x40 + 0 = 0xC0.
TEST_F(ScreenTest, AttributeFromPcColours) {
    struct Case {
        int16_t fg, bg;
        unsigned char attr;
    };
    const Case cases[] = {
        {7, 0, 0x07},  {14, 1, 0x1E}, {15, 7, 0x7F},
        {0, 7, 0x70},  {28, 0, 0x8C},  // 12 + 16: blinking light red
        {16, 4, 0xC0},
    };
    for (const Case& c : cases) EXPECT_EQ(ScreenAttribute(c.fg, c.bg), c.attr) << c.fg << "," << c.bg;
}

TEST_F(ScreenTest, WritingPastColumn80ContinuesOnNextRow) {
    ScreenSetColor(14, 1);
    ScreenGoto(5, 79);
    ScreenWrite("abc");
    EXPECT_EQ(Ch(5, 79), 'a');
    EXPECT_EQ(Ch(5, 80), 'b');
    EXPECT_EQ(Ch(6, 1), 'c');
    EXPECT_EQ(ScreenAttrAt(6, 1), 0x1E);
    EXPECT_EQ(Screen.row, 6);
    EXPECT_EQ(Screen.col, 2);
}

// The wrap is put off until another glyph arrives. Then the window scrolls by one row, which
// carries x from row 23 to 22, and y starts the new row 23. Wrapping at once would lose the top
// row as soon as the last cell was filled.
TEST_F(ScreenTest, GlyphInLastCellOfWindowWaitsForTheNextBeforeScrolling) {
    ScreenGoto(1, 1);
    ScreenWrite("top");
    ScreenGoto(23, 80);
    ScreenPut('x');
    EXPECT_TRUE(Screen.pendingWrap);
    EXPECT_EQ(Screen.row, 23);
    EXPECT_EQ(Screen.col, 80);
    EXPECT_EQ(ScreenRowText(1).substr(0, 3), "top");  // nothing scrolled yet

    ScreenPut('y');
    EXPECT_FALSE(Screen.pendingWrap);
    EXPECT_EQ(Ch(22, 80), 'x');
    EXPECT_EQ(Ch(23, 1), 'y');
    EXPECT_EQ(Screen.row, 23);
    EXPECT_EQ(Screen.col, 2);
    EXPECT_EQ(ScreenRowText(1).substr(0, 3), "   ");
}

// The full row and the line end must count as one step: row 6, not row 7 with a blank row between.
TEST_F(ScreenTest, NewLineAfterFullRowAdvancesOnce) {
    ScreenGoto(5, 1);
    ScreenWrite(std::string(80, '='));
    ScreenNewLine();
    EXPECT_EQ(Screen.row, 6);
    EXPECT_EQ(Screen.col, 1);
}

TEST_F(ScreenTest, ScrollingStaysInsideWindowAndSparesStatusRows) {
    ScreenPutCell(24, 1, 'S', 0x70);
    ScreenPutCell(25, 80, 'T', 0x4E);
    for (int i = 1; i <= 23; ++i) {
        ScreenGoto(static_cast<int16_t>(i), 1);
        ScreenWrite("line" + std::to_string(i));
    }
    // Two line ends on row 23 scroll twice, so line3 rises to row 1 and line23 to row 21. The
    // colour is changed first so that the rows scrolled in can be told from the old ones.
    ScreenSetColor(0, 1);
    ScreenGoto(23, 1);
    ScreenNewLine();
    ScreenNewLine();
    EXPECT_EQ(ScreenRowText(1).substr(0, 5), "line3");
    EXPECT_EQ(ScreenRowText(21).substr(0, 6), "line23");
    EXPECT_EQ(ScreenRowText(23), std::string(80, ' '));
    EXPECT_EQ(ScreenAttrAt(23, 40), 0x10);  // new row in the current attribute
    EXPECT_EQ(Ch(24, 1), 'S');
    EXPECT_EQ(ScreenAttrAt(24, 1), 0x70);
    EXPECT_EQ(Ch(25, 80), 'T');
    EXPECT_EQ(ScreenAttrAt(25, 80), 0x4E);
    EXPECT_EQ(Screen.row, 23);
}

TEST_F(ScreenTest, WholeScreenWindowFillsRow25WithoutScrolling) {
    // The status rows are laid out with the window at 1-25: 80 blanks on
    // row 24, then 80 on row 25, and the screen must not move.
    ScreenSetWindow(1, 25);
    ScreenGoto(1, 1);
    ScreenWrite("keep");
    ScreenSetColor(0, 7);
    ScreenGoto(24, 1);
    ScreenWrite(std::string(80, ' '));
    ScreenGoto(25, 1);
    // The 80th blank fills the window's last cell and leaves the wrap pending, so nothing scrolls
    // unless another glyph follows.
    ScreenWrite(std::string(80, ' '));
    EXPECT_EQ(ScreenRowText(1).substr(0, 4), "keep");
    EXPECT_EQ(ScreenAttrAt(25, 80), 0x70);
}

TEST_F(ScreenTest, EveryByteIsAGlyph) {
    ScreenGoto(3, 1);
    // The explicit length keeps the final zero byte. Control codes are stored as glyphs, so the
    // bell adds no beep and six bytes move the cursor from column 1 to 7.
    ScreenWrite(std::string("\x1b\r\n\a\b\0", 6));
    const unsigned char want[] = {27, 13, 10, 7, 8, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Ch(3, static_cast<int16_t>(1 + i)), want[i]);
    EXPECT_EQ(Screen.col, 7);
    EXPECT_EQ(Screen.beeps, 0);
}

TEST_F(ScreenTest, CursorLeftAfterColumn80LandsOnThatGlyph) {
    // Line input erases with left, blank, left: after an echo in column 80
    // that must erase column 80, not 79.
    ScreenGoto(4, 79);
    ScreenWrite("ab");
    ScreenCursorLeft();
    ScreenPut(' ');
    ScreenCursorLeft();
    EXPECT_EQ(Ch(4, 79), 'a');
    EXPECT_EQ(Ch(4, 80), ' ');
    EXPECT_EQ(Screen.row, 4);
    EXPECT_EQ(Screen.col, 80);
    EXPECT_FALSE(Screen.pendingWrap);

    // At column 1 the cursor stays put and does not go back to the row above.
    ScreenGoto(4, 1);
    ScreenCursorLeft();
    EXPECT_EQ(Screen.col, 1);
}

// Clearing uses the current colour, 15 on 4 or 0x4F, and puts the cursor at the window's start.
// Rows 24 and 25 keep both text and colour.
TEST_F(ScreenTest, ClearWindowLeavesOtherRows) {
    ScreenPutCell(24, 10, 'x', 0x70);
    ScreenGoto(10, 10);
    ScreenWrite("text");
    ScreenSetColor(15, 4);
    ScreenClearWindow();
    EXPECT_EQ(ScreenRowText(10), std::string(80, ' '));
    EXPECT_EQ(ScreenAttrAt(1, 1), 0x4F);
    EXPECT_EQ(ScreenAttrAt(23, 80), 0x4F);
    EXPECT_EQ(Ch(24, 10), 'x');
    EXPECT_EQ(ScreenAttrAt(25, 1), 0x07);
    EXPECT_EQ(Screen.row, 1);
    EXPECT_EQ(Screen.col, 1);
}

TEST_F(ScreenTest, WindowIsClampedAndPullsAnOutsideCursorIn) {
    ScreenGoto(24, 7);
    ScreenSetWindow(0, 99);
    EXPECT_EQ(Screen.top, 1);
    EXPECT_EQ(Screen.bottom, 25);
    EXPECT_EQ(Screen.row, 24);  // inside: left alone
    // Row 24 is below the new window, and the cursor goes to its top row, 5, rather than to the
    // nearest row, 20. The column is kept.
    ScreenSetWindow(5, 20);
    EXPECT_EQ(Screen.row, 5);
    EXPECT_EQ(Screen.col, 7);
}

TEST_F(ScreenTest, GotoIsClampedToTheScreen) {
    ScreenGoto(0, 0);
    EXPECT_EQ(Screen.row, 1);
    EXPECT_EQ(Screen.col, 1);
    // The limit is the screen, not the window: row 30 becomes 25 although the window ends at 23,
    // so the status rows can be reached.
    ScreenGoto(30, 99);
    EXPECT_EQ(Screen.row, 25);
    EXPECT_EQ(Screen.col, 80);
}

TEST_F(ScreenTest, DirectCellWritesLeaveCursorAndIgnoreOffScreen) {
    ScreenGoto(2, 2);
    ScreenPutCell(25, 80, 'Z', 0x1F);
    ScreenPutCell(0, 1, 'Q', 0x1F);
    ScreenPutCell(26, 1, 'Q', 0x1F);
    ScreenPutCell(1, 81, 'Q', 0x1F);
    EXPECT_EQ(Ch(25, 80), 'Z');
    EXPECT_EQ(ScreenAttrAt(25, 80), 0x1F);
    EXPECT_EQ(Screen.row, 2);
    EXPECT_EQ(Screen.col, 2);
    // Each Q was aimed just off the screen. Finding none shows that such a write is dropped and
    // does not spill into a neighbouring cell; reads off the screen give an empty text and 0.
    for (int16_t r = 1; r <= 25; ++r) EXPECT_EQ(ScreenRowText(r).find('Q'), std::string::npos);
    EXPECT_EQ(ScreenRowText(0), "");
    EXPECT_EQ(ScreenAttrAt(26, 1), 0);
}

TEST_F(ScreenTest, BeepAndCursorVisibility) {
    ScreenBeep();
    ScreenBeep();
    EXPECT_EQ(Screen.beeps, 2);
    ScreenShowCursor(false);
    EXPECT_FALSE(Screen.cursorVisible);
    ScreenShowCursor(true);
    EXPECT_TRUE(Screen.cursorVisible);
}

}  // namespace
