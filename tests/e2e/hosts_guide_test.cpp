// End-to-end tests of the sysop's guide to BBS hosts (docs/hosts.md): every
// drop-file sample a host's section names is one that host wrote, is kept
// among the fixtures, and is read by the built door (--check) as the format
// its name gives, or refused where the guide says it cannot work; every
// host-written sample is named; each host's door entry, as the guide
// writes it, is one the door takes (run with --check added, the host's
// specifiers filled in); the check wrapper writes what --check said and
// then runs the door; each section names the program where both installs
// put it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <ostream>
#include <string>
#include <utility>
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

std::string Guide() { return ReadFileBytes(std::string(SOURCE_DIR) + "/docs/hosts.md"); }

// The file names in backquotes of each "## " section that name a drop-file
// sample (a drop-file name, a dash, the sample's description).
std::vector<GuideSample> SamplesNamedInGuide() {
    static const char* kFormats[] = {"DOOR.SYS-",     "DOOR32.SYS-",  "CHAIN.TXT-",   "DORINFO1.DEF-",
                                     "CALLINFO.BBS-", "SFDOORS.DAT-", "PCBOARD.SYS-", "USERS.SYS-"};
    std::vector<GuideSample> found;
    std::string guide = Guide();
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

// The word a host's samples carry in their names: the letters and digits
// that open the section's heading ("enigma" for "ENiGMA½").
std::string HostTag(const std::string& heading) {
    size_t end = 0;
    while (end < heading.size() && std::isalnum(static_cast<unsigned char>(heading[end]))) ++end;
    return Lower(heading.substr(0, end));
}

// The text of each host's "## " section, by its heading (the guide's other
// sections are not hosts').
std::vector<std::pair<std::string, std::string>> HostSections() {
    static const char* kHosts[] = {"synchronet", "wwiv",    "mystic",   "enigma",
                                   "talisman",   "magicka", "maximusng"};
    std::vector<std::pair<std::string, std::string>> sections;
    bool inHost = false;
    for (const std::string& line : TextLines(Guide())) {
        if (line.rfind("## ", 0) == 0) {
            inHost = false;
            for (const char* h : kHosts) inHost = inHost || HostTag(line.substr(3)) == h;
            if (inHost) sections.push_back({line.substr(3), ""});
        } else if (inHost) {
            sections.back().second += line + "\n";
        }
    }
    return sections;
}

TEST(HostsGuide, NamesSamplesOnlyInTheSectionOfTheHostThatWroteThem) {
    std::vector<GuideSample> samples = SamplesNamedInGuide();
    ASSERT_FALSE(samples.empty());
    for (const GuideSample& s : samples) {
        EXPECT_TRUE(Has(Lower(s.file), HostTag(s.host))) << s.file << " is named under " << s.host;
        EXPECT_FALSE(FixtureBytes("dropfiles/samples", s.file).empty())
            << s.file << " is not among the fixtures";
    }
}

// Every sample a host wrote for the project is named in the guide, so each
// is read by the tests below.
TEST(HostsGuide, NamesEveryHostWrittenSample) {
    std::vector<GuideSample> named = SamplesNamedInGuide();
    std::string dir = std::string(SOURCE_DIR) + "/tests/fixtures/dropfiles/samples";
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    int seen = 0;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.find("host-written") == std::string::npos) continue;
        ++seen;
        bool found = false;
        for (const GuideSample& s : named) found = found || s.file == name;
        EXPECT_TRUE(found) << name << " is named in no host's section";
    }
    closedir(d);
    EXPECT_GT(seen, 0);
}

// Each host's section names the program where the Debian package puts it
// and where `cmake --install` does.
TEST(HostsGuide, EverySectionNamesTheProgramOfBothInstalls) {
    std::vector<std::pair<std::string, std::string>> sections = HostSections();
    ASSERT_EQ(sections.size(), 7u);
    for (const auto& [host, text] : sections) {
        EXPECT_TRUE(Has(text, "/usr/bin/reelhous")) << host;
        EXPECT_TRUE(Has(text, "`/usr/local/bin/reelhous`")) << host;
    }
}

