// The catalogue: the 13-column key field, the search with the caller's side
// upper-cased, the settings that skip it, the not-found message, and a
// catalogue that cannot be opened.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "door/catalogue.h"
#include "door_env.h"
#include "tests/support/catalogue_columns.h"
#include "tests/support/doubles/fake_line.h"

namespace {

// The cut at 13 columns comes before the trimming of blanks at both ends. In the last case A, a
// blank, B and ten blanks fill columns 1-13, so the x in column 14 is gone and the trim leaves "A
// B"; blanks inside the key stay.
TEST(CatalogueKeyField, FirstThirteenTrimmed) {
    EXPECT_EQ(CatalogueKey("GAME.ZIP      A game  120k"), "GAME.ZIP");
    EXPECT_EQ(CatalogueKey("  GAME.ZIP"), "GAME.ZIP");
    EXPECT_EQ(CatalogueKey("SHORT"), "SHORT");
    EXPECT_EQ(CatalogueKey(""), "");
    EXPECT_EQ(CatalogueKey("ABCDEFGHIJKLMNOP.ZIP"), "ABCDEFGHIJKLM");
    EXPECT_EQ(CatalogueKey("A B          x"), "A B");
}

// The door's copy of the columns, against the one table REELCAT's and
// reelvol's copies are held to.
TEST(CatalogueKeyField, ColumnsAsEveryProgramHasThem) {
    EXPECT_EQ(kKeyWidth, kCatalogueColumns.keyWidth);
    EXPECT_EQ(kNameColumns, kCatalogueColumns.nameColumns);
}

// The name becomes the test's suffix, so it must be unique in the list and hold only letters,
// digits or underscores. The other fields are the file's raw bytes, the name as the caller types
// it, and the expected answer.
struct HoldsCase {
    const char* name;
    std::string catalogue;
    std::string typed;
    bool found;
};
// GoogleTest finds this by the argument's type and prints the name alone; otherwise a case with
// 70000 characters of catalogue could flood the output.
void PrintTo(const HoldsCase& c, std::ostream* os) { *os << c.name; }

class CatalogueSearch : public ::testing::TestWithParam<HoldsCase> {
   protected:
    void SetUp() override { ResetDoorForTest(); }
};

TEST_P(CatalogueSearch, Finds) {
    const HoldsCase& c = GetParam();
    TempDir dir{TempDir::Enter};
    dir.Write("3", c.catalogue);
    EXPECT_EQ(CatalogueHolds("3", c.typed), c.found);
}

// The second key is stored in lower case on purpose, and the third name is longer than the key
// field: its first 13 characters are LONGFILENAME1. The last line has no text after the key.
const std::string kListing =
    "GAME.ZIP           A game of skill       120k 12-01-94\r\n"
    "docs.txt           lower-case key\r\n"
    "LONGFILENAME1.ZIP  a name past column 13\r\n"
    "@NEWS.TXT@         colour codes stay raw\r\n"
    "LAST.ARJ\r\n";

INSTANTIATE_TEST_SUITE_P(
    Catalogue, CatalogueSearch,
    ::testing::Values(HoldsCase{"Exact", kListing, "GAME.ZIP", true},
                      HoldsCase{"CallerLowerCase", kListing, "game.zip", true},
                      HoldsCase{"LowerCaseKeyNeverFound", kListing, "docs.txt", false},
                      HoldsCase{"KeyCutAtThirteen", kListing, "LONGFILENAME1.ZIP", false},
                      HoldsCase{"CutKeyItselfMatches", kListing, "LONGFILENAME1", true},
                      HoldsCase{"RawCompare", kListing, "@news.txt@", true},
                      HoldsCase{"LastLineWithoutEnd", kListing, "last.arj", true},
                      HoldsCase{"NotThere", kListing, "GAME", false},
                      HoldsCase{"TextAfterKeyIgnored", kListing, "skill", false},
                      HoldsCase{"EmptyCatalogue", "", "GAME.ZIP", false},
                      HoldsCase{"LfOnlyLines", "A.ZIP\nB.ZIP\n", "b.zip", true},
                      HoldsCase{"CrOnlyLines", "A.ZIP\rB.ZIP\rC.ZIP", "c.zip", true},
                      HoldsCase{"CrOnlyNameInsideLine", "A.ZIP  B.ZIP\rC.ZIP\r", "b.zip", false},
                      HoldsCase{"LongLinesBefore",
                                std::string(300, 'x') + "\r\n" + std::string(70000, 'y') + "\r\nB.ZIP\r\n",
                                "b.zip", true},
                      HoldsCase{"LongCrOnlyLines",
                                std::string(1000, 'x') + "\r" + std::string(300, ' ') + "\rB.ZIP", "B.ZIP",
                                true},
                      HoldsCase{"EndOfFileMarkIsText", "A.ZIP\x1a\r\nB.ZIP\r\n", "b.zip", true},
                      HoldsCase{"BlankLinesBetween", "\r\n\r\n\n\rB.ZIP", "b.zip", true}),
    [](const auto& info) { return std::string(info.param.name); });

class CatalogueLookupTest : public DoorCall {};

// The directory holds no volume file, so true can only come from the setting. CheckCatalogue goes
// back to Y before WholeVolume is tried, so that each setting is shown to skip the search by
// itself, and in lower case too.
TEST_F(CatalogueLookupTest, SettingsThatSkipTheSearch) {
    // No file at all: found without looking.
    Door.settings.CheckCatalogue = "n";
    EXPECT_TRUE(CatalogueLookup("ANY.ZIP", "3", Door.settings));
    Door.settings.CheckCatalogue = "Y";
    Door.settings.WholeVolume = "y";
    EXPECT_TRUE(CatalogueLookup("ANY.ZIP", "3", Door.settings));
    EXPECT_EQ(FakeLineSent(), "");
}

// The Enter is fed beforehand because a failed lookup waits for a key. The message shows the name
// as typed, not the upper-cased form used in the search.
TEST_F(CatalogueLookupTest, NotFoundMessageAndPause) {
    dir.Write("3", kListing);
    FakeLineFeed("\r");
    EXPECT_FALSE(CatalogueLookup("nope.zip", "3", Door.settings));
    const std::string& sent = FakeLineSent();
    EXPECT_NE(sent.find("nope.zip Was not found on Volume # 3"), std::string::npos) << sent;
    EXPECT_NE(sent.find("Press <"), std::string::npos);
    // Black on black blanks over columns 10 to 68 of row 20 wipe the text there once the pause is
    // over.
    EXPECT_NE(sent.find("\x1b[20;10f\x1b[0;30;40m" + std::string(59, ' ')), std::string::npos);
    // This empties the buffer that sent refers to, so the check below sees only what the second
    // lookup sends: nothing, as a name that is found needs no pause.
    FakeLineSent().clear();
    EXPECT_TRUE(CatalogueLookup("game.zip", "3", Door.settings));
    EXPECT_EQ(FakeLineSent(), "");
}

// GAME.ZIP stands in volume file 3 but not in the index, so its refusal proves that only the index
// is read. With an empty volume the message ends right after the # sign, without the blank that
// comes before a number.
TEST_F(CatalogueLookupTest, IndexWhenNoVolumeIsAsked) {
    Door.settings.AskVolume = "n";
    dir.Write("REELINDX.DAT", "INDEXED.ZIP  in the index\r\n");
    dir.Write("3", kListing);
    FakeLineFeed("\r");
    EXPECT_TRUE(CatalogueLookup("indexed.zip", "", Door.settings));
    EXPECT_FALSE(CatalogueLookup("GAME.ZIP", "", Door.settings));
    std::string sent = FakeLineSent();
    EXPECT_NE(sent.find("GAME.ZIP Was not found on Volume #\r\n"), std::string::npos) << sent;
}

// The file on disk has a lower-case name here, unlike the test above, so the index must be found
// whichever case its name is in.
TEST_F(CatalogueLookupTest, IndexFoundWithoutRegardToCase) {
    Door.settings.AskVolume = "N";
    dir.Write("reelindx.dat", "GAME.ZIP\r\n");
    EXPECT_TRUE(CatalogueLookup("game.zip", "", Door.settings));
}

TEST_F(CatalogueLookupTest, TypedColourCodesShownAsTyped) {
    dir.Write("3", kListing);
    Remote(false);
    FakeLineSent().clear();
    FakeLineFeed("\r");
    EXPECT_FALSE(CatalogueLookup("@x@", "3", Door.settings));
    EXPECT_NE(FakeLineSent().find("@x@ Was not found"), std::string::npos) << FakeLineSent();
}

// A catalogue that cannot be opened ends the door through the error report,
// so the sysop finds it in LINTEL.ERR instead of callers being refused for ever.
struct UnopenableCase {
    const char* name;
    bool index;      // REELINDX.DAT (AskVolume N) rather than the volume file
    bool directory;  // present, but a directory
    std::string logged;
};
void PrintTo(const UnopenableCase& c, std::ostream* os) { *os << c.name; }

// DoorCall already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class CatalogueUnopenable : public DoorCall, public ::testing::WithParamInterface<UnopenableCase> {};

TEST_P(CatalogueUnopenable, ErrorReportNotRefusal) {
    const UnopenableCase& c = GetParam();
    Door.settings.AskVolume = c.index ? "N" : "Y";
    const std::string volume = c.index ? "" : "3";
    if (c.directory) mkdir(dir.File(c.index ? "REELINDX.DAT" : "3").c_str(), 0755);
    // A result of 0 means the door ended itself with that code; a lookup that merely returned
    // false would give -1.
    EXPECT_EQ(EndCode([&] { CatalogueLookup("GAME.ZIP", volume, Door.settings); }), 0);
    // rfind from position 0 is a test for the beginning of the text, so whatever the report writes
    // after the line number is left open.
    EXPECT_EQ(dir.Read("LINTEL.ERR").rfind(c.logged, 0), 0u) << dir.Read("LINTEL.ERR");
    EXPECT_EQ(FakeLineSent().find("Was not found"), std::string::npos);
}

// A missing file is logged as 53 and a directory in its place as 75. The directory needs its own
// case because on Linux opening one for reading can succeed and only the read fails.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, CatalogueUnopenable,
    ::testing::Values(UnopenableCase{"IndexMissing", true, false, "Lintel: ERROR #  53  in Line 141 "},
                      UnopenableCase{"VolumeRemoved", false, false, "Lintel: ERROR #  53  in Line 141 "},
                      UnopenableCase{"IndexIsDirectory", true, true, "Lintel: ERROR #  75  in Line 141 "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
