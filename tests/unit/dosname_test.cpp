// The door's DOS name rule against the one table of names both programs
// that keep a copy of the rules are held to.
#include <gtest/gtest.h>

#include "door/dosname.h"
#include "tests/support/dos_names.h"

namespace {

TEST(DosNameTable, TheDoorsRule) {
    for (const DosNameCase& c : kDosNameCases) {
        EXPECT_EQ(PlainDosName(c.name, false), c.door) << c.name;
        EXPECT_EQ(PlainDosName(c.name, true), c.doorWildcards) << c.name << ", wildcards allowed";
    }
}

}  // namespace
