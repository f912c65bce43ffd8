// Catalogue files as reelvol forms them: listing lines in the door's format,
// VOLUME edited with every other line kept byte for byte, REELINDX.DAT from
// every volume, and N.TAB records that hold any member path.
#include <gtest/gtest.h>

#include "reelvol/callers.h"
#include "reelvol/catalog.h"
#include "reelvol/columns.h"
#include "reelvol/fsys.h"
#include "tests/support/catalogue_columns.h"
#include "tests/support/proc.h"
#include "tests/support/queue_fields.h"
#include "tests/support/tempdir.h"
#include "tests/support/text.h"

namespace {

const char kSha[] = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

Volume ThreeMembers() {
    Volume v;
    v.number = "3";
    v.source = "/srv/tapes/games.tar.gz";
    v.title = "Games, part two";
    v.members = {
        {"GAME.ZIP", 120000, 786240000, 1, 512, "GAME.ZIP", kSha},
        {"docs/Commander Keen.zip", 2500000, 786240000, 3, -1, "COMMAN~1.ZIP", ""},
        {"x/\x1b[2J~evil~\tname\n", 5, 786240000, 4, -1, "EVIL~1", ""},
    };
    return v;
}

// reelvol's copy of the columns, against the one table the door's and
// REELCAT's copies are held to.
TEST(Catalog, ColumnsAsEveryProgramHasThem) {
    EXPECT_EQ(kKeyWidth, kCatalogueColumns.keyWidth);
    EXPECT_EQ(kNameColumns, kCatalogueColumns.nameColumns);
}

TEST(Catalog, ListingLinesInTheDoorsFormat) {
    std::vector<std::string> lines = Lines(ListingText(ThreeMembers()));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(ListingText(ThreeMembers()).find("\r\n"), lines[0].size()) << "lines end in CR LF";
    for (const std::string& l : lines) {
        EXPECT_EQ(l.find_first_of(" "), l.substr(0, 19).find_last_not_of(' ') + 1) << "name then blanks";
        EXPECT_GT(l.size(), 19u) << "text from column 20: " << l;
        EXPECT_LE(l.size(), 79u);
        EXPECT_EQ(l.find('\x1b'), std::string::npos) << "no escape sequence reaches a caller";
    }
    EXPECT_EQ(lines[0].substr(0, 19), "GAME.ZIP           ");
    EXPECT_EQ(LineKey(lines[0]), "GAME.ZIP");
    EXPECT_EQ(lines[0].find("docs"), std::string::npos) << "a name kept as it is carries no path";
    EXPECT_NE(lines[0].find("12-01-1994"), std::string::npos);
    EXPECT_NE(lines[0].find("117k"), std::string::npos);
    // An alias names the file it stands for.
    EXPECT_EQ(LineKey(lines[1]), "COMMAN~1.ZIP");
    EXPECT_NE(lines[1].find("docs/Commander Keen.zip"), std::string::npos);
    EXPECT_NE(lines[1].find("2.4M"), std::string::npos);
    // Only the alias's own "~" stays: a pair would colour the line.
    EXPECT_EQ(lines[2].find('~', lines[2].find('~') + 1), std::string::npos) << lines[2];
}

TEST(Catalog, VolumeFileKeepsEveryOtherLine) {
    const std::string old =
        "\r\n         {Tapes in the vault{\r\n\r\n   Volume  1   Comms\r\n   volume 3   Old games\r\n"
        "   Volume  4   Utilities\n\r\n   Type a number.\r\n";
    Volume v = ThreeMembers();
    std::string line = VolumeLine(v);
    EXPECT_EQ(line, "   Volume  3   Games, part two  (3 files, 2.5M)");
    std::string replaced = VolumeFileWith(old, "3", line);
    EXPECT_EQ(replaced, "\r\n         {Tapes in the vault{\r\n\r\n   Volume  1   Comms\r\n" + line +
                            "\r\n   Volume  4   Utilities\n\r\n   Type a number.\r\n");
    // A new volume goes after the last volume line.
    v.number = "12";
    std::string added = VolumeFileWith(replaced, "12", VolumeLine(v));
    EXPECT_NE(added.find("Utilities\n   Volume 12   Games"), std::string::npos) << added;
    EXPECT_EQ(VolumesInVolumeFile(added), (std::vector<std::string>{"1", "3", "4", "12"}));
    // Taken out again, the file is what it was.
    EXPECT_EQ(VolumeFileWith(added, "12", ""), replaced);
    EXPECT_EQ(VolumeFileWith("", "1", "   Volume  1   x"), "   Volume  1   x\r\n");
    EXPECT_EQ(VolumeFileWith("Header without end", "1", "V"), "Header without end\r\nV\r\n");
    EXPECT_FALSE(IsVolumeLineFor("   Volume 31  x", "3"));
    EXPECT_FALSE(IsVolumeLineFor("Volumes 3", "3"));
}

TEST(Catalog, TabRecordHoldsAnyPath) {
    Volume v = ThreeMembers();
    Volume back;
    std::string why;
    ASSERT_TRUE(ParseTab(TabText(v), back, why)) << why;
    EXPECT_EQ(back.source, v.source);
    EXPECT_EQ(back.title, v.title);
    ASSERT_EQ(back.members.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.members[i].path, v.members[i].path);
        EXPECT_EQ(back.members[i].name, v.members[i].name);
        EXPECT_EQ(back.members[i].size, v.members[i].size);
        EXPECT_EQ(back.members[i].index, v.members[i].index);
        EXPECT_EQ(back.members[i].offset, v.members[i].offset);
        EXPECT_EQ(back.members[i].sha256, v.members[i].sha256);
    }
    // One member a line, tab separated; a checksum is a field after the
    // six, which a record written without it does not need.
    EXPECT_EQ(Lines(TabText(v))[3],
              "GAME.ZIP\tGAME.ZIP\t120000\t786240000\t1\t512\tsha256:" + std::string(kSha));
    EXPECT_EQ(Lines(TabText(v))[4], "COMMAN~1.ZIP\tdocs/Commander Keen.zip\t2500000\t786240000\t3\t-1");
    // Fields after the six that a reader does not know are passed over.
    ASSERT_TRUE(ParseTab(
        "=reelvol volume 1\n=source\tx\nA.B\tp\t1\t2\t3\t-1\tcolour:red\tsha256:" + std::string(kSha) + "\n",
        back, why))
        << why;
    EXPECT_EQ(back.members.at(0).sha256, kSha);
    for (const char* broken : {"", "garbage\n", "=reelvol volume 1\nGAME.ZIP\tx\n", "=reelvol volume 1\n",
                               "=reelvol volume 1\n=source\tx\nNOT A NAME\tp\t1\t2\t3\t-1\n",
                               "=reelvol volume 1\n=source\tx\nA.B\tp\t1\t2\t3\n",
                               "=reelvol volume 1\n=source\tx\nA.B\tp\tx\t2\t3\t-1\n",
                               "=reelvol volume 1\n=source\tx\nA.B\tp\t1\t2\t3\t-1\tsha256:12ab\n"})
        EXPECT_FALSE(ParseTab(broken, back, why)) << testing::PrintToString(broken);
}

