// DosWrite: the ANSI console driver applied to the screen model.
#include <gtest/gtest.h>

#include "term/dos.h"
#include "term/screen.h"

namespace {

// The table tests call SetUp again before each row, so it has to put back all the shared state by
// itself: the global Screen, the window and the driver's own parser and colours. The window stops
// at row 23, which leaves rows 24 and 25 outside it for the tests that check what must stay
// untouched.
class AnsiTest : public ::testing::Test {
   protected:
    void SetUp() override {
        ScreenReset();
        ScreenSetWindow(1, 23);
        DosWriteReset();
    }
    void TearDown() override { DosWriteReset(); }
    // Takes the one-based rows and columns that the sequences use; the cell array counts from
    // zero.
    static unsigned char Ch(int16_t row, int16_t col) { return Screen.cell[row - 1][col - 1].ch; }
};

struct CursorCase {
    const char* name;
    std::string text;
    int16_t row, col;
};

TEST_F(AnsiTest, CursorSequences) {
    const CursorCase cases[] = {
        {"position H", "\x1b[5;10H", 5, 10},
        {"position f", "\x1b[5;10f", 5, 10},
        {"home", "\x1b[H", 1, 1},
        {"row left out", "\x1b[;7H", 1, 7},
        {"column left out", "\x1b[7H", 7, 1},
        {"clamped to the window", "\x1b[24;99H", 23, 80},
        {"huge numbers", "\x1b[99999999999;99999999999H", 23, 80},
        {"zero counts as one", "\x1b[0;0H", 1, 1},
        {"up", "\x1b[10;10H\x1b[3A", 7, 10},
        {"up without count", "\x1b[10;10H\x1b[A", 9, 10},
        {"up stops at the top", "\x1b[2;10H\x1b[9A", 1, 10},
        {"down", "\x1b[10;10H\x1b[2B", 12, 10},
        {"down stops at the window", "\x1b[10;10H\x1b[99B", 23, 10},
        {"forward", "\x1b[10;10H\x1b[5C", 10, 15},
        {"forward stops at 80", "\x1b[10;10H\x1b[200C", 10, 80},
        {"back", "\x1b[10;10H\x1b[4D", 10, 6},
        {"back stops at 1", "\x1b[10;10H\x1b[99D", 10, 1},
        {"save and restore", "\x1b[3;4H\x1b[s\x1b[10;10H\x1b[u", 3, 4},
        {"restore without save", "\x1b[10;10H\x1b[u", 1, 1},
    };
    for (const CursorCase& c : cases) {
        // Without a fresh start a row would inherit the last one's state: "restore without save"
        // expects 1,1, but the row before it saved 3,4.
        SetUp();
        DosWrite(c.text);
        EXPECT_EQ(Screen.row, c.row) << c.name;
        EXPECT_EQ(Screen.col, c.col) << c.name;
    }
    SetUp();  // a sequence split across writes is still one
    // The cuts fall after the introducer and after the first number, so the parser must keep both
    // its state and the parameters read so far between calls.
    DosWrite("\x1b[");
    DosWrite("5;");
    DosWrite("6H");
    EXPECT_EQ(Screen.row, 5);
    EXPECT_EQ(Screen.col, 6);
}

// The expected byte is background times 16 plus foreground, with 8 added for bold and 0x80 for
// blinking. For "0;5;33;44" that is brown 6, blue 1 * 16 and 0x80, together 0x96. SGR counts red
// as 1 and blue as 4, the PC the other way round.
TEST_F(AnsiTest, GlyphsGoInTheDriversColours) {
    struct Case {
        const char* name;
        std::string text;
        unsigned char attr;
    };
    const Case cases[] = {
        {"default grey", "X", 0x07},
        {"red", "\x1b[31mX", 0x04},
        {"bold red is light red", "\x1b[1;31mX", 0x0C},
        {"blue is PC 1", "\x1b[34mX", 0x01},
        {"cyan is PC 3", "\x1b[36mX", 0x03},
        {"brown on blue blinking", "\x1b[0;5;33;44mX", 0x96},
        {"white on red", "\x1b[1;37;41mX", 0x4F},
        {"reset by 0", "\x1b[1;5;32;43m\x1b[0mX", 0x07},
        {"reset by empty", "\x1b[1;32;43m\x1b[mX", 0x07},
        {"unknown attributes ignored", "\x1b[32;4;7;38;99mX", 0x02},
    };
    for (const Case& c : cases) {
        SetUp();
        DosWrite(c.text);
        EXPECT_EQ(Ch(1, 1), 'X') << c.name;
        EXPECT_EQ(ScreenAttrAt(1, 1), c.attr) << c.name;
    }
}

TEST_F(AnsiTest, ColoursLastAcrossWritesAndTheDoorColourIsKept) {
    ScreenSetColor(14, 1);
    DosWrite("\x1b[1;32m");
    DosWrite("a");
    EXPECT_EQ(ScreenAttrAt(1, 1), 0x0A);
    // 14 on 1 is 0x1E. The driver drew its glyph with 0x0A and must leave the colour that other
    // screen writers use alone.
    EXPECT_EQ(Screen.attr, 0x1E);
    DosWriteReset();
    DosWrite("b");
    // The reset drops the colours but not the cursor, so 'b' follows 'a' in column 2.
    EXPECT_EQ(ScreenAttrAt(1, 2), 0x07);
}

TEST_F(AnsiTest, EraseDisplayClearsTheWindowOnly) {
    ScreenPutCell(24, 1, 'S', 0x70);
    ScreenPutCell(25, 80, 'T', 0x70);
    // The blue background is set before the erase because cleared cells take the driver's current
    // colour.
    DosWrite("\x1b[10;10Hhello\x1b[44m\x1b[2J");
    for (int16_t r = 1; r <= 23; ++r) EXPECT_EQ(ScreenRowText(r), std::string(80, ' '));
    EXPECT_EQ(ScreenAttrAt(12, 40), 0x17);  // grey on the new blue
    EXPECT_EQ(Ch(24, 1), 'S');
    EXPECT_EQ(Ch(25, 80), 'T');
    EXPECT_EQ(Screen.row, 1);
    EXPECT_EQ(Screen.col, 1);
}

TEST_F(AnsiTest, PartialErases) {
    // Fills rows 24 and 25 too, so that an erase running past the window would show.
    auto fill = [] {
        for (int16_t r = 1; r <= 25; ++r)
            for (int16_t c = 1; c <= 80; ++c) ScreenPutCell(r, c, '#', 7);
    };
    // The erased part is fromCol to toCol of the row, both included, plus whole rows above or
    // below it.
    struct Case {
        const char* name;
        std::string text;
        int16_t row;
        int16_t fromCol;
        int16_t toCol;
        bool rowsAbove, rowsBelow;
    };
    const Case cases[] = {
        {"EL to end", "\x1b[5;10H\x1b[K", 5, 10, 80, false, false},
        {"EL 0", "\x1b[5;10H\x1b[0K", 5, 10, 80, false, false},
        {"EL to start", "\x1b[5;10H\x1b[1K", 5, 1, 10, false, false},
        {"EL whole", "\x1b[5;10H\x1b[2K", 5, 1, 80, false, false},
        {"ED to end", "\x1b[5;10H\x1b[J", 5, 10, 80, false, true},
        {"ED to start", "\x1b[5;10H\x1b[1J", 5, 1, 10, true, false},
    };
    for (const Case& c : cases) {
        SetUp();
        fill();
        DosWrite(c.text);
        for (int16_t r = 1; r <= 25; ++r) {
            for (int16_t col = 1; col <= 80; ++col) {
                // For "ED to end" from 5,10 this keeps 5,9, erases 5,10 to 23,80 and keeps row 24.
                bool erased = (r == c.row && col >= c.fromCol && col <= c.toCol) ||
                              (c.rowsAbove && r < c.row) || (c.rowsBelow && r > c.row && r <= 23);
                EXPECT_EQ(Ch(r, col), erased ? ' ' : '#') << c.name << " " << r << "," << col;
            }
        }
        // Unlike the full erase, a partial one leaves the cursor where it was.
        EXPECT_EQ(Screen.row, 5) << c.name;
        EXPECT_EQ(Screen.col, 10) << c.name;
    }
}

TEST_F(AnsiTest, ConsoleControlBytes) {
    DosWrite("\x1b[5;1Habc\rX");
    // CR returns to column 1 without erasing, so only the 'a' is overwritten.
    EXPECT_EQ(ScreenRowText(5).substr(0, 3), "Xbc");
    DosWrite("\x1b[5;1Habc\nY");
    EXPECT_EQ(Ch(6, 4), 'Y');  // line feed keeps the column
    DosWrite("\x1b[7;1Hab\bZ");
    // Backspace steps onto the 'b' and erases nothing; the 'Z' then replaces it.
    EXPECT_EQ(ScreenRowText(7).substr(0, 2), "aZ");
    DosWrite("\a");
    EXPECT_EQ(Screen.beeps, 1);
    // The bell takes no cell: the cursor stays in column 3, just after the 'Z'.
    EXPECT_EQ(Screen.col, 3);
}

TEST_F(AnsiTest, OtherBytesAreGlyphs) {
    // The length is given because the last byte is a NUL, at which a plain literal would end.
    DosWrite(std::string("\t\x01\x1a\x7f\xdb\0", 6));
    const unsigned char want[] = {9, 1, 26, 127, 219, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Ch(1, static_cast<int16_t>(1 + i)), want[i]) << i;
}

TEST_F(AnsiTest, UnknownSequencesAreSwallowedWhole) {
    // "\x1b" stands apart from "7X" since a hex escape takes in any hex digits that follow it.
    const std::string cases[] = {
        "\x1b[?25lX",
        "\x1b[=7hX",
        "\x1b[12;34zX",
        "\x1b(BX",
        "\x1b)0X",
        "\x1b"
        "7X",
        "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18mX",
        "\x1b[ qX",
    };
    for (const std::string& c : cases) {
        SetUp();
        DosWrite(c);
        // The blank after the 'X' shows that nothing of the sequence was printed. The message
        // leaves out the ESC so that a failure does not send the sequence to the terminal.
        EXPECT_EQ(ScreenRowText(1).substr(0, 2), "X ") << c.substr(1);
    }
}

TEST_F(AnsiTest, WrapAndScrollInsideTheWindow) {
    ScreenPutCell(24, 1, 'S', 0x70);
    DosWrite("\x1b[23;79Habc");
    // 'a' and 'b' fill the end of row 23; 'c' wraps and scrolls the window, which lifts them to
    // row 22.
    EXPECT_EQ(Ch(22, 79), 'a');
    EXPECT_EQ(Ch(22, 80), 'b');
    EXPECT_EQ(Ch(23, 1), 'c');
    EXPECT_EQ(Ch(24, 1), 'S');
}

TEST_F(AnsiTest, AnyBytesKeepTheCursorOnTheScreen) {
    std::string junk;
    // 37 is odd, so b * 37 modulo 256 meets each byte value once per round; round * 11 starts the
    // cycle at another value.
    for (int round = 0; round < 4; ++round)
        for (int b = 0; b < 256; ++b) junk += static_cast<char>((b * 37 + round * 11) & 0xFF);
    // Leaves a sequence open, so the next write begins in the middle of one.
    junk += "\x1b[";
    DosWrite(junk);
    DosWrite("\x1b[99;99;99;99;H");
    EXPECT_GE(Screen.row, 1);
    EXPECT_LE(Screen.row, 23);
    EXPECT_GE(Screen.col, 1);
    EXPECT_LE(Screen.col, 80);
}

}  // namespace
