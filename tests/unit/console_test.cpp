// The local console: the keyboard decoder against real terminal sequences,
// the code page 437 renderer, and the terminal's raw mode on a pty.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

#include "os/clock.h"
#include "os/console.h"
#include "term/cp437.h"
#include "term/render.h"
#include "term/screen.h"
#include "tests/support/doubles/fake_clock.h"

namespace {

// Writes keys as ascii/scan/shift in decimal with blanks between them. No keys give an empty text,
// which is what the tables expect for bytes that are swallowed.
std::string Show(const std::vector<PcKey>& keys) {
    std::string s;
    for (const PcKey& k : keys) {
        if (!s.empty()) s += ' ';
        s += std::to_string(k.ascii) + "/" + std::to_string(k.scan) + "/" + std::to_string(k.shift);
    }
    return s;
}

// Uses a new decoder per call, so nothing pending leaks from one case to the next. Without settle,
// bytes that could still grow into a longer sequence stay in the decoder and are missing from the
// result.
std::string Decode(const std::string& bytes, bool settle) {
    KeyDecoder d;
    std::vector<PcKey> out;
    KeyDecode(d, bytes, out, 1000);
    if (settle) KeyDecodeTimeout(d, out);
    return Show(out);
}

struct KeyCase {
    const char* name;
    std::string bytes;
    bool settle;       // the ESC wait ran out after the bytes
    const char* keys;  // ascii/scan/shift ...
};

// The second parameter of a cursor or function key carries the modifier: 2 is Shift, 3 is Alt and
// 5 is Ctrl, and they come out as shift 2, 8 and 4. "\x1b[1;5A" is thus 0/72/4. The final R is F3
// in "1;2R", but a cursor report such as "12;34R" must give no key.
TEST(KeyDecodeTest, RealTerminalSequences) {
    // A meta byte is the letter with its high bit set: 0xf8 is 'x' + 0x80. 0xe1 and 0xee can also
    // begin a three-byte UTF-8 character, so alone they are settled by the wait, while a 'q' after
    // 0xee, which cannot continue one, settles it at once. 0xf8 begins no UTF-8 character and
    // needs no wait. Characters that have a code page 437 code but no key of their own come with
    // scan 0.
    const KeyCase cases[] = {
        {"letter", "a", false, "97/30/0"},
        {"capital", "X", false, "88/45/0"},
        {"digit", "7", false, "55/8/0"},
        {"Enter sends CR", "\r", false, "13/28/0"},
        {"Backspace sends DEL", "\x7f", false, "8/14/0"},
        {"Ctrl-H", "\x08", false, "8/14/0"},
        {"Tab", "\t", false, "9/15/0"},
        {"Ctrl-C", "\x03", false, "3/46/0"},
        {"Ctrl-@ has no key", std::string(1, '\0'), false, ""},
        {"xterm Up", "\x1b[A", false, "0/72/0"},
        {"xterm Down", "\x1b[B", false, "0/80/0"},
        {"xterm Right", "\x1b[C", false, "0/77/0"},
        {"xterm Left", "\x1b[D", false, "0/75/0"},
        {"xterm Home", "\x1b[H", false, "0/71/0"},
        {"application Up", "\x1bOA", false, "0/72/0"},
        {"application Down", "\x1bOB", false, "0/80/0"},
        {"application Right", "\x1bOC", false, "0/77/0"},
        {"application Left", "\x1bOD", false, "0/75/0"},
        {"application Home", "\x1bOH", false, "0/71/0"},
        {"VT220 Home", "\x1b[1~", false, "0/71/0"},
        {"rxvt Home", "\x1b[7~", false, "0/71/0"},
        {"End", "\x1b[4~", false, "0/79/0"},
        {"Delete", "\x1b[3~", false, "0/83/0"},
        {"Ctrl-Up", "\x1b[1;5A", false, "0/72/4"},
        {"Shift-Up", "\x1b[1;2A", false, "0/72/2"},
        {"Alt-Left", "\x1b[1;3D", false, "0/75/8"},
        {"xterm F1", "\x1bOP", false, "0/59/0"},
        {"xterm F2", "\x1bOQ", false, "0/60/0"},
        {"xterm F3", "\x1bOR", false, "0/61/0"},
        {"xterm F4", "\x1bOS", false, "0/62/0"},
        {"VT220 F1", "\x1b[11~", false, "0/59/0"},
        {"VT220 F4", "\x1b[14~", false, "0/62/0"},
        {"F5", "\x1b[15~", false, "0/63/0"},
        {"F6", "\x1b[17~", false, "0/64/0"},
        {"F7", "\x1b[18~", false, "0/65/0"},
        {"F8", "\x1b[19~", false, "0/66/0"},
        {"F9", "\x1b[20~", false, "0/67/0"},
        {"F10", "\x1b[21~", false, "0/68/0"},
        {"Shift-F3", "\x1b[1;2R", false, "0/61/2"},
        {"Linux console F1", "\x1b[[A", false, "0/59/0"},
        {"Linux console F3", "\x1b[[C", false, "0/61/0"},
        {"Linux console F5", "\x1b[[E", false, "0/63/0"},
        {"Alt-X as ESC x", "\x1bx", false, "0/45/8"},
        {"Alt-N as ESC n", "\x1bn", false, "0/49/8"},
        {"Alt-X with Shift", "\x1bX", false, "0/45/8"},
        {"Alt-A",
         "\x1b"
         "a",
         false, "0/30/8"},
        {"Alt-Z", "\x1bz", false, "0/44/8"},
        {"Alt-X as meta byte", "\xf8", false, "0/45/8"},
        {"Alt-A as meta byte", "\xe1", true, "0/30/8"},
        {"Alt-N as meta byte, alone", "\xee", true, "0/49/8"},
        {"meta byte then a letter", "\xeeq", false, "0/49/8 113/16/0"},
        {"UTF-8 e acute", "\xc3\xa9", false, "130/0/0"},
        {"UTF-8 light shade", "\xe2\x96\x91", false, "176/0/0"},
        {"UTF-8 without a code page 437 glyph", "\xe2\x82\xac", false, ""},
        {"lone ESC after the wait", "\x1b", true, "27/1/0"},
        {"ESC still pending", "\x1b", false, ""},
        {"ESC twice", "\x1b\x1b", true, "27/1/0 27/1/0"},
        {"ESC then Enter", "\x1b\r", false, "27/1/0 13/28/0"},
        {"two keys in one read", "\x1b[A\x1b[B", false, "0/72/0 0/80/0"},
        {"keys around a sequence", "a\x1bOPb", false, "97/30/0 0/59/0 98/48/0"},
        {"unknown tilde key", "\x1b[99~", false, ""},
        {"unknown final", "\x1b[5z", false, ""},
        {"device attributes answer", "\x1b[?1;2c", false, ""},
        {"cursor position report", "\x1b[12;34R", false, ""},
        {"unknown SS3", "\x1bOz", false, ""},
        {"unknown Linux console", "\x1b[[Z", false, ""},
        {"unknown then a letter", "\x1b[999;999;999Xq", false, "113/16/0"},
        {"cut short by the wait", "\x1b[1;", true, ""},
        {"cut short by another ESC", "\x1b[1;\x1b[A", false, "0/72/0"},
        {"Alt with a digit",
         "\x1b"
         "5",
         false, ""},
        {"overlong sequence", "\x1b[" + std::string(100, '1') + "Aq", false, "113/16/0"},
        {"stray continuation byte", "\xa9", false, ""},
    };
    for (const KeyCase& c : cases) EXPECT_EQ(Decode(c.bytes, c.settle), c.keys) << c.name;
}

TEST(KeyDecodeTest, SequenceSplitAcrossReads) {
    KeyDecoder d;
    std::vector<PcKey> out;
    // The time passed in is when the bytes were read. The decoder notes it with the pending ESC,
    // as the wait for the rest is measured from there.
    KeyDecode(d, "\x1b", out, 100);
    EXPECT_EQ(d.pendingSince, 100);
    KeyDecode(d, "[", out, 110);
    KeyDecode(d, "2", out, 120);
    KeyDecode(d, "0~", out, 130);
    EXPECT_EQ(Show(out), "0/67/0");
    // Once the sequence is complete nothing may stay behind, or the timeout below would add a
    // false ESC.
    EXPECT_TRUE(d.pending.empty());
    KeyDecodeTimeout(d, out);  // nothing pending: nothing more
    EXPECT_EQ(Show(out), "0/67/0");
}

// A key with an ASCII code gives that one character and its scan code is dropped. A key without
// one gives two characters, NUL and the scan code: 72 is 'H' and 68 is 'D'. The expected texts
// need their length, since a literal would end at the NUL.
TEST(KeyTextTest, AsciiOrZeroAndScan) {
    EXPECT_EQ(KeyText(PcKey{'a', 30, 0}), "a");
    EXPECT_EQ(KeyText(PcKey{8, 14, 0}), "\b");
    EXPECT_EQ(KeyText(PcKey{0, 72, 0}), std::string("\0H", 2));
    EXPECT_EQ(KeyText(PcKey{0, 68, 0}), std::string("\0D", 2));
}

// The keys line input takes, from each side.  The caller's DEL is a
// backspace while the sysop's is a character; ESC ends input only from the
// keyboard, so the line never names it.
TEST(KeyEventTest, BothSidesGiveTheSameKinds) {
    // ch holds the character for the Char kind alone; the other kinds leave it 0, even ENTER and
    // backspace, which have a code of their own.
    struct Case {
        const char* what;
        KeyEvent got;
        KeyName name;
        char ch;
    };
    const Case cases[] = {
        {"keyboard letter", KeyEventOf(PcKey{'a', 30, 0}), KeyName::Char, 'a'},
        {"keyboard DEL", KeyEventOf(PcKey{127, 14, 0}), KeyName::Char, '\x7f'},
        {"keyboard ENTER", KeyEventOf(PcKey{13, 28, 0}), KeyName::Enter, 0},
        {"keyboard backspace", KeyEventOf(PcKey{8, 14, 0}), KeyName::Backspace, 0},
        {"keyboard ESC", KeyEventOf(PcKey{27, 1, 0}), KeyName::Escape, 0},
        {"keyboard up", KeyEventOf(PcKey{0, 72, 0}), KeyName::Up, 0},
        {"keyboard down", KeyEventOf(PcKey{0, 80, 0}), KeyName::Down, 0},
        {"keyboard left", KeyEventOf(PcKey{0, 75, 0}), KeyName::Left, 0},
        {"keyboard right", KeyEventOf(PcKey{0, 77, 0}), KeyName::Right, 0},
        {"keyboard home", KeyEventOf(PcKey{0, 71, 0}), KeyName::Home, 0},
        {"keyboard F1", KeyEventOf(PcKey{0, 59, 0}), KeyName::Other, 0},
        {"keyboard code page 437", KeyEventOf(PcKey{0x82, 0, 0}), KeyName::Other, 0},
        {"keyboard control", KeyEventOf(PcKey{1, 30, 4}), KeyName::Other, 0},
        {"line letter", LineKeyEvent('a'), KeyName::Char, 'a'},
        {"line unit separator", LineKeyEvent(31), KeyName::Char, '\x1f'},
        {"line CR", LineKeyEvent('\r'), KeyName::Enter, 0},
        {"line BS", LineKeyEvent('\b'), KeyName::Backspace, 0},
        {"line DEL", LineKeyEvent(127), KeyName::Backspace, 0},
        {"line ESC", LineKeyEvent(27), KeyName::Other, 0},
        {"line LF", LineKeyEvent('\n'), KeyName::Other, 0},
        {"line nothing", LineKeyEvent(0), KeyName::Other, 0},
        {"line high byte", LineKeyEvent(0xe9), KeyName::Other, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got.name, c.name) << c.what;
        EXPECT_EQ(c.got.ch, c.ch) << c.what;
        // The expected side is read from the label, so a row built with KeyEventOf must have a
        // label that starts with "keyboard", and a LineKeyEvent row one that does not.
        EXPECT_EQ(c.got.fromKeyboard, std::string(c.what).starts_with("keyboard")) << c.what;
    }
}

TEST(KeyQueueTest, FakeKeyboardHeadless) {
    ConsoleHeadless();
    // The queue is global and may still hold keys from an earlier test.
    KeyQueue().clear();
    // Text pushed this way gets scan codes as if typed: 'h' comes back as 104/35/0. Keys are read
    // in the order they were pushed.
    KeyPushText("hi");
    KeyPush(PcKey{0, 45, 8});
    PcKey k{};
    ASSERT_TRUE(KeyRead(k));
    EXPECT_EQ(Show({k}), "104/35/0");
    ASSERT_TRUE(KeyRead(k));
    EXPECT_EQ(k.ascii, 'i');
    ASSERT_TRUE(KeyRead(k));
    EXPECT_EQ(Show({k}), "0/45/8");
    EXPECT_FALSE(KeyRead(k));
    // -1 means that no pending ESC is waiting for its time to run out.
    EXPECT_EQ(KeyboardDeadline(), -1);
}

// --- renderer ------------------------------------------------------------

TEST(RenderCp437Test, GlyphTable) {
    struct Case {
        // An int, so that a failure prints the code as a number and not as a character.
        int byte;
        const char* utf8;
    };
    // Codes below 32 are pictures here, not controls: 27 is a left arrow and 7 a bullet. Code 0
    // shows as a blank like 32, while 255 is the no-break space.
    const Case cases[] = {
        {0, " "},        {1, "\u263A"},   {2, "\u263B"},   {3, "\u2665"},   {7, "\u2022"},   {8, "\u25D8"},
        {9, "\u25CB"},   {10, "\u25D9"},  {13, "\u266A"},  {16, "\u25BA"},  {24, "\u2191"},  {26, "\u2192"},
        {27, "\u2190"},  {31, "\u25BC"},  {32, " "},       {'A', "A"},      {'~', "~"},      {127, "\u2302"},
        {128, "\u00C7"}, {130, "\u00E9"}, {155, "\u00A2"}, {158, "\u20A7"}, {159, "\u0192"}, {169, "\u2310"},
        {176, "\u2591"}, {177, "\u2592"}, {178, "\u2593"}, {179, "\u2502"}, {196, "\u2500"}, {201, "\u2554"},
        {205, "\u2550"}, {219, "\u2588"}, {220, "\u2584"}, {223, "\u2580"}, {224, "\u03B1"}, {225, "\u00DF"},
        {227, "\u03C0"}, {230, "\u00B5"}, {236, "\u221E"}, {248, "\u00B0"}, {249, "\u2219"}, {250, "\u00B7"},
        {251, "\u221A"}, {252, "\u207F"}, {253, "\u00B2"}, {254, "\u25A0"}, {255, "\u00A0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Cp437ToUtf8(static_cast<unsigned char>(c.byte)), c.utf8) << c.byte;
}

TEST(RenderCp437Test, NoByteValueGivesAControlCharacter) {
    // Goes through the codes that the table above leaves out as well. A control byte let through
    // would be obeyed by the terminal and could move its cursor away from where the renderer
    // believes it is.
    for (int b = 0; b < 256; ++b) {
        std::string s = Cp437ToUtf8(static_cast<unsigned char>(b));
        ASSERT_FALSE(s.empty()) << b;
        for (unsigned char c : s) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << b;
        if (b >= 128) {
            // In UTF-8 a character from 0x80 up takes at least two bytes, so a result of one byte
            // would be malformed.
            EXPECT_GE(s.size(), 2u) << b;  // never the raw byte
        }
    }
}

// The text a terminal would show from renderer output; fails on any control
// byte that is not part of a well-formed CSI sequence.
struct Parsed {
    std::string text;
    // Whole sequences from ESC to the final byte, in the order sent.
    std::vector<std::string> sequences;
    int bells = 0;
    // Once false it stays false, however well-formed the rest is.
    bool clean = true;
};

// Sorts the output into printed text, sequences and bells. The positions are lost: cells drawn far
// apart stand side by side in the text, so tests that care where something went look at the
// sequences.
Parsed Parse(const std::string& out) {
    Parsed p;
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c == 27) {
            size_t j = i + 1;
            if (j >= out.size() || out[j] != '[') {
                p.clean = false;
                // Only the ESC is skipped; what follows it is read as ordinary bytes and may end
                // up in the text.
                continue;
            }
            ++j;
            // Bytes 0x20 to 0x3F are the parameters and intermediates of a CSI sequence; the byte
            // after them must be a final one, 0x40 to 0x7E.
            while (j < out.size() && static_cast<unsigned char>(out[j]) >= 0x20 &&
                   static_cast<unsigned char>(out[j]) <= 0x3F)
                ++j;
            if (j >= out.size() || static_cast<unsigned char>(out[j]) < 0x40 ||
                static_cast<unsigned char>(out[j]) > 0x7E) {
                p.clean = false;
                continue;
            }
            // j stands on the final byte, so the length is j + 1 - i: for "\x1b[3;5H" at i = 0, j
            // is 5 and the length 6.
            p.sequences.push_back(out.substr(i, j + 1 - i));
            // The loop's own increment then steps past the final byte.
            i = j;
        } else if (c == 7) {
            // A bell is allowed output, so it is counted and does not make the result unclean.
            ++p.bells;
        } else if (c < 0x20 || c == 0x7F) {
            p.clean = false;
        } else {
            // Bytes of multi-byte characters pass here one at a time and join up again in the
            // text.
            p.text += static_cast<char>(c);
        }
    }
    return p;
}

// Counts characters, not bytes, by leaving out continuation bytes, which have the form 10xxxxxx.
// The arrow U+2190 is E2 86 90 and counts once.
size_t Glyphs(const std::string& utf8) {
    size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

// Compares whole sequences, unlike the Has for strings, which looks for a part. A colour is
// therefore found only if it was sent as one sequence with the same parameters in the same order.
bool Has(const Parsed& p, const std::string& seq) {
    for (const std::string& s : p.sequences)
        if (s == seq) return true;
    return false;
}

class RenderTest : public ::testing::Test {
   protected:
    void SetUp() override { ScreenReset(); }
};

TEST_F(RenderTest, FullPaintShowsEveryByteAsAGlyph) {
    // The code is also the attribute, so both run through their 256 values. 80 cells go on a row,
    // which puts code 255 at row 1 + 3 and column 1 + 15.
    for (int b = 0; b < 256; ++b)
        ScreenPutCell(static_cast<int16_t>(1 + b / 80), static_cast<int16_t>(1 + b % 80),
                      static_cast<unsigned char>(b), static_cast<unsigned char>(b));
    // Without a previous screen nothing is known of what the terminal shows, so all 25 * 80 = 2000
    // cells must be sent.
    Parsed p = Parse(RenderDiff(nullptr, Screen, 25, 80));
    EXPECT_TRUE(p.clean);
    // The cell holding 7 is drawn as its glyph and must not ring.
    EXPECT_EQ(p.bells, 0);
    EXPECT_EQ(Glyphs(p.text), 2000u);
    EXPECT_NE(p.text.find("\u2190"), std::string::npos);  // the cell holding 27
    EXPECT_TRUE(Has(p, "\x1b[2J"));
    EXPECT_TRUE(Has(p, "\x1b[?25h"));
}

TEST_F(RenderTest, OnlyChangedCellsAreSent) {
    // A copy of the model stands for what the terminal shows; the changes below are made to the
    // global Screen alone.
    ScreenModel prev = Screen;
    EXPECT_EQ(RenderDiff(&prev, Screen, 25, 80), "");

    ScreenPutCell(3, 5, 27, 0x1E);
    ScreenPutCell(3, 6, 'Z', 0x1E);
    ScreenPutCell(20, 70, 'Q', 0x07);
    Parsed p = Parse(RenderDiff(&prev, Screen, 25, 80));
    EXPECT_TRUE(p.clean);
    // Changes go out row by row from the top, which fixes the order of this text.
    EXPECT_EQ(p.text, "\u2190ZQ");
    EXPECT_TRUE(Has(p, "\x1b[3;5H"));
    EXPECT_TRUE(Has(p, "\x1b[20;70H"));
    EXPECT_FALSE(Has(p, "\x1b[3;6H"));  // the next cell follows without a move
    EXPECT_FALSE(Has(p, "\x1b[2J"));
    EXPECT_TRUE(Has(p, "\x1b[1;1H"));  // cursor back in place

    // An attribute change alone is a change.
    prev = Screen;
    ScreenPutCell(3, 6, 'Z', 0x4F);
    p = Parse(RenderDiff(&prev, Screen, 25, 80));
    EXPECT_EQ(p.text, "Z");
    // 0x4F is background 4, red, which SGR calls 41, and foreground 15, bright white, which it
    // calls 97.
    EXPECT_TRUE(Has(p, "\x1b[0;97;41m"));
}

TEST_F(RenderTest, PcColoursAsSgr) {
    struct Case {
        unsigned char attr;
        const char* sgr;
    };
    // Each sequence starts with 0, so no colour or blinking is left over from the cell before.
    // Then come 5 if the top bit is set, the foreground from 30 or, for bright ones, from 90, and
    // the background from 40. 0xC7 is blinking, background 4 and foreground 7: red is 41 in SGR
    // and white 37, which gives "0;5;37;41".
    const Case cases[] = {
        {0x07, "\x1b[0;37;40m"},   {0x00, "\x1b[0;30;40m"},   {0x01, "\x1b[0;34;40m"},
        {0x02, "\x1b[0;32;40m"},   {0x03, "\x1b[0;36;40m"},   {0x04, "\x1b[0;31;40m"},
        {0x05, "\x1b[0;35;40m"},   {0x06, "\x1b[0;33;40m"},   {0x08, "\x1b[0;90;40m"},
        {0x0C, "\x1b[0;91;40m"},   {0x0E, "\x1b[0;93;40m"},   {0x0F, "\x1b[0;97;40m"},
        {0x1E, "\x1b[0;93;44m"},   {0x36, "\x1b[0;33;46m"},   {0x70, "\x1b[0;30;47m"},
        {0x8C, "\x1b[0;5;91;40m"}, {0xC7, "\x1b[0;5;37;41m"},
    };
    for (const Case& c : cases) {
        ScreenReset();
        ScreenModel prev = Screen;
        // The letter makes the cell differ from the blank one in prev, so a colour is sent even
        // for 0x07, the default.
        ScreenPutCell(1, 1, 'x', c.attr);
        Parsed p = Parse(RenderDiff(&prev, Screen, 25, 80));
        EXPECT_TRUE(Has(p, c.sgr)) << int(c.attr);
    }
}

TEST_F(RenderTest, LargerTerminalGetsTheTopLeftOnly) {
    Parsed p = Parse(RenderDiff(nullptr, Screen, 50, 132));
    // Still 80 by 25 cells: the rest of the larger terminal gets no glyphs.
    EXPECT_EQ(Glyphs(p.text), 2000u);
    EXPECT_EQ(p.text.find("needs"), std::string::npos);
}

TEST_F(RenderTest, SmallTerminalIsToldAndShowsWhatFits) {
    for (int16_t r = 1; r <= 25; ++r) ScreenWrite(std::string(80, 'x'));
    Parsed p = Parse(RenderDiff(nullptr, Screen, 20, 60));
    EXPECT_TRUE(p.clean);
    EXPECT_NE(p.text.find("needs 80x25"), std::string::npos);
    // The notice takes the place of cells and adds none, so the count is exactly what fits.
    EXPECT_EQ(Glyphs(p.text), 20u * 60u);
    for (const std::string& s : p.sequences) {
        int row = 0, col = 0;
        // Looks at cursor moves with both numbers; other sequences that end in H do not match the
        // pattern and are passed over.
        if (s.back() == 'H' && sscanf(s.c_str(), "\x1b[%d;%dH", &row, &col) == 2) {
            // A terminal pulls a position beyond its edge back to the edge, so such a move would
            // draw over a cell that belongs to something else.
            EXPECT_LE(row, 20) << s.substr(1);
            EXPECT_LE(col, 60) << s.substr(1);
        }
    }
    // Changes out of sight, or under the notice, send nothing.
    ScreenModel prev = Screen;
    // Of these three, row 22 is below the 20 rows, column 70 is right of the 60 columns, and 20,55
    // lies under the notice in the last visible row.
    ScreenPutCell(22, 5, 'a', 7);
    ScreenPutCell(5, 70, 'a', 7);
    ScreenPutCell(20, 55, 'a', 7);
    EXPECT_EQ(RenderDiff(&prev, Screen, 20, 60), "");
}

TEST_F(RenderTest, CursorPlacedShownAndHidden) {
    ScreenModel prev = Screen;
    ScreenGoto(7, 9);
    // Compared as a whole: when only the cursor differs, its move is all that may be sent, with no
    // colour and no cell.
    EXPECT_EQ(RenderDiff(&prev, Screen, 25, 80), "\x1b[7;9H");
    prev = Screen;
    ScreenShowCursor(false);
    EXPECT_EQ(RenderDiff(&prev, Screen, 25, 80), "\x1b[?25l");
    prev = Screen;
    ScreenShowCursor(true);  // the terminal's cursor never moved meanwhile
    EXPECT_EQ(RenderDiff(&prev, Screen, 25, 80), "\x1b[?25h");
    // A cursor off a small terminal is hidden.
    prev = Screen;
    // Row 24 does not exist on the 20-row terminal used below, and a move there would leave the
    // cursor blinking at a wrong place.
    ScreenGoto(24, 1);
    EXPECT_EQ(RenderDiff(&prev, Screen, 20, 80), "\x1b[?25l");
}

TEST_F(RenderTest, BeepSendsBell) {
    ScreenModel prev = Screen;
    // prev was copied before the beep, so the bell comes from the difference between the two
    // models, as changed cells do.
    ScreenBeep();
    Parsed p = Parse(RenderDiff(&prev, Screen, 25, 80));
    EXPECT_TRUE(p.clean);
    EXPECT_EQ(p.bells, 1);
}

// --- the terminal on a pty ----------------------------------------------

struct Pty {
    // -1 means not open; the destructor passes over such a descriptor.
    int master = -1, slave = -1;
    // Stays empty when no pty could be had, which the fixture's SetUp checks before a test runs.
    std::string path;
    // Opens a pseudo-terminal of the screen's own size, 25 by 80, so that no size notice appears
    // unless a test changes it. The console under test opens the slave by its path; the master
    // plays the terminal's user, who sees the output and types. The slave descriptor kept here
    // lets the mode be read after the console has closed its own.
    Pty() {
        char name[256];
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        if (openpty(&master, &slave, name, nullptr, &ws) == 0) path = name;
        // Keeps a read in Drain from blocking if poll reports the master ready but there is no
        // data.
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
    // Takes what the console has written since the last call, until 20 ms pass without more. Tests
    // also call it just to throw away the first paint, so that what comes later stands alone.
    std::string Drain() {
        std::string got;
        char buf[4096];
        for (;;) {
            pollfd pfd{master, POLLIN, 0};
            // Covers both the quiet 20 ms and an error of poll.
            if (poll(&pfd, 1, 20) <= 0) break;
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
    void Type(const std::string& s) {
        // A failed ASSERT in a helper ends only the helper; the test itself goes on.
        ASSERT_EQ(write(master, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
    // The mode belongs to the terminal and not to a descriptor, so what the console set through
    // its own descriptor is seen through this one.
    termios Mode() const {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
};

// Compares the four flag words and, of the control characters, the two that govern reads in raw
// mode.
bool SameMode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           a.c_cflag == b.c_cflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// Raw means that bytes pass unchanged both ways. With ISIG off Ctrl-C arrives as byte 3 and raises
// no signal; with ICRNL off Enter stays CR; with ISTRIP off and eight data bits meta bytes and
// UTF-8 keep their high bit; with OPOST off the renderer's output is not altered.
bool IsRaw(const termios& t) {
    return !(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) && !(t.c_oflag & OPOST) &&
           !(t.c_iflag & (ICRNL | IXON | ISTRIP | BRKINT)) && (t.c_cflag & CSIZE) == CS8;
}

class ConsoleTest : public ::testing::Test {
   protected:
    void SetUp() override {
        // When this fails, the test body is not run.
        ASSERT_FALSE(pty.path.empty());
        ScreenReset();
        KeyQueue().clear();
    }
    void TearDown() override {
        // Lets the console go of the pty while it is still open: the pty member is destroyed after
        // TearDown. The queue and the clock are global too, and some tests here switch to the fake
        // clock.
        ConsoleHeadless();
        KeyQueue().clear();
        UseRealClock();
    }
    Pty pty;
};

TEST_F(ConsoleTest, RawWhileOpenAndRestoredAfter) {
    // The mode has to be read before the console opens, as it is what the restore must bring back.
    termios before = pty.Mode();
    ASSERT_TRUE(ConsoleOpen(pty.path));
    EXPECT_TRUE(ConsoleAttached());
    EXPECT_GE(ConsoleFd(), 0);
    EXPECT_TRUE(IsRaw(pty.Mode()));
    ConsoleRestore();
    EXPECT_TRUE(SameMode(pty.Mode(), before));
    ConsoleRestore();  // a second time changes nothing
    EXPECT_TRUE(SameMode(pty.Mode(), before));
    EXPECT_EQ(ConsoleFd(), -1);
    std::string out = pty.Drain();
    // The restore also shows the cursor again and resets the colours, whatever state the drawing
    // left them in.
    EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);
    EXPECT_NE(out.find("\x1b[0m"), std::string::npos);
}

TEST_F(ConsoleTest, LastScreenIsPaintedBeforeTheRestore) {
    ASSERT_TRUE(ConsoleOpen(pty.path));
    ConsoleFlush();
    // Throws away the first full paint, so the word looked for below can only come from the
    // restore itself.
    pty.Drain();
    ScreenWrite("Goodbye");  // a goodbye written just before the door ends
    ConsoleRestore();
    EXPECT_NE(Parse(pty.Drain()).text.find("Goodbye"), std::string::npos);
}

// The door draws on the terminal's alternate screen: at its end, by any
// path, the colours are reset and the sysop's own screen comes back, so no
// status bar or door colour stays on the shell's screen.
TEST_F(ConsoleTest, TheSysopsScreenComesBackAtTheEnd) {
    // The ordinary end and the one used from a signal handler must leave the same last bytes.
    for (bool fromSignal : {false, true}) {
        ScreenReset();
        ASSERT_TRUE(ConsoleOpen(pty.path));
        ScreenSetColor(14, 1);
        ScreenWrite("STATUS BAR");
        ConsoleFlush();
        if (fromSignal)
            ConsoleRestoreFromSignal();
        else
            ConsoleRestore();
        std::string out = pty.Drain();
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the output begins with the switch to the alternate screen.
        EXPECT_EQ(out.rfind("\x1b[?1049h", 0), 0u) << fromSignal;  // before anything is drawn
        size_t reset = out.rfind("\x1b[0m"), back = out.rfind("\x1b[?1049l");
        ASSERT_NE(back, std::string::npos) << fromSignal;
        // The sequence is 8 bytes long, from ESC to the final l.
        EXPECT_EQ(back + 8, out.size()) << "the last thing sent";
        // A reset that was not found is npos, the largest value, so it fails here as well.
        EXPECT_LT(reset, back);
        EXPECT_LT(out.find("STATUS BAR"), reset);
        // Makes the console ready to be opened again in the next round.
        ConsoleHeadless();
    }
}

TEST_F(ConsoleTest, RestoreFromSignalPath) {
    termios before = pty.Mode();
    ASSERT_TRUE(ConsoleOpen(pty.path));
    ConsoleRestoreFromSignal();
    EXPECT_TRUE(SameMode(pty.Mode(), before));
    // The second call finds the terminal already restored, as when a signal arrives after the
    // ordinary end, and must leave the mode alone.
    ConsoleRestoreFromSignal();
    EXPECT_TRUE(SameMode(pty.Mode(), before));
}

TEST_F(ConsoleTest, InterruptedProcessLeavesTerminalRestored) {
    termios before = pty.Mode();
    // The interrupt ends a whole process, so it happens in a child, and the parent looks at the
    // terminal afterwards.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Starts from the default action, whatever the test run inherited, so that SIGINT can end
        // the child.
        signal(SIGINT, SIG_DFL);
        // _exit skips the exit handlers and stream buffers copied from the parent. Codes 3 and 4
        // tell a console that did not open from a signal that did not end the child.
        if (!ConsoleOpen(pty.path)) _exit(3);
        raise(SIGINT);
        _exit(4);  // not reached: the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child must still die of the signal and not exit normally, so that whoever waits for it
    // learns of the interrupt.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_TRUE(SameMode(pty.Mode(), before));
}

TEST_F(ConsoleTest, SuspendHandsBackNormalModeAndResumeRepaints) {
    termios before = pty.Mode();
    ASSERT_TRUE(ConsoleOpen(pty.path));
    ConsoleFlush();
    pty.Drain();
    ConsoleSuspend();
    EXPECT_TRUE(SameMode(pty.Mode(), before));
    EXPECT_EQ(ConsoleFd(), -1);
    // The cursor must be visible for the shell that now has the terminal.
    EXPECT_TRUE(Has(Parse(pty.Drain()), "\x1b[?25h"));
    ScreenWrite("meanwhile");
    ConsoleFlush();  // nothing is painted over the shell
    EXPECT_EQ(pty.Drain(), "");
    ConsoleResume();
    EXPECT_TRUE(IsRaw(pty.Mode()));
    ConsoleFlush();
    Parsed p = Parse(pty.Drain());
    EXPECT_TRUE(Has(p, "\x1b[2J"));
    // The shell may have written anywhere, so the remembered picture is of no use and the whole
    // screen is sent again, with what was written meanwhile.
    EXPECT_EQ(Glyphs(p.text), 2000u);
}

TEST_F(ConsoleTest, FlushSendsFullScreenThenOnlyChanges) {
    ASSERT_TRUE(ConsoleOpen(pty.path));
    ScreenWrite("hello");
    ConsoleFlush();
    Parsed first = Parse(pty.Drain());
    EXPECT_TRUE(first.clean);
    EXPECT_EQ(Glyphs(first.text), 2000u);
    EXPECT_EQ(first.text.substr(0, 5), "hello");

    // The arrow's code equals ESC; drawn as a raw byte it would start a sequence and make the
    // output unclean.
    ScreenPutCell(10, 10, 27, 0x0C);
    ScreenBeep();
    ConsoleFlush();
    std::string second = pty.Drain();
    Parsed p = Parse(second);
    EXPECT_TRUE(p.clean);
    EXPECT_EQ(p.text, "\u2190");
    EXPECT_EQ(p.bells, 1);
    EXPECT_FALSE(Has(p, "\x1b[2J"));

    ConsoleFlush();
    // With the model unchanged since the last flush, not even a cursor move is sent.
    EXPECT_EQ(pty.Drain(), "");

    // Forgets what the terminal shows: although no cell has changed, the two calls together send
    // exactly one full screen.
    ConsoleRepaint();
    ConsoleFlush();
    EXPECT_EQ(Glyphs(Parse(pty.Drain()).text), 2000u);
}

TEST_F(ConsoleTest, ResizedTerminalIsRepainted) {
    ASSERT_TRUE(ConsoleOpen(pty.path));
    ConsoleFlush();
    pty.Drain();
    winsize ws{};
    // One row fewer than the screen needs, enough for the notice to appear.
    ws.ws_row = 24;
    ws.ws_col = 80;
    ioctl(pty.master, TIOCSWINSZ, &ws);
    // No cell has changed; the new size alone must make this flush clear and repaint.
    ConsoleFlush();
    Parsed p = Parse(pty.Drain());
    EXPECT_TRUE(Has(p, "\x1b[2J"));
    EXPECT_NE(p.text.find("needs 80x25"), std::string::npos);
}

TEST_F(ConsoleTest, KeysFromTheTerminal) {
    ASSERT_TRUE(ConsoleOpen(pty.path));
    pty.Type("a\x1b[A\x1bx\x7f");
    PcKey k{};
    std::vector<PcKey> got;
    // The bytes may arrive in several pieces, so reading goes on until four keys are there, for at
    // most 50 rounds of 20 ms.
    for (int i = 0; i < 50 && got.size() < 4; ++i) {
        pollfd pfd{ConsoleFd(), POLLIN, 0};
        poll(&pfd, 1, 20);
        while (KeyRead(k)) got.push_back(k);
    }
    // In order: the letter, the Up key, ESC with a letter as Alt-X, and DEL as backspace.
    EXPECT_EQ(Show(got), "97/30/0 0/72/0 0/45/8 8/14/0");
}

TEST_F(ConsoleTest, LoneEscapeAfterTheWaitOnTheFakeClock) {
    UseFakeClock(ClockTime{1994, 12, 20, 10, 0, 0, 0});
    ASSERT_TRUE(ConsoleOpen(pty.path));
    pty.Type("\x1b");
    pollfd pfd{ConsoleFd(), POLLIN, 0};
    // Waits in real time until the byte has come through the pty. The fake clock stands still
    // meanwhile, so the wait of the ESC is not used up.
    ASSERT_EQ(poll(&pfd, 1, 1000), 1);
    KeyboardPoll();
    EXPECT_TRUE(KeyQueue().empty());
    // The ESC is held back for 50 ms from when it was read, since the rest of a sequence may
    // follow.
    EXPECT_EQ(KeyboardDeadline(), MonoMillis() + 50);
    // One millisecond before the end the ESC must still be held; the next one releases it as a
    // key.
    FakeClockAdvance(49);
    KeyboardPoll();
    EXPECT_TRUE(KeyQueue().empty());
    FakeClockAdvance(1);
    KeyboardPoll();
    ASSERT_EQ(KeyQueue().size(), 1u);
    EXPECT_EQ(KeyQueue().front().ascii, 27);
    EXPECT_EQ(KeyboardDeadline(), -1);
}

TEST_F(ConsoleTest, EscapeWhoseWaitRanOutStaysALoneEscape) {
    // ESC read, then the door is busy past the wait; a letter typed later
    // is that letter, not Alt with it.
    UseFakeClock(ClockTime{1994, 12, 20, 10, 0, 0, 0});
    ASSERT_TRUE(ConsoleOpen(pty.path));
    pty.Type("\x1b");
    pollfd pfd{ConsoleFd(), POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 1000), 1);
    KeyboardPoll();
    EXPECT_TRUE(KeyQueue().empty());
    // Far beyond the 50 ms, with no poll in between that could have released the ESC.
    FakeClockAdvance(2000);
    pty.Type("x");
    ASSERT_EQ(poll(&pfd, 1, 1000), 1);
    KeyboardPoll();
    // The poll must release the overdue ESC before it decodes the new byte. Taken together the two
    // bytes would be Alt-X, 0/45/8.
    EXPECT_EQ(Show({KeyQueue().begin(), KeyQueue().end()}), "27/1/0 120/45/0");
}

// Called from a noexcept lambda in the child. The exception cannot leave that lambda, so it goes
// to std::terminate and does not reach the handler that the test framework has around a test body.
[[noreturn]] void EscapingThrow() { throw std::runtime_error("escaped"); }

TEST_F(ConsoleTest, UncaughtExceptionLeavesTerminalRestored) {
    termios before = pty.Mode();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!ConsoleOpen(pty.path)) _exit(3);
        // An exception that nothing catches ends in std::terminate.
        []() noexcept { EscapingThrow(); }();
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // std::terminate ends in abort, so the child must die of SIGABRT even though the terminal is
    // put back on the way.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
    EXPECT_TRUE(SameMode(pty.Mode(), before));
}

TEST_F(ConsoleTest, TerminalThatGoesAwayLeavesTheConsoleHeadless) {
    ASSERT_TRUE(ConsoleOpen(pty.path));
    // Closing the master is what a lost terminal looks like from the slave's side: it is hung up.
    close(pty.master);
    // Keeps the destructor from closing the number again, which might by then belong to another
    // file.
    pty.master = -1;
    // Nothing tells the console beforehand; it finds out from this attempt to read keys and gives
    // up its descriptor.
    KeyboardPoll();
    EXPECT_FALSE(ConsoleAttached());
    EXPECT_EQ(ConsoleFd(), -1);
    ConsoleFlush();  // harmless
}

TEST(ConsoleHeadlessTest, NotATerminalOrMissingIsHeadless) {
    // The two ways to fail: /dev/null can be opened but is not a terminal, and the path below
    // cannot be opened.
    EXPECT_FALSE(ConsoleOpen("/dev/null"));
    EXPECT_FALSE(ConsoleAttached());
    EXPECT_EQ(ConsoleFd(), -1);
    EXPECT_FALSE(ConsoleOpen("/nonexistent/tty"));
    EXPECT_FALSE(ConsoleAttached());
    // From here the calls a door makes while it runs are made without a terminal; they must return
    // normally and must not attach one.
    ScreenWrite("kept");
    ConsoleFlush();
    ConsoleRepaint();
    ConsoleSuspend();
    ConsoleResume();
    ConsoleRestore();
    EXPECT_FALSE(ConsoleAttached());
    EXPECT_EQ(KeyboardDeadline(), -1);
}

}  // namespace
