// A clean door for each test (see doorenv.h), the test helpers, and the
// fixture class that resets the door before each test.
#pragma once
#include <gtest/gtest.h>

#include "doorenv.h"
#include "tests/support/tempdir.h"
#include "tests/support/text.h"

class DoorTest : public ::testing::Test {
   protected:
    void SetUp() override { ResetDoorForTest(); }
};
