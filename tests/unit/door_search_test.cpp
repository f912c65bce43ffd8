// The catalogue search: the pattern against lines (wildcards, case, raw
// bytes), the block scan of a file against the same rule line by line
// (line ends of every kind, lines split across reads, a 70,000-byte line),
// the listings VOLUME names, configuration line 11, and the search screen
// from the typed text to the request dialogue.
#include <gtest/gtest.h>

#include <fstream>

#include "door/search.h"
#include "door_env.h"
#include "lintel/screens.h"

namespace {

struct MatchCase {
    const char* name;
    // Typed in either case, since MakeSearchPattern upper-cases it.
    const char* typed;
    std::string line;
    bool match;
};
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class SearchMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(SearchMatch, LineHoldsPattern) {
    const MatchCase& c = GetParam();
    // The pattern may match anywhere in the line; it is not tied to the start or the end.
    EXPECT_EQ(LineMatches(MakeSearchPattern(c.typed), c.line), c.match);
}

INSTANTIATE_TEST_SUITE_P(Patterns, SearchMatch,
                         ::testing::Values(MatchCase{"InName", "game", "GAME.ZIP    A game of skill", true},
                                           MatchCase{"InText", "skill", "GAME.ZIP    A game of SKILL", true},
                                           MatchCase{"LowerCaseLine", "DOCS", "docs.txt  lower", true},
                                           MatchCase{"Absent", "tetris", "GAME.ZIP    A game", false},
                                           MatchCase{"Star", "ga*zip", "GAME.ZIP", true},
                                           MatchCase{"StarNeedsOrder", "zip*ga", "GAME.ZIP", false},
                                           MatchCase{"Question", "g?me", "GAME.ZIP", true},
                                           MatchCase{"QuestionIsOneCharacter", "g?me", "GME.ZIP", false},
                                           MatchCase{"BackTracking", "a*b*c", "aXbXaXbXc", true},
                                           MatchCase{"OnlyStars", "***", "anything", true},
                                           MatchCase{"OnlyQuestionsNeedLength", "????", "abc", false},
                                           MatchCase{"OnlyQuestionsLongEnough", "???", "abc", true},
                                           MatchCase{"ColourCodesRaw", "@new", "@NEWS@.TXT", true},
                                           MatchCase{"EscapeTyped", "\x1b[2J", "x\x1b[2Jy", true},
                                           MatchCase{"EightBitExact", "\x84x", "a\x84XB", true},
                                           MatchCase{"EightBitNotFolded", "\x84x", "a\x8eXB", false},
                                           MatchCase{"AtEnd", "zip", "GAME.ZIP", true},
                                           MatchCase{"LongerThanLine", "game.zip!", "GAME.ZIP", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every line the scan gives, as a list.
std::vector<std::string> Scanned(const std::string& file, const char* typed) {
    CatalogueScan scan;
    ScanOpen(scan, file);
    std::vector<std::string> out;
    // A view does not own its text, so each line is copied into the list before the next call can
    // reuse the buffer.
    std::string_view line;
    SearchPattern p = MakeSearchPattern(typed);
    while (ScanNext(scan, p, line)) out.emplace_back(line);
    return out;
}

struct ScanCase {
    const char* name;
    std::string text;
    const char* typed;
    std::vector<std::string> want;
};
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class SearchScan : public ::testing::TestWithParam<ScanCase> {
   protected:
    // TestWithParam knows nothing of the door, so its state is reset here before each case.
    void SetUp() override { ResetDoorForTest(); }
};

TEST_P(SearchScan, MatchingLinesInOrder) {
    const ScanCase& c = GetParam();
    // Enters the new directory, which lets the scan open CAT by its bare name.
    TempDir dir{TempDir::Enter};
    dir.Write("CAT", c.text);
    EXPECT_EQ(Scanned("CAT", c.typed), c.want);
}

// Longer than 65536 bytes, so no single read of that size can hold the line.
const std::string kLong(70000, 'y');

// With reads of 65536 bytes, 65535 letters put the CR last in one read and the LF first in the
// next, which must not yield an extra line. With 65533 letters, NEE ends one read and DLE starts
// the next. A match never crosses a line end, neither through a star nor through a line end in the
// typed text. A line with several hits is given once, and empty lines are never given, not even
// for a lone star.
INSTANTIATE_TEST_SUITE_P(
    Files, SearchScan,
    ::testing::Values(
        ScanCase{
            "CrLf", "A.ZIP one\r\nB.ZIP two\r\nAB.ZIP three\r\n", "b.zip", {"B.ZIP two", "AB.ZIP three"}},
        ScanCase{"LfOnly", "A.ZIP\nB.ZIP\n", "zip", {"A.ZIP", "B.ZIP"}},
        ScanCase{"CrOnly", "A.ZIP\rB.ZIP\rC.ZIP", "c.z", {"C.ZIP"}},
        ScanCase{"LastLineWithoutEnd", "A\r\nLAST.ARJ", "arj", {"LAST.ARJ"}},
        ScanCase{"EmptyLinesNeverMatch", "\r\n\r\nX\r\n\r\n", "*", {"X"}},
        ScanCase{"OnlyWildcardsEveryLine", "ab\r\nabc\r\nabcd\r\n", "???", {"abc", "abcd"}},
        ScanCase{"SecondHitInSameLineOnce", "ZIPZIPZIP\r\nzip\r\n", "zip", {"ZIPZIPZIP", "zip"}},
        ScanCase{"AnchorInOneLineRestInNext", "GAME\r\nZIP\r\n", "game*zip", {}},
        ScanCase{"PlainTextWithALineEndNeverMatches", "A.ZIP\nB.ZIP\n", "zip\nb", {}},
        ScanCase{"LongLineBeforeAndHolding",
                 kLong + "\r\n" + std::string(100, 'x') + "NEEDLE" + kLong + "\r\nNEEDLE\r\n",
                 "needle",
                 {std::string(100, 'x') + "NEEDLE" + kLong, "NEEDLE"}},
        ScanCase{"CrLfAcrossReads", std::string(65535, 'a') + "\r\nNEEDLE\r\n", "needle", {"NEEDLE"}},
        ScanCase{"HitAcrossReads",
                 std::string(65533, 'a') + "NEEDLE\r\nx\r\n",
                 "needle",
                 {std::string(65533, 'a') + "NEEDLE"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The block scan gives what a line-by-line reading with LineMatches gives,
// on a file of many reads with line ends of every kind.
TEST(SearchScanAgrees, WithLineByLine) {
    ResetDoorForTest();
    TempDir dir{TempDir::Enter};
    std::string text;
    const char* ends[] = {"\r\n", "\n", "\r"};
    for (int i = 0; i < 40000; ++i) {
        // 7919 shares no factor with 100000, so all 40000 names differ, and the largest product,
        // about 317 million, fits an int.
        std::string line = "F" + std::to_string(i * 7919 % 100000) + ".ZIP";
        line.resize(19 + i % 23, i % 5 ? ' ' : 'z');
        text += line + "Backup of project " + std::to_string(i % 977) + ends[i % 3];
    }
    dir.Write("CAT", text);
    // A plain word, a star, a question mark, a repeated letter, a pattern without an anchor and a
    // short number, so that both ways of finding candidates are compared.
    for (const char* typed : {"zip", "f12*ZIP", "project 97?", "zzz", "???", "99"}) {
        std::vector<std::string> want;
        TextFile f;
        TextOpen(f, "CAT");
        std::string line;
        SearchPattern p = MakeSearchPattern(typed);
        // Empty lines are left out because the scan does not give them either.
        while (TextReadLine(f, line))
            if (!line.empty() && LineMatches(p, line)) want.push_back(line);
        TextClose(f);
        EXPECT_EQ(Scanned("CAT", typed), want) << typed;
    }
}

TEST(SearchPatternAnchor, LongestRunWithoutWildcards) {
    // The runs are ga, mezip and x. The longest is kept, in upper case like the pattern's text.
    EXPECT_EQ(MakeSearchPattern("ga*mezip?x").anchor, "MEZIP");
    // Nothing but wildcards leaves no anchor to look for, so such patterns depend on the full
    // match of each line.
    EXPECT_EQ(MakeSearchPattern("*?*").anchor, "");
    EXPECT_EQ(MakeSearchPattern("abc").text, "ABC");
}

class SearchVolumes : public DoorCall {};

TEST_F(SearchVolumes, WordAfterVolumeNamingAListing) {
    // Of the eight lines only two give a volume. ../x is no plain name, 2 has no file, "Volumes"
    // is another word, VOLUME is the list itself, the second 1 is a repeat, and 123456 is too long
    // although its file exists.
    dir.Write("VOLUME",
              "   Volume  1   Communications\r\n  volume 3 Games\r\nVolume ../x\r\nVolume 2 (no listing)\r\n"
              "Volumes 4\r\nVolume VOLUME\r\nVolume 1 again\r\nVolume 123456 too long\r\n");
    dir.Write("1", "A\r\n");
    dir.Write("3", "B\r\n");
    dir.Write("4", "C\r\n");
    dir.Write("123456", "D\r\n");
    // In the order of the VOLUME file, each volume once.
    EXPECT_EQ(ListedVolumes(), (std::vector<std::string>{"1", "3"}));
}

// The screen: typed text, results paged as the browser pages, count, and a
// chosen result in the request dialogue with its volume.
class SearchScreen : public DoorCall {
   protected:
    void SetUp() override {
        DoorCall::SetUp();
        Door.extras.Extensions = "Y";
        // Volume 3 stands before volume 1 on purpose: results must follow this order and not the
        // numbers.
        dir.Write("VOLUME", "Volume 3 Games\r\nVolume 1 Comms\r\n");
        dir.Write("1", "ONE.ZIP            the first game\r\n");
        dir.Write("3", "GAME.ZIP           A game of skill\r\nDOCS.TXT           docs\r\n");
        dir.Write("POST.MSG", "POST\r\n");
        dir.Write("REELREQ.BAT", kRecordingBatch);
    }
    // Searches for typed, picks GAME.ZIP, ends the names with R, passes
    // POST.MSG and confirms; the door's exit code.
    static int SearchAndRequest(const std::string& typed) {
        // Enter after the typed text starts the search, and game.zip picks a result. R with Enter
        // then closes the list, Enter passes POST.MSG and Y with Enter confirms, the same steps as
        // in the request dialogue.
        FakeLineFeed(typed + "\rgame.zip\rR\r\rY\r");
        return EndCode([] { CatalogueSearch(Door); });
    }
};

TEST_F(SearchScreen, ListingsWithVolumeInFrontThenRequest) {
    EXPECT_EQ(SearchAndRequest("game"), 254);
    const std::string sent = FakeLineSent();
    // The volume fills the first two columns and the catalogue line starts in column 3. Volume 3
    // comes first because VOLUME names it first.
    EXPECT_NE(sent.find("\x1b[1;33;40m3 \x1b[1;3f\x1b[1;37;40mGAME.ZIP           A game of skill"),
              std::string::npos)
        << sent;
    EXPECT_NE(sent.find("\x1b[1;33;40m1 \x1b[2;3f\x1b[1;37;40mONE.ZIP"), std::string::npos);
    // GAME.ZIP matches by its name and ONE.ZIP by its description, while DOCS.TXT does not match.
    EXPECT_NE(sent.find("2 files found for \"game\"."), std::string::npos);
    // The port, the volume taken from the chosen result, and the name; the caller was never asked
    // for a volume.
    EXPECT_EQ(dir.Read("args.txt"), "1\n3\nGAME.ZIP\n");
}

TEST_F(SearchScreen, IndexResultGetsItsVolumeFromTheListings) {
    // With an index present its lines are searched instead of the listings. They carry no volume,
    // so the 3 in the arguments can come only from finding GAME.ZIP in listing 3.
    dir.Write("REELINDX.DAT", "GAME.ZIP     in the index\r\nOTHER.ZIP    game too\r\n");
    EXPECT_EQ(SearchAndRequest("GAME"), 254);
    EXPECT_EQ(dir.Read("args.txt"), "1\n3\nGAME.ZIP\n");
    EXPECT_EQ(FakeLineSent().find("3 \x1b"), std::string::npos) << "index lines have no volume in front";
}

TEST_F(SearchScreen, TooShortNothingFoundAndQuit) {
    // Two characters are refused and three are accepted, so @X@ has just the length a search
    // needs.
    FakeLineFeed("ab\r\r@X@\r\r");  // too short, the pause, nothing found, the pause
    EXPECT_EQ(EndCode([] { CatalogueSearch(Door); }), -1);
    const std::string sent = FakeLineSent();
    EXPECT_NE(sent.find("Sorry, a search needs "), std::string::npos);
    EXPECT_NE(sent.find("Nothing in the catalogue holds \"@X@\"."), std::string::npos)
        << "typed codes shown as typed";
}

TEST_F(SearchScreen, PagedAsTheBrowserAndStoppedWithE) {
    std::string many;
    for (int i = 0; i < 30; ++i) many += "F" + std::to_string(100 + i) + ".ZIP        file\r\n";
    dir.Write("REELINDX.DAT", many);
    // E is a single key at the more-prompt, without Enter; q with Enter then leaves the prompt
    // that follows.
    FakeLineFeed("zip\rEq\r");  // stopped at the first page, then quit
    EXPECT_EQ(EndCode([] { CatalogueSearch(Door); }), -1);
    const std::string sent = FakeLineSent();
    // The names start at F100, so a page of 21 lines ends with F120.
    EXPECT_NE(sent.find("F120.ZIP"), std::string::npos);
    EXPECT_EQ(sent.find("F121.ZIP"), std::string::npos) << "21 lines a page, then the more-prompt";
    EXPECT_NE(sent.find("to Continue or"), std::string::npos);
    // After a stop the count covers the lines shown, not all 30 that match.
    EXPECT_NE(sent.find("21 files shown for \"zip\" before you stopped."), std::string::npos) << sent;
}

TEST_F(SearchScreen, HangUpDuringALongScanEndsTheDoor) {
    // A catalogue with no match: nothing is sent, yet the check points of
    // the scan see the carrier gone.
    {
        // The inner block closes the file, and so writes out its buffer, before the search opens
        // it.
        std::ofstream out("REELINDX.DAT", std::ios::binary);
        // 200000 lines of 40 bytes make 8,000,000 bytes, enough for many check points.
        for (int i = 0; i < 200000; ++i) out << "NOMATCH.ZIP        nothing here at all\r\n";
    }
    FakeLineFeed("zzz\r");
    // The caller is gone once the scan has begun (the screen is cleared
    // for the results); only the scan's own check points can notice.
    FakeLineEndWhen([] {
        const std::string& s = FakeLineSent();
        size_t first = s.find("\x1b[2J");
        // True from the second screen clear on; the first belongs to the prompt. Ending at the
        // first would test the prompt's reads instead of the scan's.
        return first != std::string::npos && s.find("\x1b[2J", first + 1) != std::string::npos;
    });
    EXPECT_EQ(EndCode([] { CatalogueSearch(Door); }), 0);
    EXPECT_EQ(FakeLineSent().find("Nothing in the catalogue"), std::string::npos) << "ended inside the scan";
}

class ExtensionsLine : public ::testing::Test {
   protected:
    void SetUp() override { ResetDoorForTest(); }
};

TEST_F(ExtensionsLine, ElevenOnTwelveTheArea) {
    struct Case {
        std::string tail;
        bool on;
        std::string area;
    } cases[] = {
        {"", false, ""}, {"N\r\n", false, ""},   {"  y\r\nFiles area 7, restored\r\n", true, "Files area 7"},
        {"Y", true, ""}, {"YES\r\n", false, ""}, {"\r\nY\r\n", false, ""},
    };
    // Door is not reset between the cases, so each reading must replace what the last one left:
    // the bare Y after the "Files area 7" case has to end with an empty area.
    for (const Case& c : cases) {
        TempDir dir{TempDir::Enter};
        dir.Write("CFG", "Y\r\nY\r\nN\r\n7\r\nN\r\nY\r\n" + c.tail);
        TextFile f;
        TextOpen(f, "CFG");
        EXPECT_EQ(ReadDoorSettings(f, Door).number, 0);
        TextClose(f);
        EXPECT_EQ(ExtensionsOn(Door.extras), c.on) << c.tail;
        EXPECT_EQ(Door.extras.DownloadArea, c.area) << c.tail;
    }
}

}  // namespace
