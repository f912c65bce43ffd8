// The errno mappings of the two programs: the door's (os/) and
// REELCAT's own.  They share no code, so one table of cases holds both to
// the same numbers and texts.
#include <gtest/gtest.h>

#include <cerrno>

#include "lintel/errors.h"
#include "os/files.h"
#include "reelcat/errors.h"

namespace {

struct ErrnoCase {
    int err;
    const char* name;
    int16_t number;  // the run-time error number both programs report
};

// File-system failures, which both programs meet.
const ErrnoCase kFileCases[] = {
    {ENOENT, "ENOENT", 53},   {ENOTDIR, "ENOTDIR", 76}, {ELOOP, "ELOOP", 76},
    {EACCES, "EACCES", 70},   {EPERM, "EPERM", 70},     {EROFS, "EROFS", 70},
    {ETXTBSY, "ETXTBSY", 70}, {ENOSPC, "ENOSPC", 61},   {EDQUOT, "EDQUOT", 61},
    {EFBIG, "EFBIG", 61},     {EISDIR, "EISDIR", 75},   {EIO, "EIO", 57},
    {EMFILE, "EMFILE", 67},   {ENFILE, "ENFILE", 67},   {ENAMETOOLONG, "ENAMETOOLONG", 64},
    {EINVAL, "EINVAL", 64},   {EPIPE, "EPIPE", 57},     {EOVERFLOW, "EOVERFLOW", 57},
};

TEST(ErrnoMapping, DoorAndReelcatAgreeOnFileFailures) {
    for (const ErrnoCase& c : kFileCases) {
        EXPECT_EQ(ErrorNumber(ErrnoToError(c.err)), c.number) << "door, " << c.name;
        EXPECT_EQ(ErrorFromErrno(c.err, false), c.number) << "reelcat, " << c.name;
        EXPECT_STREQ(ErrorText(c.number), ErrorTexts(c.number)) << "reelcat's text, " << c.name;
    }
}

// The door alone opens serial devices and starts programs; REELCAT reports
// these as device I/O, the door by what went wrong.
TEST(ErrnoMapping, DoorOnlyDeviceAndMemoryFailures) {
    const ErrnoCase cases[] = {
        {ENXIO, "ENXIO", 68}, {ENODEV, "ENODEV", 68}, {EBUSY, "EBUSY", 68}, {ENOMEM, "ENOMEM", 7}};
    for (const ErrnoCase& c : cases) EXPECT_EQ(ErrorNumber(ErrnoToError(c.err)), c.number) << c.name;
}

// The run-time error texts: the door keeps the whole BASIC table, REELCAT
// its own copy of the few it can meet.  One table of cases holds both.
struct TextCase {
    int16_t number;
    const char* text;
    bool reelcat;  // REELCAT keeps this one too
};
const TextCase kTextCases[] = {
    {53, "File not found", true},    {57, "Device I/O Error", true},       {61, "Disk full", true},
    {62, "Input Past End", true},    {64, "Bad file name", true},          {67, "Too many files", true},
    {70, "Permission denied", true}, {75, "Path/File access error", true}, {76, "Path not found", true},
    {7, "Out of Memory", false},     {13, "Type mismatch", false},         {68, "Device unavailable", false},
    {0, "Undefined error", true},    {1000, "Undefined error", true},
};

TEST(ErrorTexts, BothProgramsWordEachErrorAlike) {
    for (const TextCase& c : kTextCases) {
        EXPECT_STREQ(ErrorTexts(c.number), c.text) << "door, " << c.number;
        if (c.reelcat) {
            EXPECT_STREQ(ErrorText(c.number), c.text) << "reelcat, " << c.number;
        }
    }
}

}  // namespace
