// End-to-end tests of REELHOUS under the drop files real hosts wrote for a
// telnet caller (the shared samples): each text one on --stdio over a pty
// and on --socket over a socket pair, the door started in the BBS's own
// directory with --dir and --dropfile: the title and the menu, a request
// through to REELREQ.BAT, the drop file back with the lines the door does
// not form kept.  DOOR32.SYS handing over the caller's socket (and a serial
// device) with no line option; the other DOOR32.SYS samples under --check;
// two nodes on one configuration at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "doordir.h"
#include "tests/support/proc.h"
#include "tests/support/tempdir.h"
#include "tests/support/text.h"

namespace {

std::string SampleBytes(const std::string& name) {
    return ReadFileBytes(std::string(SOURCE_DIR) + "/tests/fixtures/dropfiles/samples/" + name);
}

// A REELREQ.BAT that appends its arguments as one line to args.txt, so
// doors on several nodes each leave theirs.
const char kAppender[] = "#!/bin/sh\nprintf '%s\\n' \"$*\" >> args.txt\n";

enum class Line { StdioPty, Socket, Door32Socket, Door32Serial };

// A BBS's tree: the door's directory door/ (its configuration, whose line
// 1 names no drop file, text files, listings, REELREQ.BAT) and the node
// directories where the host writes its drop files; the door is started in
// the tree's root, as WWIV and Mystic start doors.
struct Bbs {
    TempDir root;
    Bbs() {
        mkdir(root.File("door").c_str(), 0755);
        WriteDoorFiles(Settings{}, [this](const std::string& name, const std::string& bytes) {
            root.Write("door/" + name, bytes);
        });
        unlink(root.File("door/DOOR.SYS").c_str());  // only --dropfile names a drop file
        root.Write("door/REELREQ.BAT", kAppender);
        chmod(root.File("door/REELREQ.BAT").c_str(), 0755);
    }
    void Node(int n, const std::string& name, const std::string& bytes) const {
        mkdir(root.File("node" + std::to_string(n)).c_str(), 0755);
        root.Write("node" + std::to_string(n) + "/" + name, bytes);
    }
    std::string NodeFile(int n, const std::string& name) const {
        return root.Read("node" + std::to_string(n) + "/" + name);
    }
};

// One caller: the door on its line, the caller's end of it.
struct Call : CallerEnd {
    Pty pty;

    ~Call() {
        Kill();
        if (line >= 0 && line != pty.master) close(line);
    }

