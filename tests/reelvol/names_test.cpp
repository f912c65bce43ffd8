// DOS names and aliases: which base names are listed as they are, the
// alias form, uniqueness within a volume and stability across rebuilds, and
// the wildcard match of requested names.
#include <gtest/gtest.h>

#include <set>

#include "reelvol/names.h"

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
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AliasFor(c.base, c.n), c.alias) << c.base;
        EXPECT_TRUE(IsDosName(AliasFor(c.base, c.n))) << c.base;
    }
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
