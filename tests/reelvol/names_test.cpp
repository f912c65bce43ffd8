// DOS names and aliases: which base names are listed as they are, the
// alias form, uniqueness within a volume and stability across rebuilds, and
// the wildcard match of requested names.
#include <gtest/gtest.h>

#include <set>

#include "reelvol/names.h"
#include "tests/support/dos_names.h"

namespace {

TEST(DosNames, PlainNamesAndTheRest) {
    struct Case {
        const char* name;
        bool plain;
    } cases[] = {
        {"GAME.ZIP", true},    {"game.zip", true},
        {"README", true},      {"A.B", true},
        {"PKZ204G.EXE", true}, {"12345678.123", true},
        {"$OLD~1.TX_", true},  {"123456789.TXT", false},
        {"A.ZIPX", false},     {"A.B.C", false},
        {"A B.TXT", false},    {".profile", false},
        {"NAME.", false},      {"", false},
        {"A+B.TXT", false},    {"A;B", false},
        {"A*.ZIP", false},     {"A?.ZIP", false},
        {"CON", false},        {"con.txt", false},
        {"COM1.ZIP", false},   {"LPT9", false},
        {"COM10", true},       {"caf\xc3\xa9.txt", false},
        {"TAB\t.TXT", false},  {"\x1b[2J", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsDosName(c.name), c.plain) << c.name;
}

// The table every program's copy of the rules is held to.
TEST(DosNames, TheSharedTable) {
    for (const DosNameCase& c : kDosNameCases) EXPECT_EQ(IsDosName(c.name), c.reelvol) << c.name;
}

TEST(DosNames, BaseNameOfHostilePaths) {
    EXPECT_EQ(MemberBaseName("games/Commander Keen.zip"), "Commander Keen.zip");
    EXPECT_EQ(MemberBaseName("../../x"), "x");
    EXPECT_EQ(MemberBaseName("/etc/x"), "x");
    EXPECT_EQ(MemberBaseName("C:\\DOS\\EDIT.COM"), "EDIT.COM");
    EXPECT_EQ(MemberBaseName("C:EDIT.COM"), "EDIT.COM");
    EXPECT_EQ(MemberBaseName("dir/sub/"), "sub");
}

TEST(DosNames, AliasForm) {
    struct Case {
        const char* base;
        int n;
        const char* alias;
    } cases[] = {
        {"Commander Keen.zip", 1, "COMMAN~1.ZIP"},
        {"commander keen.zip", 2, "COMMAN~2.ZIP"},
        {"longfilename.html", 1, "LONGFI~1.HTM"},
        {"a.b.c.txt", 1, "ABC~1.TXT"},
        {"two words", 1, "TWOWOR~1"},
        {".profile", 1, "PROFIL~1"},
        {"README.TXT", 1, "README~1.TXT"},
        {"x+y=z[1].tar.gz", 1, "X_Y_Z_~1.GZ"},
        {"caf\xc3\xa9 au lait.doc", 1, "CAF__A~1.DOC"},
        {"verylongname.txt", 10, "VERYL~10.TXT"},
        {"verylongname.txt", 123456, "V~123456.TXT"},
        {"...", 1, "_~1"},
        {"a~b^c@d.t{x}", 1, "A_B_C_~1.T_X"},
        {"ab.txt", 12345, "AB~12345.TXT"},
        {"member file 1000000.txt", 1000000, "~1000000.TXT"},
        {"member file 1000000.txt", 9999999, "~9999999.TXT"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AliasFor(c.base, c.n), c.alias) << c.base;
        EXPECT_TRUE(IsDosName(AliasFor(c.base, c.n))) << c.base;
    }
}

TEST(DosNames, NoAliasPastSevenDigits) {
    EXPECT_EQ(AliasFor("member.txt", 10000000), "");
    EXPECT_EQ(AliasFor("member.txt", 0), "");
}

// Colour-code characters colour the caller's listing; only an alias's own
// "~digits" may stand.
TEST(DosNames, ListableAsItIs) {
    struct Case {
        const char* name;
        bool listable;
    } cases[] = {
        {"GAME.ZIP", true},   {"$OLD~1.TX_", true}, {"COMMAN~1.ZIP", true}, {"~1000000.TXT", true},
        {"{4RED.TXT", false}, {"A^B.TXT", false},   {"I~D.TXT", false},     {"A@B", false},
        {"A|B", false},       {"A`B", false},       {"A}B", false},         {"A~1~2", false},
        {"A~.TXT", false},    {"A~1.T~X", false},   {"A.~1", false},        {"123456789.TXT", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ListableAsIs(c.name), c.listable) << c.name;
    std::vector<std::string> names = AssignNames({{"{4RED.TXT", ""}, {"A^B.TXT", ""}, {"I~D.TXT", ""}});
    EXPECT_EQ(names, (std::vector<std::string>{"_4RED~1.TXT", "A_B~1.TXT", "I_D~1.TXT"}));
    // An earlier plain name that colours itself is not kept either.
    EXPECT_EQ(AssignNames({{"{4RED.TXT", "{4RED.TXT"}}), std::vector<std::string>{"_4RED~1.TXT"});
}

// Aliases are unique across the door directory: other volumes' aliases are
// passed over, an earlier alias that a volume before this one holds too is
// given up (and said so), one that a later volume holds is kept.
TEST(DosNames, AliasesOfOtherVolumesAreTaken) {
    Naming n;
    NameSetInsert(n.earlier, "COPYRI~1");
    NameSetInsert(n.earlier, "COMMAN~1.ZIP");
    NameSetInsert(n.later, "COPYRI~2");
    NameSetInsert(n.later, "README~1.TXT");
    for (const char* p : {"COMMAN~1.ZIP", "README~1.TXT"}) NameSetInsert(n.reserved, p);
    bool lost = false;
    EXPECT_EQ(NameMember(n, "copyright", "", lost), "COPYRI~3");
    EXPECT_FALSE(lost);
    EXPECT_EQ(NameMember(n, "Commander Keen.zip", "COMMAN~1.ZIP", lost), "COMMAN~2.ZIP");
    EXPECT_TRUE(lost);
    EXPECT_EQ(NameMember(n, "readme.txt.old", "README~1.TXT", lost), "README~1.TXT");
    EXPECT_FALSE(lost);
    // A plain name may stand on every volume.
    NameSetInsert(n.earlier, "GAME.ZIP");
    EXPECT_EQ(NameMember(n, "game.zip", "", lost), "GAME.ZIP");
}

TEST(DosNames, NoNameLeftOnceEverySevenDigitAliasIsTaken) {
    Naming n;
    bool lost = false;
    n.nextNumber[AliasFor("member file.txt", 1)] = 9999998;
    EXPECT_EQ(NameMember(n, "member file.txt", "", lost), "~9999999.TXT");
    EXPECT_EQ(NameMember(n, "member file.txt", "", lost), "");
    EXPECT_EQ(NameMember(n, "MEMBER.TXT", "", lost), "MEMBER.TXT") << "a plain name needs no number";
}

TEST(DosNames, UniqueWithinTheVolume) {
    std::vector<NameRequest> asks = {
        {"README.TXT", ""},           {"README.TXT", ""}, {"readme.txt", ""},   {"Commander Keen.zip", ""},
        {"Commander Keen 2.zip", ""}, {"GAME.ZIP", ""},   {"COMMAN~1.ZIP", ""},
    };
    std::vector<std::string> names = AssignNames(asks);
    EXPECT_EQ(names, (std::vector<std::string>{"README.TXT", "README~1.TXT", "README~2.TXT", "COMMAN~1.ZIP",
                                               "COMMAN~2.ZIP", "GAME.ZIP", "COMMAN~3.ZIP"}));
}

TEST(DosNames, EarlierNamesAreKept) {
    // A rebuild where a new member comes first: the old members keep the
    // names they were listed under, the new one gets the next free alias.
    std::vector<NameRequest> asks = {
        {"Commander Keen 3.zip", ""},
        {"Commander Keen.zip", "COMMAN~1.ZIP"},
        {"Commander Keen 2.zip", "COMMAN~2.ZIP"},
        {"README.TXT", "README~1.TXT"},
        {"README.TXT", "README.TXT"},
    };
    EXPECT_EQ(AssignNames(asks), (std::vector<std::string>{"COMMAN~3.ZIP", "COMMAN~1.ZIP", "COMMAN~2.ZIP",
                                                           "README~1.TXT", "README.TXT"}));
}

TEST(DosNames, ManyDuplicatesStayUniqueAndShort) {
    std::vector<NameRequest> asks(20000, NameRequest{"index.html", ""});
    std::vector<std::string> names = AssignNames(asks);
    std::set<std::string> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), asks.size());
    for (const std::string& n : names) ASSERT_TRUE(IsDosName(n)) << n;
    EXPECT_EQ(names[0], "INDEX~1.HTM");
    EXPECT_EQ(names[19999], "IN~20000.HTM");
}

TEST(DosNames, WildcardMatch) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "GAME.ZIP", true},        {"*.*", "README", true},          {"game.zip", "GAME.ZIP", true},
        {"GAME*.ZIP", "GAME2.ZIP", true}, {"GAME*.ZIP", "GAME.ZIP", true},  {"GAME?.ZIP", "GAME.ZIP", false},
        {"GAME?.ZIP", "GAME1.ZIP", true}, {"*.TXT", "DOCS.TXT", true},      {"*.TXT", "DOCS.ZIP", false},
        {"README.*", "README", true},     {"README.*", "README.TXT", true}, {"R*E", "README", true},
        {"R*E", "READMEX", false},
    };
    for (const Case& c : cases) EXPECT_EQ(DosMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

}  // namespace