TEST(Catalog, IndexFromEveryVolume) {
    TempDir dir;
    dir.Write("1", "BBSLIST.ZIP        Board list                41k\r\n\r\nshort\r\nTELIX.ZIP    Telix\r\n");
    dir.Write("2", "GONE.ZIP           replaced below\r\n");
    std::string volumes = "   Volume  2   Games\r\n   Volume  1   Comms\r\n   Volume  5   No listing\r\n";
    std::string index =
        BuildIndex(dir.path, volumes, {{"2", "NEW.ZIP            new text\r\n"}, {"7", std::nullopt}});
    EXPECT_EQ(index,
              "NEW.ZIP            vol 2  new text\r\n"
              "BBSLIST.ZIP        vol 1  Board list                41k\r\n"
              "short              vol 1  \r\n"
              "TELIX.ZIP          vol 1  Telix\r\n")
        << index;
    for (const std::string& line : Lines(index))
        EXPECT_EQ(IndexLineVolume(line), line[23] == '2' ? "2" : "1");
    EXPECT_EQ(IndexLineVolume("GAME.ZIP           A game (vol 3)"), "");
}

TEST(Catalog, EscapedTextRoundTrips) {
    std::string all;
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    EXPECT_EQ(Unescape(Escape(all)), all);
    EXPECT_EQ(Escape(all).find_first_of("\t\r\n"), std::string::npos);
}

// The same cases as the door's copy, which reads what reelvol writes.
TEST(Catalog, CallerKeyAndFieldsAsTheDoorReadsThem) {
    for (const CallerKeyCase& c : kCallerKeyCases) EXPECT_EQ(CallerKey(c.name), c.key) << c.name;
    for (const UnescapeCase& c : kUnescapeCases) EXPECT_EQ(Unescape(c.escaped), c.text) << c.escaped;
}

TEST(Catalog, SizesShort) {
    EXPECT_EQ(SizeText(0), "0");
    EXPECT_EQ(SizeText(999), "999");
    EXPECT_EQ(SizeText(1000), "1k");
    EXPECT_EQ(SizeText(41 * 1024), "41k");
    EXPECT_EQ(SizeText(2411724), "2.3M");
    EXPECT_EQ(SizeText(int64_t{5} << 30), "5.0G");
}

}  // namespace