// What --check gives for each format the guide names, the caller's line
// named as every entry names it.  PCBOARD.SYS and USERS.SYS cannot be read
// without the PCBOARD.DAT no host here writes: no caller record.  The short
// forms (a 29-line CHAIN.TXT, a 31-line DOOR.SYS) are refused.
struct Expected {
    const char* format;
    const char* kind;  // nullptr: the door reads no caller record from it
};
const Expected kExpected[] = {
    {"DOOR.SYS", "DoorSys"},      {"CHAIN.TXT", "ChainTxt"},  {"DORINFO1.DEF", "Dorinfo"},
    {"CALLINFO.BBS", "CallInfo"}, {"SFDOORS.DAT", "SfDoors"}, {"DOOR32.SYS", "Door32"},
    {"PCBOARD.SYS", nullptr},     {"USERS.SYS", nullptr},
};

bool IsShortForm(const GuideSample& s) { return Has(s.file, "-29line") || Has(s.file, "-31line"); }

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
    spawn.argv = {REELHOUS_BIN, "--check", "--stdio", "REEL.CFG"};
    spawn.cwd = dir.path;
    spawn.out = out[1];
    pid_t pid = Start(spawn);
    close(out[1]);
    ASSERT_GT(pid, 0);
    std::string listing = ReadFor(out[0], kPatienceMs);
    close(out[0]);
    int code = -1;
    ASSERT_TRUE(WaitEnd(pid, kPatienceMs, code));
    if (IsShortForm(s)) {
        EXPECT_EQ(code, 250) << listing;
        EXPECT_FALSE(Has(listing, "DropFileKind=")) << listing;
    } else if (want->kind != nullptr) {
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

// ---------------------------------------------------------------- the entries as written

// A BBS's tree for one entry: the door's directory door/ (REEL.CFG, whose
// line 1 names no drop file) and the node directory node1/ holding the
// sample under the name the host gives it.
struct Tree {
    TempDir root;
    Tree(const std::string& sample, const std::string& name) {
        mkdir(root.File("door").c_str(), 0755);
        mkdir(root.File("node1").c_str(), 0755);
        root.Write("door/REEL.CFG",
                   JoinCrLf({"NONE.SYS", "The Reel Board", "Jane", "Sysop", "Y", "Y", "N", "7", "N", "Y"}));
        root.Write("node1/" + name, FixtureBytes("dropfiles/samples", sample));
    }
    // The guide's paths made this tree's: the program, the door's directory,
    // the host's own directory.
    std::string Local(std::string text, const std::string& program) const {
        auto swap = [&](const std::string& from, const std::string& to) {
            for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
                text.replace(at, from.size(), to);
        };
        swap("/usr/bin/reelhous", program);
        swap("/srv/reelhouse", root.File("door"));
        swap("/home/bbs/magicka", root.path);
        swap("/talisman", root.path);
        return text;
    }
};

// Runs argv in dir with the caller's line: a socket pair's end as
// descriptor 3 when `socket`, else nothing on standard input.
Ran RunIn(const std::string& dir, const std::vector<std::string>& argv, bool socket) {
    Ran r;
    int out[2], err[2], sv[2] = {-1, -1};
    if (pipe(out) != 0 || pipe(err) != 0) return r;
    if (socket && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return r;
    Spawn spawn;
    spawn.argv = argv;
    spawn.cwd = dir;
    spawn.out = out[1];
    spawn.err = err[1];
    spawn.fd3 = sv[1];
    pid_t pid = Start(spawn);
    close(out[1]);
    close(err[1]);
    if (sv[1] >= 0) close(sv[1]);
    r.out = ReadFor(out[0], kPatienceMs);
    r.err = ReadFor(err[0], 100);
    close(out[0]);
    close(err[0]);
    if (pid <= 0 || !WaitEnd(pid, kPatienceMs, r.code)) r.code = -1;
    if (sv[0] >= 0) close(sv[0]);
    return r;
}

// A host's entry as the guide writes it, the host's specifiers as it fills
// them in (@NODE@: the node directory), the sample it would have written.
struct Entry {
    const char* host;
    const char* written;  // program and arguments; or hjson's quoted args
    std::vector<std::pair<std::string, std::string>> specifiers;
    const char* sample;
    const char* name;  // as the host names the drop file
    bool socket;       // the caller's line is descriptor 3
    const char* kind;
    bool quiet;  // nothing on standard error
};
void PrintTo(const Entry& e, std::ostream* os) { *os << e.host; }

// The command the entry runs: blank-separated words, or (hjson) the quoted
// strings after the program.
std::vector<std::string> Words(const std::string& text, const std::string& program) {
    std::vector<std::string> words;
    if (text.find('"') != std::string::npos) {
        words.push_back(program);
        for (size_t open = text.find('"'); open != std::string::npos; open = text.find('"', open + 1)) {
            size_t close = text.find('"', open + 1);
            words.push_back(text.substr(open + 1, close - open - 1));
            open = close;
        }
        return words;
    }
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

class HostsGuideEntry : public testing::TestWithParam<Entry> {};

TEST_P(HostsGuideEntry, IsOneTheDoorTakes) {
    const Entry& e = GetParam();
    ASSERT_TRUE(Has(Guide(), e.written)) << "the guide's " << e.host << " entry is no longer " << e.written;
    Tree tree(e.sample, e.name);
    std::string command = tree.Local(e.written, REELHOUS_BIN);
    for (const auto& [mark, value] : e.specifiers) {
        std::string v = value;
        if (size_t node = v.find("@NODE@"); node != std::string::npos)
            v.replace(node, 6, tree.root.File("node1"));
        for (size_t at = command.find(mark); at != std::string::npos; at = command.find(mark, at + v.size()))
            command.replace(at, mark.size(), v);
    }
    std::vector<std::string> argv = Words(command, REELHOUS_BIN);
    argv.insert(argv.begin() + 1, "--check");
    // Synchronet starts the door in its start-up directory; the others in
    // their own root, which the entry's --dir leaves.
    std::string cwd = std::string(e.host) == "Synchronet" ? tree.root.File("door") : tree.root.path;
    Ran r = RunIn(cwd, argv, e.socket);
    EXPECT_EQ(r.code, 0) << command << "\n" << r.out << r.err;
    EXPECT_TRUE(Has(r.out, std::string("DropFileKind=") + e.kind + "\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "NodeNumber=1\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "LocalMode=0\n")) << r.out;
    if (e.quiet) {
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(tree.root.Read(std::string("node1/") + e.name), FixtureBytes("dropfiles/samples", e.sample));
}

INSTANTIATE_TEST_SUITE_P(
    Guide, HostsGuideEntry,
    testing::Values(
        Entry{"Synchronet",
              "/usr/bin/reelhous --stdio --quiet --node %# --dropfile %f REEL.CFG",
              {{"%#", "1"}, {"%f", "@NODE@/DOOR.SYS"}},
              "DOOR.SYS-synchronet3.22a-host-written",
              "DOOR.SYS",
              false,
              "DoorSys",
              true},
        Entry{"Synchronet",
              "/usr/bin/reelhous --socket %H --raw --headless --node %# --dropfile %f REEL.CFG",
              {{"%H", "3"}, {"%#", "1"}, {"%f", "@NODE@/DOOR.SYS"}},
              "DOOR.SYS-synchronet3.22a-host-written",
              "DOOR.SYS",
              true,
              "DoorSys",
              false},
        Entry{"WWIV",
              "/usr/bin/reelhous --stdio --node %N --dropfile %C --dir /srv/reelhouse REEL.CFG",
              {{"%N", "1"}, {"%C", "@NODE@/chain.txt"}},
              "CHAIN.TXT-wwiv59-host-written",
              "chain.txt",
              false,
              "ChainTxt",
              false},
        Entry{"Mystic",
              "/usr/bin/reelhous --stdio --node %3 --dropfile %PDOOR.SYS --dir /srv/reelhouse REEL.CFG",
              {{"%3", "1"}, {"%P", "@NODE@/"}},
              "DOOR.SYS-mystic-demoscene-52line-lf",
              "DOOR.SYS",
              false,
              "DoorSys",
              false},
        Entry{
            "ENiGMA",
            R"(args: [ "--stdio", "--node", "{node}", "--dropfile", "{dropFilePath}", "--dir", "/srv/reelhouse", "REEL.CFG" ])",
            {{"{node}", "1"}, {"{dropFilePath}", "@NODE@/DOOR.SYS"}},
            "DOOR.SYS-enigma0.5.0b-host-written",
            "DOOR.SYS",
            false,
            "DoorSys",
            false},
        Entry{"MaximusNG",
              "/usr/bin/reelhous --socket %P --headless --node %k --dropfile %#/door32.sys --dir "
              "/srv/reelhouse "
              "REEL.CFG",
              {{"%P", "3"}, {"%k", "1"}, {"%#", "@NODE@"}},
              "DOOR32.SYS-maximusng7694b33-host-written",
              "door32.sys",
              true,
              "Door32",
              false}),
    [](const testing::TestParamInfo<Entry>& i) {
        return std::string(i.param.host) + std::to_string(i.index);
    });

// The guide's sh scripts (the hosts that pass the node as $1), run as the
// host runs them with --check added to the program.
TEST(HostsGuideScript, TalismanAndMagickaScriptsRunTheDoorOnTheirNodesFile) {
    struct Case {
        const char* marker;  // the script's comment line
        const char* dropDir;
        const char* sample;
        std::vector<std::string> args;
    } cases[] = {
        {"# Talisman passes the node number as $1.", "temp/1", "DOOR32.SYS-talisman051-mg_advent-lf", {"1"}},
        {"# Magicka passes the node number and the socket: $1 $2.",
         "node1",
         "DOOR32.SYS-magicka0.9-host-written",
         {"1", "4"}},
    };
    std::string guide = Guide();
    for (const Case& c : cases) {
        size_t mark = guide.find(c.marker);
        ASSERT_NE(mark, std::string::npos) << c.marker;
        size_t begin = guide.rfind("#!/bin/sh", mark), end = guide.find("```", mark);
        std::string script = guide.substr(begin, end - begin);
        Tree tree(c.sample, "unused");
        mkdir(tree.root.File("temp").c_str(), 0755);
        mkdir(tree.root.File(c.dropDir).c_str(), 0755);
        tree.root.Write(std::string(c.dropDir) + "/door32.sys", FixtureBytes("dropfiles/samples", c.sample));
        tree.root.Write("run.sh", tree.Local(script, std::string(REELHOUS_BIN) + " --check"));
        std::vector<std::string> argv = {"/bin/sh", tree.root.File("run.sh")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Ran r = RunIn(tree.root.path, argv, false);
        EXPECT_EQ(r.code, 0) << script << r.out << r.err;
        EXPECT_TRUE(Has(r.out, "DropFileKind=Door32\n")) << r.out;
        EXPECT_TRUE(Has(r.out, "NodeNumber=1\n")) << r.out;
        EXPECT_TRUE(Has(r.out, "LocalMode=0\n")) << r.out;
    }
}

// The check wrapper: what --check said is in the door's directory under
// the wrapper's process id, then the door itself runs the call (here a
// caller on a pty who hangs up at the ANSI probe).
TEST(HostsGuideScript, CheckWrapperKeepsWhatCheckSaidAndRunsTheDoor) {
    std::string guide = Guide();
    size_t mark = guide.find("--check \"$@\"");
    ASSERT_NE(mark, std::string::npos);
    size_t begin = guide.rfind("#!/bin/sh", mark), end = guide.find("```", mark);
    std::string script;
    for (const std::string& line : TextLines(guide.substr(begin, end - begin)))
        script +=
            line.substr(std::min(line.size(), line.find_first_not_of(' '))) + "\n";  // indented in a list
    Tree tree("DOOR.SYS-enigma0.5.0b-host-written", "DOOR.SYS");
    tree.root.Write("door/check.sh", tree.Local(script, REELHOUS_BIN));

    Pty pty;
    ASSERT_TRUE(pty.Open(false));
    Spawn spawn;
    spawn.argv = {"/bin/sh",
                  tree.root.File("door/check.sh"),
                  "--stdio",
                  "--node",
                  "1",
                  "--dropfile",
                  tree.root.File("node1/DOOR.SYS"),
                  "--dir",
                  tree.root.File("door"),
                  "REEL.CFG"};
    spawn.cwd = tree.root.path;
    spawn.in = spawn.out = spawn.controllingTty = pty.slave;
    pid_t pid = Start(spawn);
    ASSERT_GT(pid, 0);
    pty.CloseSlave();
    std::string seen;
    EXPECT_TRUE(ReadUntil(
        pty.master, seen, [](const std::string& b) { return Has(b, "\x1b[6n"); }, kPatienceMs))
        << "the door itself runs after the check: " << seen;
    pty.CloseMaster();
    int code = -1;
    ASSERT_TRUE(WaitEnd(pid, kPatienceMs, code));
    std::string said = tree.root.Read("door/check." + std::to_string(pid) + ".txt");
    EXPECT_TRUE(Has(said, "DropFileKind=DoorSys\n")) << said;
    EXPECT_TRUE(Has(said, "UserName=Jane Q Caller\n")) << said;
    EXPECT_FALSE(Has(seen, "DropFileKind")) << "nothing of the check reaches the caller";
}

}  // namespace
