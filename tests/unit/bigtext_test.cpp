// Block letters, the colour attribute and the DOS version.
#include <gtest/gtest.h>

#include <set>

#include "term/dos.h"
#include "term/screen.h"

namespace {

// A screen row as a picture: '#' for a full block, other codes as they are.
std::string Picture(int16_t row) {
    std::string out;
    for (int16_t c = 1; c <= 80; ++c) {
        unsigned char ch = Screen.cell[row - 1][c - 1].ch;
        out += ch == 219 ? '#' : static_cast<char>(ch);
    }
    return out;
}

class BigTextTest : public ::testing::Test {
   protected:
    void SetUp() override {
        ScreenReset();
        for (int16_t r = 1; r <= 25; ++r)
            for (int16_t c = 1; c <= 80; ++c) ScreenPutCell(r, c, '.', 0x07);
    }
};

TEST_F(BigTextTest, ErrorBannerDrawsItsLettersAndNothingElse) {
    BigText("ERROR!", "", 8, 15, MakeAttribute(12, 0));
    // The six letters as they should look, columns 15 to 62 of rows 8 to 15.
    const char* const banner[8] = {
        "#######.######..######...#####..######.....##...",
        "##......##...##.##...##.##...##.##...##....##...",
        "##......##...##.##...##.##...##.##...##....##...",
        "######..######..######..##...##.######.....##...",
        "##......##.##...##.##...##...##.##.##......##...",
        "##......##..##..##..##..##...##.##..##..........",
        "#######.##...##.##...##..#####..##...##....##...",
        "................................................",
    };
    for (int16_t r = 1; r <= 25; ++r) {
        std::string expect(80, '.');
        if (r >= 8 && r <= 15) expect.replace(14, 48, banner[r - 8]);
        EXPECT_EQ(Picture(r), expect) << "row " << r;
        for (int16_t c = 1; c <= 80; ++c) {
            const ScreenCell& cell = Screen.cell[r - 1][c - 1];
            EXPECT_EQ(cell.attr, cell.ch == 219 ? 12 : 0x07) << r << "," << c;
        }
    }
    EXPECT_EQ(Screen.row, 1);  // the cursor is not moved
    EXPECT_EQ(Screen.col, 1);
}

TEST_F(BigTextTest, PixelIsFirstCharacterOfPixelString) {
    BigText("I", "*#", 1, 1, 0x1E);
    EXPECT_EQ(Screen.cell[0][3].ch, '*');  // the I's top bar
    EXPECT_EQ(Screen.cell[0][3].attr, 0x1E);
}

TEST_F(BigTextTest, NothingForEmptyTextOrCodesOutsideTheFont) {
    BigText("", "", 1, 1, 12);
    BigText(std::string("\x01\x1f\x80\xdb\xff", 5), "", 1, 1, 12);
    for (int16_t r = 1; r <= 25; ++r) EXPECT_EQ(ScreenRowText(r), std::string(80, '.'));
    for (int c : {0, 1, 31, 128, 200, 255})
        for (int r = 0; r < 8; ++r) EXPECT_EQ(BigFont(static_cast<unsigned char>(c))[r], 0) << c;
}

TEST_F(BigTextTest, ClippedAtTheScreenEdgeWithoutWrapping) {
    BigText("HH", "", 20, 70, 12);
    // The first H whole, three columns of the second; rows 26 and 27 fall off.
    const char* const clipped[6] = {
        "##...##.##.", "##...##.##.", "##...##.##.", "#######.###", "##...##.##.", "##...##.##.",
    };
    for (int16_t r = 1; r <= 25; ++r) {
        std::string expect(80, '.');
        if (r >= 20) expect.replace(69, 11, clipped[r - 20]);
        EXPECT_EQ(Picture(r), expect) << "row " << r;
    }
}

TEST(BigFontTest, EveryPrintableCodeHasItsOwnGlyph) {
    for (int r = 0; r < 8; ++r) EXPECT_EQ(BigFont(' ')[r], 0);
    std::set<std::string> seen;
    for (int c = 33; c <= 127; ++c) {
        std::string rows(reinterpret_cast<const char*>(BigFont(static_cast<unsigned char>(c))), 8);
        EXPECT_NE(rows, std::string(8, '\0')) << c;
        EXPECT_TRUE(seen.insert(rows).second) << "glyph " << c << " repeats another";
    }
    // Glyphs in the right places: E is a bar on top, an empty gap column.
    EXPECT_EQ(BigFont('E')[0], 0xFE);
    EXPECT_EQ(BigFont('E')[7], 0x00);
    EXPECT_EQ(BigFont('_')[7], 0xFF);
}

TEST(MakeAttributeTest, ForegroundPlusBackgroundTimesSixteen) {
    struct Case {
        int16_t fg, bg, attr;
    };
    const Case cases[] = {
        {12, 0, 12},  {14, 1, 30}, {7, 0, 7}, {0, 7, 112}, {16, 0, 16},  // the foreground is not masked
        {15, 17, 31},  // only the background's low four bits count
        {28, 4, 92},
    };
    for (const Case& c : cases) EXPECT_EQ(MakeAttribute(c.fg, c.bg), c.attr) << c.fg << "," << c.bg;
}

TEST(DosVersionTest, FixedVersionAndATestableOne) {
    int16_t major = 0, minor = 0;
    DosVersion(major, minor);
    EXPECT_EQ(major, 7);
    EXPECT_EQ(minor, 10);
    SetDosVersion(6, 22);
    DosVersion(major, minor);
    EXPECT_EQ(major, 6);
    EXPECT_EQ(minor, 22);
    SetDosVersion(0, 0);  // DOS 1 answers 0
    DosVersion(major, minor);
    EXPECT_EQ(major, 1);
    ResetDosVersion();
}

}  // namespace
