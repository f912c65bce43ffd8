// Robustness of the drop-file reader and writer: every prefix of each
// fixture, and fixtures with bytes changed at random, end in a clean read
// (then written back), a message or an error report; never a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "dropfile_util.h"
#include "lintel/call.h"
#include "lintel/errors.h"

namespace {

struct Subject {
    const char* file;  // the name on disk
    const char* path;  // the configured path
    std::string bytes;
};

size_t LinesOf(DropKind k) {
    switch (k) {
        case DropKind::CallInfo: return 36;
        case DropKind::DoorSys: return 52;
        case DropKind::ChainTxt: return 30;
        case DropKind::SfDoors: return 32;
        default: return 0;
    }
}

// Reads one variant; a clean read is formed into the text the writer would
// write (without the disk, to keep this fast), which must have the format's
// shape.  Returns how it ended: 0 clean, 1 ended.
int Attempt(const TempDir& dir, const Subject& s, const std::string& bytes) {
    ResetDoorForTest();
    dir.Write(s.file, bytes);
    ReadOutcome o = ReadAs(s.path);
    EXPECT_NE(o.returned, o.ended);
    if (o.ended) {
        EXPECT_EQ(Call.caller.DropFileKind, DropKind::None);
        return 1;
    }
    EXPECT_EQ(o.result, DropReadResult::Recognised);
    AsIfNoTimePassed();
    std::string text = DropFileText(Call.caller);
    if (Call.caller.DropFileKind == DropKind::Door32) {
        // The file as read, its line 9 the minutes left: a second read of
        // what is written gives the same record, so the write is stable.
        std::string again = text;
        dir.Write(s.file, again);
        int16_t minutes = Call.caller.MinutesLeft;
        ResetDoorForTest();
        EXPECT_TRUE(ReadAs(s.path).returned);
        AsIfNoTimePassed();
        EXPECT_EQ(Call.caller.MinutesLeft, minutes);
        EXPECT_EQ(DropFileText(Call.caller), again);
        return 0;
    }
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // The format's lines, then the lines past them as read.
    size_t lines = TextLines(text, LineEnds::CrLf).size() - Call.caller.ExtraLines.size();
    if (Call.caller.DropFileKind == DropKind::Dorinfo)
        EXPECT_TRUE(lines == 12 || lines == 13);
    else
        EXPECT_EQ(lines, LinesOf(Call.caller.DropFileKind));
    return 0;
}

std::vector<Subject> TextSubjects() {
    return {
        {"callinfo.bbs", "CALLINFO.BBS", Fixture("CALLINFO.BBS")},
        {"door.sys", "DOOR.SYS", Fixture("DOOR.SYS")},
        {"dorinfo3.def", "DORINFO3.DEF", Fixture("DORINFO3.DEF")},
        {"chain.txt", "CHAIN.TXT", Fixture("CHAIN.TXT")},
        {"sfdoors.dat", "SFDOORS.DAT", Fixture("SFDOORS.DAT")},
        {"door32.sys", "DOOR32.SYS", Sample("DOOR32.SYS-wwiv59-host-written")},
    };
}

TEST(DropFileFuzz, EveryPrefixOfEveryTextFixture) {
    TempDir dir{TempDir::Enter};
    for (const Subject& s : TextSubjects()) {
        int clean = 0;
        for (size_t n = 0; n <= s.bytes.size(); ++n) clean += 1 - Attempt(dir, s, s.bytes.substr(0, n));
        EXPECT_GE(clean, 1) << s.file << ": the whole file reads";
        std::filesystem::remove(dir.File("LINTEL.ERR"));
    }
}

TEST(DropFileFuzz, TextFixturesWithBytesChanged) {
    TempDir dir{TempDir::Enter};
    std::mt19937 rng(20241220);
    for (const Subject& s : TextSubjects()) {
        for (int round = 0; round < 150; ++round) {
            std::string b = s.bytes;
            int changes = 1 + static_cast<int>(rng() % 4);
            for (int i = 0; i < changes; ++i) b[rng() % b.size()] = static_cast<char>(rng() % 256);
            Attempt(dir, s, b);
        }
        std::filesystem::remove(dir.File("LINTEL.ERR"));
    }
}

TEST(DropFileFuzz, BinaryGarbageInEveryFormat) {
    TempDir dir{TempDir::Enter};
    std::mt19937 rng(7);
    for (const Subject& s : TextSubjects()) {
        for (int round = 0; round < 20; ++round) {
            std::string b(rng() % 600, '\0');
            for (char& c : b) c = static_cast<char>(rng() % 256);
            Attempt(dir, s, b);
        }
    }
}

// The PCBoard formats: every prefix of PCBOARD.SYS, USERS.SYS and
// PCBOARD.DAT, and records with bytes changed, with the companions in place.
TEST(DropFileFuzz, PcbFormats) {
    TempDir dir{TempDir::Enter};
    std::mt19937 rng(1994);
    struct Part {
        const char* file;
        std::string bytes;
    };
    const std::vector<Part> parts = {{"pcboard.sys", PcbSysBytes()},
                                     {"users.sys", UsersSysBytes()},
                                     {"pcboard.dat", PcbDatBytes("USERS")},
                                     {"users", UserFileBytes()}};
    for (const char* path : {"PCBOARD.SYS", "USERS.SYS"}) {
        int clean = 0;
        for (const Part& p : parts) {
            auto attempt = [&](const std::string& bytes) {
                ResetDoorForTest();
                WritePcbFiles(dir);
                dir.Write("users.sys", UsersSysBytes());
                dir.Write(p.file, bytes);
                ReadOutcome o = ReadAs(path);
                EXPECT_NE(o.returned, o.ended);
                if (o.returned && ++clean % 8 == 1)
                    WriteDropFile(Call.caller);  // some, as each write syncs the disk
            };
            size_t step = p.bytes.size() > 300 ? 29 : p.bytes.size() > 200 ? 3 : 1;
            for (size_t n = 0; n <= p.bytes.size(); n += step) attempt(p.bytes.substr(0, n));
            for (int round = 0; round < 25; ++round) {
                std::string b = p.bytes;
                for (int i = 0; i < 3; ++i) b[rng() % b.size()] = static_cast<char>(rng() % 256);
                attempt(b);
            }
        }
        std::filesystem::remove(dir.File("LINTEL.ERR"));
    }
}

TEST(DropFileFuzz, RealSamplesWithBytesChanged) {
    TempDir dir{TempDir::Enter};
    std::mt19937 rng(52);
    const Subject samples[] = {
        {"door.sys", "DOOR.SYS", Sample("DOOR.SYS-cycon-odyssey-52line")},
        {"door.sys", "DOOR.SYS", Sample("DOOR.SYS-space-ace-55line-nonconforming")},
        {"chain.txt", "CHAIN.TXT", Sample("CHAIN.TXT-wwiv-dominion-30line")},
        {"dorinfo1.def", "DORINFO1.DEF", Sample("DORINFO1.DEF-esterian-synthetic-nonconforming-lf")},
    };
    for (const Subject& s : samples) {
        for (int round = 0; round < 100; ++round) {
            std::string b = s.bytes;
            b[rng() % b.size()] = static_cast<char>(rng() % 256);
            Attempt(dir, s, b);
        }
    }
}

}  // namespace