    // Starts the door in the BBS's root with the options, on the line.
    void Start(const Bbs& bbs, Line kind, std::vector<std::string> options) {
        Spawn s;
        s.argv = {REELHOUS_BIN, "--headless", "--dir", "door"};
        for (auto& o : options) s.argv.push_back(o);
        s.cwd = bbs.root.path;
        int sv[2] = {-1, -1};
        switch (kind) {
            case Line::StdioPty:
                ASSERT_TRUE(pty.Open(false));  // the host's pty, as it left it
                s.argv.push_back("--stdio");
                s.in = s.out = s.controllingTty = pty.slave;
                line = pty.master;
                break;
            case Line::Socket:
            case Line::Door32Socket:
                ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
                if (kind == Line::Socket) {
                    s.argv.push_back("--socket");
                    s.argv.push_back("3");
                }
                s.fd3 = sv[1];
                line = sv[0];
                break;
            case Line::Door32Serial:
                ASSERT_TRUE(pty.Open(true));
                s.fd3 = pty.slave;
                line = pty.master;
                break;
        }
        s.argv.push_back("REEL.CFG");
        pid = ::Start(s);
        ASSERT_GT(pid, 0);
        if (sv[1] >= 0) close(sv[1]);
        pty.CloseSlave();
    }
};

// ---------------------------------------------------------------- the host-written samples

struct HostCase {
    const char* sample;
    const char* name;       // as the host names it in its node directory
    std::vector<int> kept;  // lines that come back exactly as the host wrote them
    size_t lines;           // lines written back
    const char* userName;   // as log.inf records the caller
};

struct HostRun {
    HostCase host;
    Line line;
};
void PrintTo(const HostRun& r, std::ostream* os) { *os << r.host.sample; }

class HostSample : public testing::TestWithParam<HostRun> {};

TEST_P(HostSample, WholeCallOnTheCommandLinesLine) {
    const HostCase& c = GetParam().host;
    Bbs bbs;
    std::string original = SampleBytes(c.sample);
    bbs.Node(1, c.name, original);
    Call call;
    call.Start(bbs, GetParam().line, {"--dropfile", std::string("node1/") + c.name});
    ASSERT_NO_FATAL_FAILURE(call.ToMainMenu(true));
    EXPECT_TRUE(Has(call.seen, "\xc9\xcd\xcd\xcd")) << "the title's frame";
    EXPECT_TRUE(Has(call.seen, "Ver 4.2"));
    ASSERT_NO_FATAL_FAILURE(RequestAndConfirm(call, "3\r", {"game.zip\r"}));
    EXPECT_EQ(call.End(), 254) << call.Tail();

    std::string log = bbs.root.Read("door/log.inf");
    EXPECT_TRUE(Has(log, std::string(c.userName) + " Restored GAME.ZIP")) << log;
    EXPECT_EQ(TextLines(bbs.root.Read("door/args.txt")), std::vector<std::string>{"1 3 GAME.ZIP"});

    std::string back = bbs.NodeFile(1, c.name);
    std::vector<std::string> in = TextLines(original), out = TextLines(back);
    if (std::string(c.name).find("32") != std::string::npos) {
        // DOOR32.SYS: the host's bytes, line 9 (the minutes left) excepted.
        ASSERT_EQ(out.size(), in.size());
        for (size_t i = 0; i < in.size(); ++i)
            if (i != 8) {
                EXPECT_EQ(out[i], in[i]) << "line " << i + 1;
            }
        EXPECT_TRUE(out[8] == in[8] || out[8] == std::to_string(std::stoi(in[8]) - 1)) << out[8];
        EXPECT_EQ(Has(back, "\r"), Has(original, "\r")) << "its line ends stay";
        return;
    }
    EXPECT_TRUE(Has(back, "\r\n")) << "written back by the door";
    ASSERT_EQ(out.size(), c.lines) << back;
    for (int n : c.kept) {
        size_t i = static_cast<size_t>(n - 1);
        EXPECT_EQ(out.at(i), in.at(i)) << "line " << n;
    }
}

const HostCase kHostCases[] = {
    {"CHAIN.TXT-wwiv59-host-written",
     "chain.txt",
     {2, 3, 17, 18, 19, 22, 23, 30, 31, 32, 33, 34, 35, 36, 37},
     37,
     "Jane Sysop"},
    {"DOOR.SYS-wwiv59-host-written",
     "door.sys",
     {1, 2, 10, 13, 23, 33, 34, 35, 36, 45, 52},
     52,
     "Jane Sysop"},
    {"DORINFO1.DEF-wwiv59-host-written", "dorinfo1.def", {1, 2, 4, 5, 6, 7, 10}, 12, "JANE SYSOP"},
    {"CALLINFO.BBS-wwiv59-host-written",
     "callinfo.bbs",
     {1, 10, 11, 12, 18, 27, 28, 29, 30, 31},
     36,
     "Jane Sysop"},
    {"DOOR32.SYS-wwiv59-host-written", "door32.sys", {}, 11, "Jane Sysop"},
    {"DOOR.SYS-synchronet3.22a-host-written",
     "DOOR.SYS",
     {1, 2, 10, 14, 33, 34, 35, 36, 45},
     52,
     "Test Caller"},
    {"DOOR.SYS-synchronet3.22a-gap31-host-written",
     "DOOR.SYS",
     {1, 2, 10, 14, 31, 32, 33},
     52,
     "Test Caller"},
    {"DORINFO1.DEF-synchronet3.22a-host-written", "DORINFO1.DEF", {1, 2, 3, 4, 5, 7, 8}, 12, "TEST CALLER"},
    {"CHAIN.TXT-synchronet3.22a-host-written",
     "CHAIN.TXT",
     {2, 3, 17, 18, 19, 22, 23, 30},
     30,
     "TEST CALLER"},
    {"CALLINFO.BBS-synchronet3.22a-host-written",
     "CALLINFO.BBS",
     {1, 2, 10, 11, 18, 28, 29, 33, 34},
     36,
     "Test Caller"},
    {"SFDOORS.DAT-synchronet3.22a-host-written",
     "SFDOORS.DAT",
     {2, 3, 6, 9, 10, 17, 18, 19, 20, 31, 32},
     32,
     "Test Caller"},
    {"DOOR32.SYS-synchronet3.22a-host-written", "DOOR32.SYS", {}, 11, "John Q Caller"},
    {"DOOR.SYS-enigma0.5.0b-host-written",
     "DOOR.SYS",
     {1, 2, 10, 14, 33, 34, 35, 36, 45},
     52,
     "Jane Q Caller"},
    {"DOOR32.SYS-enigma0.5.0b-host-written", "door32.sys", {}, 11, "Jane Q Caller"},
    {"DORINFO1.DEF-enigma0.5.0b-host-written", "DORINFO1.DEF", {1, 2, 3, 4, 5, 7, 8, 13}, 13, "Jane Jane"},
    {"DOOR.SYS-magicka0.9-host-written", "door.sys", {1, 2, 10, 14, 35, 36}, 52, "Alice Tester"},
    {"DOOR32.SYS-magicka0.9-host-written", "door32.sys", {}, 11, "Alice Tester"},
    {"DORINFO1.DEF-magicka0.9-host-written", "dorinfo1.def", {1, 2, 4, 5, 7, 8, 13}, 13, "Alice Tester"},
    {"DOOR32.SYS-maximusng7694b33-host-written", "door32.sys", {}, 11, "Jane Tester"},
};

std::vector<HostRun> HostRuns() {
    std::vector<HostRun> runs;
    for (const HostCase& c : kHostCases)
        for (Line l : {Line::StdioPty, Line::Socket}) runs.push_back({c, l});
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostSample, testing::ValuesIn(HostRuns()),
                         [](const testing::TestParamInfo<HostRun>& i) {
                             std::string n = i.param.host.sample;
                             n = n.substr(0, n.find("-host-written"));
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n + (i.param.line == Line::StdioPty ? "_Stdio" : "_Socket");
                         });

// ---------------------------------------------------------------- DOOR32.SYS

// Comm type 2 with no line option: the caller is on the inherited socket
// (telnet), comm type 1 on the inherited serial device; a whole call.
TEST(Door32Line, InheritedSocketAndSerialDeviceCarryTheCall) {
    for (Line line : {Line::Door32Socket, Line::Door32Serial}) {
        Bbs bbs;
        std::string door32 = std::string(line == Line::Door32Socket ? "2" : "1") +
                             "\n3\n38400\nTest BBS 1.0\n7\nAnn Example\nannie\n50\n90\n1\n4";
        bbs.Node(4, "door32.sys", door32);
        Call call;
        call.Start(bbs, line, {"--dropfile", "node4/door32.sys"});
        ASSERT_NO_FATAL_FAILURE(call.ToMainMenu(true));
        if (line == Line::Door32Socket) {
            EXPECT_EQ(call.seen.rfind("\xff\xfb\x01\xff\xfb\x03", 0), 0u) << "the telnet offer comes first";
        }
        ASSERT_NO_FATAL_FAILURE(RequestAndConfirm(call, "3\r", {"game.zip\r"}));
        EXPECT_EQ(call.End(), 254);
        EXPECT_TRUE(Has(bbs.root.Read("door/log.inf"), "Ann Example Restored GAME.ZIP"));
        EXPECT_EQ(TextLines(bbs.root.Read("door/args.txt")), std::vector<std::string>{"1 3 GAME.ZIP"});
        std::string back = bbs.NodeFile(4, "door32.sys");
        // 90 minutes left, 89 when the clock's minute turned during the call.
        std::string turned = std::string(door32).replace(door32.find("\n90\n"), 4, "\n89\n");
        EXPECT_TRUE(back == door32 || back == turned) << back;
    }
}

// The DOOR32.SYS samples read with --check: what each gives, and the ones
// whose descriptor cannot be here refused (250) until a line option names
// the caller's line; the nonconforming DOOR.SYS samples: what the door
// reads from them and the warnings after the fields.
TEST(SamplesUnderCheck, WhatEachGivesOrWhyItIsRefused) {
    struct Case {
        const char* sample;
        const char* name;
        std::vector<std::string> options;
        int code;
        std::vector<const char*> listed;  // lines of the listing, or of the report on standard error
    } cases[] = {
        {"DOOR32.SYS-mystic107-ghostnet-app-lf",
         "door32.sys",
         {},
         0,
         {"UserName=James Coyle\n", "UserAlias=g00r00\n", "LocalMode=1\n", "SecurityLevel=255\n",
          "DropFileKind=Door32\n"}},
        {"DOOR32.SYS-talisman051-mg_advent-lf",
         "door32.sys",
         {},
         0,
         {"UserName=Robbie Whiting\n", "LocalMode=1\n"}},
        {"DOOR32.SYS-talisman200-test-mg_advent-lf",
         "door32.sys",
         {},
         250,
         {"DOOR32.SYS names descriptor 1234, which is not open here: run with --stdio or"}},
        {"DOOR32.SYS-talisman200-test-mg_advent-lf",
         "door32.sys",
         {"--stdio"},
         0,
         {"UserName=John Smith\n", "UserAlias=JohnS\n", "LocalMode=0\n", "ComPort=1\n"}},
        {"DOOR32.SYS-talisman037-ec2game-lf",
         "door32.sys",
         {},
         250,
         {"DOOR32.SYS names descriptor 8, which is not open here: run with --stdio or --soc"}},
        {"DOOR32.SYS-talisman037-ec2game-lf",
         "door32.sys",
         {"--stdio"},
         0,
         {"NodeNumber=0\n", "LocalMode=0\n", "BaudText="}},
        {"DOOR32.SYS-wwiv59-host-written",
         "door32.sys",
         {},
         0,
         {"LocalMode=1\n", "TimeLeftAtStart=15180\n",
          "Warning: DOOR32.SYS line 9 gives 15180 minutes left, more than a day: the host may have written "
          "seconds "
          "there\n"}},
        {"DOOR.SYS-space-ace-55line-nonconforming",
         "DOOR.SYS",
         {},
         0,
         {"UserName=BEAN ZILLA\n", "TimeLeftAtStart=452\n", "ExtraLines=3 lines\n",
          "Door32MinutesLength=0\nWarning: DOOR.SYS line 41 should hold a number but holds \"N\" (read as "
          "0)\n"
          "Warning: DOOR.SYS line 42 should hold a number but holds \"N\" (read as 0)\n"
          "Warning: DOOR.SYS line 47 should hold a number but holds \"N\" (read as 0)\n"}},
        {"DOOR.SYS-esterian-synthetic-nonconforming-lf",
         "door.sys",
         {},
         0,
         {"NodeNumber=0\n", "LastDateOn=100\n",
          "Warning: DOOR.SYS line 4 should hold a number but holds \"N\" (read as 0)\n"
          "Warning: DOOR.SYS line 17 is not a date: \"100\" (written back as read)\n"}},
        {"DOOR.SYS-roo-31line-lf", "DOOR.SYS", {}, 250, {"Input Past End  Aborting"}},
        {"DOOR.SYS-edandd-31line-commented", "DOOR.SYS", {}, 250, {"Input Past End  Aborting"}},
    };
    for (const Case& c : cases) {
        Bbs bbs;
        bbs.Node(1, c.name, SampleBytes(c.sample));
        std::string before = bbs.NodeFile(1, c.name);
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        std::string errFile = bbs.root.File("stderr.txt");
        int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        Spawn s;
        s.argv = {REELHOUS_BIN, "--check", "--dir", "door", "--dropfile", std::string("node1/") + c.name};
        for (auto& o : c.options) s.argv.push_back(o);
        s.argv.push_back("REEL.CFG");
        s.cwd = bbs.root.path;
        s.out = out[1];
        s.err = err;
        pid_t pid = Start(s);
        close(out[1]);
        close(err);
        std::string listing = ReadFor(out[0], kPatienceMs);  // to its end
        close(out[0]);
        int code = -1;
        ASSERT_TRUE(WaitEnd(pid, kPatienceMs, code)) << c.sample;
        EXPECT_EQ(code, c.code) << c.sample;
        std::string said = listing + ReadFileBytes(errFile);
        for (const char* l : c.listed) EXPECT_TRUE(Has(said, l)) << c.sample << ": " << l << "\n" << said;
        EXPECT_EQ(bbs.NodeFile(1, c.name), before) << "nothing written";
        struct stat st;
        EXPECT_NE(stat(bbs.root.File("door/LINTEL.ERR").c_str(), &st), 0) << c.sample;
    }
}

// ---------------------------------------------------------------- one configuration, several nodes

TEST(Nodes, TwoNodesOnOneConfigurationAtOnce) {
    Bbs bbs;
    bbs.Node(1, "door.sys", SampleBytes("DOOR.SYS-wwiv59-host-written"));
    bbs.Node(2, "DOOR.SYS", SampleBytes("DOOR.SYS-synchronet3.22a-host-written"));
    Call one, two;
    // Each caller answers its door's ANSI probe while the door waits for it;
    // then both doors wait at their menus at the same time.
    one.Start(bbs, Line::StdioPty, {"--dropfile", "node1/door.sys", "--node", "1"});
    ASSERT_NO_FATAL_FAILURE(one.ToMainMenu(true));
    two.Start(bbs, Line::Socket, {"--dropfile", "node2/DOOR.SYS", "--node", "2"});
    ASSERT_NO_FATAL_FAILURE(two.ToMainMenu(true));
    ASSERT_NO_FATAL_FAILURE(RequestAndConfirm(two, "3\r", {"game.zip\r"}));
    ASSERT_NO_FATAL_FAILURE(RequestAndConfirm(one, "3\r", {"game.zip\r"}));
    EXPECT_EQ(one.End(), 254);
    EXPECT_EQ(two.End(), 254);

    // One whole line per node, in whichever order the two doors wrote them.
    std::vector<std::string> log = TextLines(bbs.root.Read("door/log.inf"));
    ASSERT_EQ(log.size(), 2u);
    bool twoFirst = Has(log[0], "Test Caller Restored GAME.ZIP");
    EXPECT_TRUE(Has(log[twoFirst ? 0 : 1], "Test Caller Restored GAME.ZIP")) << log[0];
    EXPECT_TRUE(Has(log[twoFirst ? 1 : 0], "Jane Sysop Restored GAME.ZIP")) << log[1];
    EXPECT_EQ(TextLines(bbs.root.Read("door/args.txt")),
              (std::vector<std::string>{"1 3 GAME.ZIP", "1 3 GAME.ZIP"}));

    std::vector<std::string> back1 = TextLines(bbs.NodeFile(1, "door.sys"));
    std::vector<std::string> back2 = TextLines(bbs.NodeFile(2, "DOOR.SYS"));
    ASSERT_EQ(back1.size(), 52u);
    ASSERT_EQ(back2.size(), 52u);
    EXPECT_EQ(back1[9], "Jane Sysop");
    EXPECT_EQ(back1[3], "1");
    EXPECT_EQ(back2[9], "Test Caller");
    EXPECT_EQ(back2[3], "2");
    EXPECT_EQ(back1[16], "12-20-26");
    EXPECT_EQ(back2[16], "12-21-26");
}

}  // namespace
