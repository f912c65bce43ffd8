// REELCAT's copy of the catalogue line's columns against the one table the
// door's and reelvol's copies are held to.
#include <gtest/gtest.h>

#include "reelcat/columns.h"
#include "tests/support/catalogue_columns.h"

namespace {

TEST(CatalogueColumnsTable, ReelcatsCopy) {
    EXPECT_EQ(kKeyWidth, kCatalogueColumns.keyWidth);
    EXPECT_EQ(kNameColumns, kCatalogueColumns.nameColumns);
}

}  // namespace
