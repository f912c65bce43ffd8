// The title screen (rows, columns and bytes of the title line, the name art
// and the cassette), the main menu's dispatch, and the volume browser with
// the names a caller may type at it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "door/browser.h"
#include "door/menu.h"
#include "door_env.h"
#include "term/screen.h"
#include "tests/support/doubles/fake_line.h"

namespace {

// Being a std::string, it lets the expected sequences be joined to literals with +.
const std::string E = "\x1b";

// Row and column count from 1, as in the ANSI cursor sequences, while the row's text counts from
// 0. The cast keeps bytes above 127 from turning negative where char is signed, which would fail
// against 0xC9 and the like.
unsigned char Cell(int row, int col) { return static_cast<unsigned char>(ScreenRowText(row)[col - 1]); }

// The first line is 30 blanks, a corner, 29 bars and a corner: 61 columns. Drawn from column 9, it
// puts the corners in columns 39 and 69.
TEST(MenuTitleArt, StoredWidths) {
    const auto& art = TitleArt();
    EXPECT_EQ(art[0], std::string(30, ' ') + "\xc9" + std::string(29, '\xcd') + "\xbb");
    EXPECT_EQ(art[0].size(), 61u);
    EXPECT_EQ(art[6].size(), 61u);
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(art[i].size(), 64u) << "line " << i + 1;
    // The name art uses blanks and the ten single-line box characters only.
    const std::string allowed = std::string(" ") + "\xc4\xb3\xda\xbf\xc0\xd9\xc3\xb4\xc2\xc1";
    for (int i = 1; i <= 6; ++i) {
        std::string name = art[i].substr(0, i == 6 ? 30 : 31);
        EXPECT_EQ(name.find_first_not_of(allowed), std::string::npos) << "line " << i + 1;
        EXPECT_NE(name.find_first_not_of(' '), std::string::npos) << "line " << i + 1 << " holds art";
    }
}

class MenuScreen : public DoorCall {};

// This checks the local screen, cell by cell, where the tests below check the bytes sent to the
// caller. The two must agree on every position.
TEST_F(MenuScreen, FrameColumnsOnTheLocalScreen) {
    DrawMainMenu(Door.extras);
    EXPECT_EQ(Cell(6, 39), 0xC9);
    EXPECT_EQ(Cell(6, 69), 0xBB);
    for (int row = 7; row <= 11; ++row) {
        EXPECT_EQ(Cell(row, 39), 0xBA) << row;
        EXPECT_EQ(Cell(row, 69), 0xBA) << row;
        EXPECT_EQ(Cell(row, 70), ' ') << row;
    }
    EXPECT_EQ(Cell(12, 39), 0xC8);
    EXPECT_EQ(Cell(12, 69), 0xBC);
    EXPECT_EQ(Cell(7, 60), '*');
    EXPECT_EQ(ScreenAttrAt(7, 60), ScreenAttribute(11, 0));
    EXPECT_EQ(ScreenAttrAt(8, 40), ScreenAttribute(15, 0));
    EXPECT_EQ(ScreenAttrAt(8, 39), ScreenAttribute(12, 0));
    // The title line: white on blue from column 9 to 69, the version inside.
    EXPECT_EQ(ScreenAttrAt(5, 8), ScreenAttribute(7, 0));
    // The title line is 23 blanks, the 14-character version text and 24 blanks, 61 in all, so blue
    // runs from column 9 to 69. The version starts in column 32, which is index 31 of the row.
    EXPECT_EQ(ScreenAttrAt(5, 9), ScreenAttribute(15, 1));
    EXPECT_EQ(ScreenAttrAt(5, 69), ScreenAttribute(15, 1));
    EXPECT_EQ(ScreenAttrAt(5, 70), ScreenAttribute(7, 0));
    EXPECT_EQ(ScreenRowText(5).substr(31, 14), " \xae\xae Ver 4.2 \xaf\xaf");
    for (int row : {1, 2, 3, 4, 13, 14}) EXPECT_EQ(ScreenRowText(row), std::string(80, ' ')) << row;
    // The menu shows the bare number 4.2, while the title line shows the whole version text with
    // its ornaments.
    EXPECT_EQ(ScreenRowText(15).substr(23, 31), "(1) Help with Reelhouse 4.2    ");
    EXPECT_EQ(ScreenAttrAt(15, 24), ScreenAttribute(14, 0));
    EXPECT_EQ(ScreenAttrAt(15, 28), ScreenAttribute(13, 0));
    EXPECT_EQ(ScreenRowText(18).substr(23, 26), "(4) Quit back to the bbs  ");
}

// Colours are numbered differently on the line than in screen attributes: 12 goes out as 1;31, 11
// as 1;36, and white on blue, 15 on 1, as 1;37;44. The beginning is compared byte for byte, so the
// order of clearing, moving and colouring counts too.
TEST_F(MenuScreen, AnsiBytesOfTitleAndMenu) {
    DrawMainMenu(Door.extras);
    const std::string& s = FakeLineSent();
    const std::string red = E + "[1;31;40m";
    std::string want = E + "[1;37;40m" + E + "[2J" + "\r\n\r\n\r\n\r\n" + E + "[5;9f" + E + "[1;37;44m" +
                       std::string(23, ' ') + " \xae\xae Ver 4.2 \xaf\xaf" + std::string(24, ' ') + "\r\n" +
                       E + "[6;9f" + red + TitleArt()[0] + "\r\n" + E + "[7;8f" + red +
                       TitleArt()[1].substr(0, 32) + E + "[1;36;40m" + "\xb1";
    EXPECT_EQ(s.substr(0, want.size()), want);
    EXPECT_NE(s.find(E + "[12;9f" + red + TitleArt()[6] + "\r\n"), std::string::npos);
    EXPECT_NE(s.find(E + "[15;24f" + E + "[1;35;40m" + E + "[1;33;40m(1)" + E + "[0m" + E +
                     "[1;35;40m Help with Reelhouse 4.2 "),
              std::string::npos);
    EXPECT_NE(s.find(E + "[19;11f" + E + "[0;30;40m" + std::string(53, ' ')), std::string::npos);
}

// Without ANSI a form feed stands for the clear-screen sequence and cursor moves are left out. The
// title line therefore starts in column 1, and menu entries placed on separate rows run on in one
// line.
TEST_F(MenuScreen, PlainCallerGetsNoEscapes) {
    Remote(false);
    DrawMainMenu(Door.extras);
    const std::string& s = FakeLineSent();
    EXPECT_EQ(s.find(E), std::string::npos);
    std::string want = "\x0c\r\n\r\n\r\n\r\n" + std::string(23, ' ') + " \xae\xae Ver 4.2 \xaf\xaf" +
                       std::string(24, ' ') + "\r\n" + TitleArt()[0] + "\r\n";
    EXPECT_EQ(s.substr(0, want.size()), want);
    EXPECT_NE(s.find("(1) Help with Reelhouse 4.2 (2) View files"), std::string::npos);
}

class MenuDispatch : public DoorCall {};

// Each key acts without Enter, so x, Enter and 5 are three wrong choices, each wiped with two
// blanks, and 4 quits at the fourth prompt. Quitting from the menu ends the door with 255.
TEST_F(MenuDispatch, InvalidKeysBlankedThenQuit) {
    FakeLineFeed("x\r54");
    EXPECT_EQ(EndCode([] { MainMenu(Door); }), 255);
    const std::string& s = FakeLineSent();
    EXPECT_EQ(Count(s, "Enter your selection "), 4u);
    EXPECT_EQ(Count(s, E + "[20;58f" + E + "[1;33;40m  "), 3u);
    EXPECT_EQ(Count(s, "Ver 4.2"), 1u) << "the screen is not redrawn";
    EXPECT_NE(s.find("Thank you for using "), std::string::npos);
}

// The Enter answers the pause after the help text and is not taken as a menu choice. The version
// text is counted to tell how often the whole screen was drawn: once at the start and once after
// the help.
TEST_F(MenuDispatch, HelpThenRedraw) {
    dir.Write("HELP.INF", "How to use the door\r\n");
    FakeLineFeed("1\r4");
    EXPECT_EQ(EndCode([] { MainMenu(Door); }), 255);
    const std::string& s = FakeLineSent();
    EXPECT_NE(s.find("How to use the door"), std::string::npos);
    EXPECT_EQ(Count(s, "Ver 4.2"), 2u);
}

TEST_F(MenuDispatch, HelpMissing) {
    FakeLineFeed("1\r4");
    EXPECT_EQ(EndCode([] { MainMenu(Door); }), 255);
    EXPECT_NE(FakeLineSent().find("File not found!"), std::string::npos);
    EXPECT_EQ(Count(FakeLineSent(), "Ver 4.2"), 2u);
}

// In each of the first two groups the digit opens a part of the door and q with Enter leaves it.
// Three drawings follow: the first one and one after each return.
TEST_F(MenuDispatch, BrowserAndRequestComeBack) {
    dir.Write("VOLUME", "VOLUMES HERE\r\n");
    FakeLineFeed("2q\r3q\r4");
    EXPECT_EQ(EndCode([] { MainMenu(Door); }), 255);
    const std::string& s = FakeLineSent();
    EXPECT_EQ(Count(s, "Ver 4.2"), 3u);
    EXPECT_EQ(Count(s, "VOLUMES HERE"), 1u);
    EXPECT_EQ(Count(s, "volume number"), 1u);
}

// Nothing is fed, so the menu's wait runs out and the door ends with 0, not the 255 of a chosen
// quit. The time is read from the door's own clock: 240 seconds, with up to 6 more allowed.
TEST_F(MenuDispatch, SilentCallerTimedOut) {
    ClockTime start = ClockNow();
    EXPECT_EQ(EndCode([] { MainMenu(Door); }), 0);
    EXPECT_NE(FakeLineSent().find("Keyboard timeout after 4.0 minutes . . ."), std::string::npos);
    ClockTime end = ClockNow();
    int elapsed =
        (end.hour - start.hour) * 3600 + (end.minute - start.minute) * 60 + end.second - start.second;
    EXPECT_GE(elapsed, 240);
    EXPECT_LE(elapsed, 246);
}

// --- The browser -------------------------------------------------------

TEST(BrowserName, PlainNamesOnly) {
    ResetDoorForTest();
    TempDir dir{TempDir::Enter};
    mkdir(dir.File("sub").c_str(), 0755);
    // No file 3 exists here, yet the name comes back: this step judges only the form of a name and
    // whether it is a directory. An empty result means refused.
    EXPECT_EQ(BrowserFileName(" 3 "), "3");
    EXPECT_EQ(BrowserFileName("3"), "3");
    EXPECT_EQ(BrowserFileName("sub"), "");
    EXPECT_EQ(BrowserFileName("SUB"), "") << "directories match without regard to case too";
    for (const char* bad : {"../x", "/etc", "a:b", "c:\\x", "..", ".", "", "   "})
        EXPECT_EQ(BrowserFileName(bad), "") << bad;
}

struct BrowseCase {
    const char* name;
    std::string typed;  // bytes of the volume prompt's answer
    bool shown;         // the secret listing is shown
};
void PrintTo(const BrowseCase& c, std::ostream* os) { *os << c.name; }

class BrowserTyped : public DoorCall, public ::testing::WithParamInterface<BrowseCase> {};

TEST_P(BrowserTyped, ShowsOnlyPlainFiles) {
    const BrowseCase& c = GetParam();
    dir.Write("VOLUME", "VOLUMES HERE\r\n");
    dir.Write("1", "LISTING OF ONE\r\n");
    dir.Write("12345", "LISTING OF ONE\r\n");
    mkdir(dir.File("sub").c_str(), 0755);
    // The same listing lies one level down, so a path that got through would show it and fail the
    // test.
    dir.Write("sub/1", "LISTING OF ONE\r\n");
    // The Enter after the typed bytes answers the pause that follows the listing or the message,
    // and q with Enter then leaves the browser. An answer of five characters, such as 12345 or
    // sub/1, is complete without its own Enter; shorter ones carry it in the case.
    FakeLineFeed(c.typed + "\rq\r");
    EXPECT_EQ(EndCode(VolumeBrowser), -1);
    const std::string& s = FakeLineSent();
    EXPECT_EQ(s.find("LISTING OF ONE") != std::string::npos, c.shown) << s;
    // Exactly one of the two texts must appear: a refused name gets the same answer as a missing
    // file. The volume list then comes up a second time, and nothing reaches the error report.
    EXPECT_EQ(s.find("File not found!") != std::string::npos, !c.shown);
    EXPECT_EQ(Count(s, "VOLUMES HERE"), 2u);
    EXPECT_EQ(dir.Read("LINTEL.ERR"), "");
}

// In the last case the three control bytes are dropped and 9 remains, a volume that does not
// exist. Its literal is split because \x7f followed directly by 9 would be read as one longer hex
// escape.
INSTANTIATE_TEST_SUITE_P(
    Browser, BrowserTyped,
    ::testing::Values(BrowseCase{"Volume", "1\r", true}, BrowseCase{"LeadingBlank", " 1\r", true},
                      BrowseCase{"FiveCharactersNeedNoEnter", "12345", true},
                      BrowseCase{"Missing", "9\r", false}, BrowseCase{"Directory", "sub\r", false},
                      BrowseCase{"PathIntoDirectory", "sub/1", false},
                      BrowseCase{"UpAndBack", "../1\r", false}, BrowseCase{"Drive", "c:1\r", false},
                      BrowseCase{"Backslash", "\\1\r", false},
                      BrowseCase{"ControlBytesDropped",
                                 "\x01\x1b\x7f"
                                 "9\r",
                                 false}),
    [](const auto& info) { return std::string(info.param.name); });

class BrowserPrompt : public DoorCall {};

// Two empty answers and the q make three prompts, while the volume list is sent only once.
TEST_F(BrowserPrompt, EnterAloneRepeatsThePromptOnly) {
    dir.Write("VOLUME", "VOLUMES HERE\r\n");
    FakeLineFeed("\r\rq\r");
    EXPECT_EQ(EndCode(VolumeBrowser), -1);
    EXPECT_EQ(Count(FakeLineSent(), "VOLUMES HERE"), 1u);
    EXPECT_EQ(Count(FakeLineSent(), E + "[22;15f" + E + "[1;36;40mEnter "), 3u);
}

// No VOLUME file is written, so this also shows that the browser still reaches its prompt and
// returns normally without one.
TEST_F(BrowserPrompt, UpperAndLowerQ) {
    FakeLineFeed("Q\r");
    EXPECT_EQ(EndCode(VolumeBrowser), -1);
    FakeLineFeed("q\r");
    EXPECT_EQ(EndCode(VolumeBrowser), -1);
}

}  // namespace
