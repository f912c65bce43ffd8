// End-to-end tests of the sysop's guide to BBS hosts (docs/hosts.md): every
// drop-file sample a host's section names is one that host wrote, is kept
// among the fixtures, and is read by the built door (--check) as the format
// its name gives, or refused where the guide says it cannot work.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/proc.h"
#include "tests/support/tempdir.h"
#include "tests/support/text.h"

namespace {

struct GuideSample {
    std::string host;  // the section's heading
    std::string file;  // the sample's file name
};
void PrintTo(const GuideSample& s, std::ostream* os) { *os << s.file << " (" << s.host << ")"; }

// The file names in backquotes of each "## " section that name a drop-file
// sample (a drop-file name, a dash, the sample's description).
std::vector<GuideSample> SamplesNamedInGuide() {
    static const char* kFormats[] = {"DOOR.SYS-",     "DOOR32.SYS-",  "CHAIN.TXT-",   "DORINFO1.DEF-",
                                     "CALLINFO.BBS-", "SFDOORS.DAT-", "PCBOARD.SYS-", "USERS.SYS-"};
    std::vector<GuideSample> found;
    std::string guide = ReadFileBytes(std::string(SOURCE_DIR) + "/docs/hosts.md");
    std::string host;
    for (const std::string& line : TextLines(guide)) {
        if (line.rfind("## ", 0) == 0) host = line.substr(3);
        for (size_t open = line.find('`'); open != std::string::npos;) {
            size_t close = line.find('`', open + 1);
            if (close == std::string::npos) break;
            std::string word = line.substr(open + 1, close - open - 1);
            for (const char* f : kFormats)
                if (word.rfind(f, 0) == 0) found.push_back({host, word});
            open = line.find('`', close + 1);
        }
    }
    return found;
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The word a host's samples carry in their names: the first word of the
// section's heading.
std::string HostTag(const std::string& heading) { return Lower(heading.substr(0, heading.find(' '))); }

bool Has(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

TEST(HostsGuide, NamesSamplesOnlyInTheSectionOfTheHostThatWroteThem) {
    std::vector<GuideSample> samples = SamplesNamedInGuide();
    ASSERT_FALSE(samples.empty());
    for (const GuideSample& s : samples) {
        EXPECT_TRUE(Has(Lower(s.file), HostTag(s.host))) << s.file << " is named under " << s.host;
        EXPECT_FALSE(FixtureBytes("dropfiles/samples", s.file).empty())
            << s.file << " is not among the fixtures";
    }
}

// What --check gives for each format the guide names.  PCBOARD.SYS and
// USERS.SYS cannot be read without the PCBOARD.DAT no host here writes:
// no caller record.  DOOR32.SYS samples are read by that reader's own tests.
struct Expected {
    const char* format;
    const char* kind;  // nullptr: the door reads no caller record from it
};
const Expected kExpected[] = {
    {"DOOR.SYS", "DoorSys"},      {"CHAIN.TXT", "ChainTxt"},  {"DORINFO1.DEF", "Dorinfo"},
    {"CALLINFO.BBS", "CallInfo"}, {"SFDOORS.DAT", "SfDoors"}, {"PCBOARD.SYS", nullptr},
    {"USERS.SYS", nullptr},
};

std::string FormatOf(const GuideSample& s) { return s.file.substr(0, s.file.find('-')); }

const Expected* ExpectedFor(const GuideSample& s) {
    for (const Expected& e : kExpected)
        if (FormatOf(s) == e.format) return &e;
    return nullptr;
}

std::vector<GuideSample> SamplesOfTheTable() {
    std::vector<GuideSample> out;
    for (const GuideSample& s : SamplesNamedInGuide())
        if (ExpectedFor(s) != nullptr) out.push_back(s);
    return out;
}

class HostsGuideSample : public testing::TestWithParam<GuideSample> {};

TEST_P(HostsGuideSample, IsReadByTheDoorAsTheGuideSays) {
    const GuideSample& s = GetParam();
    const Expected* want = ExpectedFor(s);
    std::string format = FormatOf(s);

    TempDir dir;
    dir.Write(format, FixtureBytes("dropfiles/samples", s.file));
    dir.Write("REEL.CFG",
              JoinCrLf({format, "The Reel Board", "Jane", "Sysop", "Y", "Y", "N", "7", "N", "Y"}));
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    Spawn spawn;
    spawn.argv = {REELHOUS_BIN, "--check", "REEL.CFG"};
    spawn.cwd = dir.path;
    spawn.out = out[1];
    pid_t pid = Start(spawn);
    close(out[1]);
    ASSERT_GT(pid, 0);
    std::string listing = ReadFor(out[0], kPatienceMs);
    close(out[0]);
    int code = -1;
    ASSERT_TRUE(WaitEnd(pid, kPatienceMs, code));
    if (want->kind != nullptr) {
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(Has(listing, std::string("DropFileKind=") + want->kind + "\n")) << listing;
        EXPECT_FALSE(Has(listing, "UserName=\n")) << listing;
    } else {
        EXPECT_FALSE(Has(listing, "DropFileKind=")) << listing;
    }
}

INSTANTIATE_TEST_SUITE_P(Guide, HostsGuideSample, testing::ValuesIn(SamplesOfTheTable()),
                         [](const testing::TestParamInfo<GuideSample>& i) {
                             std::string name;
                             for (char c : i.param.file)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

}  // namespace
