// A clean door for each test: empty caller record, headless screen, fake
// clock, fake line, fake keyboard, and process endings caught.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"

// Sets everything back; the fake clock starts at the given moment.  The
// fake line is open on COM1 (FakeLineOpenCount() is 1), the caller record
// empty (so LocalMode 0, LocalDisplayOn 0 until a test sets them).
void ResetDoorForTest(const ClockTime& start = ClockTime{1994, 12, 20, 14, 3, 7, 0});

// A fresh temporary directory that is the current directory for the test,
// removed with its contents afterwards.
struct TempDir {
    std::string path;
    std::string previous;
    TempDir();
    ~TempDir();
    std::string File(const std::string& name) const { return path + "/" + name; }
    void Write(const std::string& name, const std::string& bytes) const;
    std::string Read(const std::string& name) const;
};

// The lines of a text, CR LF or LF ended, without their ends.
std::vector<std::string> TextLines(const std::string& bytes);

class DoorTest : public ::testing::Test {
protected:
    void SetUp() override { ResetDoorForTest(); }
};
