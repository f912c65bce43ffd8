// The edges a sysop meets first, on the built door: command lines it does
// not understand, configuration and drop files that are no files a BBS
// wrote, --check's plain lines, --quiet, --raw and --telnet on every line,
// a drop file written back where its directory is not the door's to write,
// or gone, and a request that found no REELREQ.BAT.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/doordir.h"
#include "tests/support/proc.h"
#include "tests/support/tempdir.h"
#include "tests/support/text.h"

namespace {

// One run of the door in dir to its end: exit code, standard output and
// standard error.
struct RunSpec {
    std::vector<std::string> args;  // after the program's path
    int in = -1, fd3 = -1;
};

pid_t StartIn(const TempDir& dir, const RunSpec& r) {
    Spawn s;
    s.argv = {REELHOUS_BIN};
    s.argv.insert(s.argv.end(), r.args.begin(), r.args.end());
    s.cwd = dir.path;
    s.in = r.in;
    s.fd3 = r.fd3;
    s.out = open(dir.File("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    s.err = open(dir.File("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_t pid = Start(s);
    close(s.out);
    close(s.err);
    return pid;
}

Ran Collect(const TempDir& dir, pid_t pid) {
    Ran ran;
    if (pid <= 0 || !WaitEnd(pid, kPatienceMs, ran.code)) {
        if (pid > 0) KillChild(pid);
        return ran;
    }
    ran.out = dir.Read("stdout.txt");
    ran.err = dir.Read("stderr.txt");
    return ran;
}

Ran RunIn(const TempDir& dir, const RunSpec& r) { return Collect(dir, StartIn(dir, r)); }

std::string Config(const std::string& line1) {
    return JoinCrLf({line1, "The Reel Board", "Jane", "Sysop", "Y", "Y", "N", "7", "N", "Y"});
}

// ---------------------------------------------------------------- the command line

// An argument that starts with "-" and is no option is a usage error: one
// line naming it and the usage, exit 1, nothing read or written.
TEST(CommandLine, AnUnknownOptionIsAUsageErrorAtOnce) {
    for (const char* bad : {"-h", "-x", "--bogus"}) {
        TempDir dir;
        dir.Write("REEL.CFG", Config("DOOR.SYS"));
        Ran ran = RunIn(dir, {{bad, "REEL.CFG"}});
        EXPECT_EQ(ran.code, 1) << bad;
        EXPECT_EQ(ran.err.rfind(std::string("reelhous: unknown option ") + bad + "\nUsage: reelhous", 0), 0u)
            << bad << ": " << ran.err;
        EXPECT_EQ(ran.out, "") << bad;
        EXPECT_FALSE(Exists(dir.File("LINTEL.ERR"))) << bad;
    }
}

// A configuration file that is not there: the standard-error line names it;
// the local screen and LINTEL.ERR keep their form.
TEST(CommandLine, AMissingConfigurationIsNamed) {
    TempDir dir;
    Ran ran = RunIn(dir, {{"--headless", "NOPE.CFG"}});
    EXPECT_EQ(ran.code, 0);
    EXPECT_EQ(ran.err.rfind("reelhous: NOPE.CFG: File not found (error 53 in line 10)\n", 0), 0u) << ran.err;
    EXPECT_EQ(dir.Read("LINTEL.ERR").rfind("Lintel: ERROR #  53  in Line 10  ON ", 0), 0u);
}

// --check never draws the big letters and never waits: plain lines, then
// its exit code.  A tail's "/" after a directory is part of the path.
TEST(CommandLine, CheckOnABadConfigurationPrintsPlainLines) {
    struct Case {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"--check"}, "No Configuration file has been specified!"},
        {{"--check", "NOPE.CFG"}, "reelhous: NOPE.CFG: File not found (error 53 in line 10)"},
        {{"--check", "./C"}, "reelhous: ./C: File not found (error 53 in line 10)"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Ran ran = RunIn(dir, {c.args});
        EXPECT_EQ(ran.code, 250) << c.said;
        EXPECT_TRUE(Has(ran.err, c.said)) << ran.err;
        EXPECT_FALSE(Has(ran.err, "\xe2\x96\x88")) << "no big letters: " << ran.err;
        EXPECT_FALSE(Exists(dir.File("LINTEL.ERR")));
    }
}

// --quiet: nothing on standard error, whatever fails; LINTEL.ERR as ever.
TEST(CommandLine, QuietWritesNothingOnStandardError) {
    TempDir dir;
    dir.Write("REEL.CFG", Config("EXITINFO.BBS"));
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--quiet", "--headless", "NOPE.CFG"},
             {"--quiet", "--headless", "REEL.CFG"},
             {"--quiet", "-h"},
             {"--quiet", "--check", "NOPE.CFG"},
         }) {
        Ran ran = RunIn(dir, {args});
        EXPECT_NE(ran.code, -1) << args.back();
        EXPECT_EQ(ran.err, "") << args.back();
    }
    EXPECT_TRUE(Has(dir.Read("LINTEL.ERR"), "Lintel: ERROR #  53  in Line 10 "));
}

// ---------------------------------------------------------------- files that are no files

struct Planted {
    const char* name;
    void (*plant)(const std::string& path);
    const char* what;  // the reason's words after the name
};

const Planted kPlanted[] = {
    {"Fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
     " is a FIFO, not a regular file"},
    {"DevZero", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); },
     " is a character device, not a regular file"},
    {"Directory", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); },
     " is a directory, not a regular file"},
    {"TwoMiB",
     [](const std::string& p) {
         FILE* f = std::fopen(p.c_str(), "wb");
         ASSERT_NE(f, nullptr);
         std::string bytes(2 << 20, 'x');
         ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
         std::fclose(f);
     },
     " is 2097152 bytes, larger than the 1 MiB the door reads"},
};

// A FIFO, /dev/zero, a directory or a 2 MiB file as REEL.CFG or as the drop
// file ends the door (never waiting on it), the error naming the file and
// what it is; --check ends with 250 and its plain lines.
TEST(PlantedFiles, AsConfigurationOrDropFileEndTheDoorNamed) {
    struct Run {
        std::unique_ptr<TempDir> dir;
        pid_t pid;
        std::string label, said;
        bool check;
    };
    std::vector<Run> runs;
    for (const Planted& p : kPlanted)
        for (bool asConfig : {true, false})
            for (bool check : {true, false}) {
                Run r{std::make_unique<TempDir>(), -1, "", "", check};
                TempDir& dir = *r.dir;
                std::string file = asConfig ? "REEL.CFG" : "DOOR.SYS";
                if (!asConfig) dir.Write("REEL.CFG", Config("DOOR.SYS"));
                p.plant(dir.File(file));
                r.label = std::string(p.name) + (asConfig ? " as REEL.CFG" : " as DOOR.SYS") +
                          (check ? " under --check" : "");
                r.said = file + p.what;
                std::vector<std::string> args = {check ? "--check" : "--headless", "REEL.CFG"};
                r.pid = StartIn(dir, {args});
                runs.push_back(std::move(r));
            }
    for (Run& r : runs) {
        Ran ran = Collect(*r.dir, r.pid);
        ASSERT_NE(ran.code, -1) << r.label << ": did not end";
        EXPECT_EQ(ran.code, r.check ? 250 : 0) << r.label;
        EXPECT_TRUE(Has(ran.err, r.said)) << r.label << ": " << ran.err;
        EXPECT_EQ(ran.out, "") << r.label;
        EXPECT_EQ(Exists(r.dir->File("LINTEL.ERR")), !r.check) << r.label;
    }
}

// A hang-up signal while start-up waits (here: the error screen of a
// configuration that is not there, painted on the sysop's terminal) ends
// the door at once, as everywhere else.
TEST(PlantedFiles, SigtermEndsADoorWaitingInStartUp) {
    for (int sig : {SIGTERM, SIGHUP}) {
        TempDir dir;
        Pty console;
        ASSERT_TRUE(console.Open(false));
        pid_t pid = StartIn(dir, {{"--console", console.slaveName, "NOPE.CFG"}});
        ASSERT_GT(pid, 0);
        std::string seen;
        // The big letters are painted: the door waits in the banner.
        ASSERT_TRUE(ReadUntil(
            console.master, seen, [](const std::string& b) { return Has(b, "\xe2\x96\x88"); }, kPatienceMs));
        int64_t at = NowMs();
        kill(pid, sig);
        int code = -1;
        ASSERT_TRUE(WaitEnd(pid, kHangUpEndMs, code)) << sig;
        std::printf("[ measured ] signal %d: door ended %lld ms after it\n", sig,
                    static_cast<long long>(NowMs() - at));
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(Has(dir.Read("stderr.txt"), "NOPE.CFG: File not found"));
    }
}

// ---------------------------------------------------------------- the line

// What the door sends before its ANSI probe: the telnet offer exactly when
// the line speaks telnet (--socket unless --raw; --stdio only with
// --telnet).
TEST(LineOptions, TelnetOrRawOnEveryLine) {
    struct Case {
        std::vector<std::string> options;
        bool stdio, telnet;
    } cases[] = {
        {{"--socket", "3"}, false, true},    {{"--socket", "3", "--raw"}, false, false},
        {{"--stdio"}, true, false},          {{"--stdio", "--telnet"}, true, true},
        {{"--stdio", "--raw"}, true, false},
    };
    for (const Case& c : cases) {
        AppDoor door;
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        Spawn s;
        s.argv = {REELHOUS_BIN, "--headless"};
        s.argv.insert(s.argv.end(), c.options.begin(), c.options.end());
        s.argv.push_back("REEL.CFG");
        s.cwd = door.dir.path;
        if (c.stdio)
            s.in = s.out = sv[1];
        else
            s.fd3 = sv[1];
        door.pid = Start(s);
        close(sv[1]);
        door.line = sv[0];
        ASSERT_TRUE(door.Until("\x1b[6n")) << c.options.back();
        std::string before = door.seen.substr(0, door.seen.find("\x1b[6n"));
        EXPECT_EQ(Has(before, "\xff\xfb\x01"), c.telnet)
            << c.options.back() << ": " << testing::PrintToString(before);
        if (!c.telnet) {
            EXPECT_EQ(before.find('\xff'), std::string::npos) << c.options.back();
        }
        door.Send("\x1b[24;80R");
        door.At("Enter your selection ", "4");
        EXPECT_EQ(door.End(), 255) << c.options.back();  // Quit back to the BBS
        close(sv[0]);
    }
}

// DOOR32.SYS naming a socket that is open while standard input is a
// terminal, and no line option: the host may run doors on a pty (Magicka),
// and --check says to add --stdio.
TEST(LineOptions, CheckWarnsOfADoor32SocketBesideAPty) {
    TempDir dir;
    dir.Write("REEL.CFG", Config("DOOR32.SYS"));
    dir.Write("DOOR32.SYS",
              JoinCrLf({"2", "3", "38400", "Magicka 0.9", "1", "John Caller", "John", "20", "60", "1", "1"}));
    for (bool pty : {true, false}) {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        Pty term;
        ASSERT_TRUE(term.Open(true));
        Ran ran = RunIn(dir, {{"--check", "REEL.CFG"}, pty ? term.slave : -1, sv[1]});
        close(sv[0]);
        close(sv[1]);
        EXPECT_EQ(ran.code, 0) << ran.err;
        EXPECT_EQ(Has(ran.out,
                      "Warning: DOOR32.SYS names descriptor 3, which is open, while standard input is a "
                      "terminal: the host may run doors on a pty: add --stdio\n"),
                  pty)
            << ran.out;
    }
}

// ---------------------------------------------------------------- the call's end

// No REELREQ.BAT: the caller's screen and the exit code as ever, and the
// sysop told on standard error that the request went nowhere.
TEST(CallEnd, AMissingBatchFileIsSaid) {
    AppDoor door;
    std::filesystem::remove(door.dir.File("REELREQ.BAT"));
    ASSERT_NO_FATAL_FAILURE(door.Start(true));
    ASSERT_NO_FATAL_FAILURE(RequestTwoNames(door, RequestKeys{}));
    EXPECT_EQ(door.End(), 254);
    EXPECT_TRUE(Has(door.dir.Read("log.inf"), "JOHN DOE Restored "));
    EXPECT_TRUE(
        Has(door.dir.Read("stderr.txt"),
            "reelhous: the request was logged in log.inf but not handed over: REELREQ.BAT not found in " +
                door.dir.path + "\n"))
        << door.dir.Read("stderr.txt");
}

// A drop file the BBS removed while the caller was in the door (MaximusNG)
// stays removed: nothing is written under its name or an upper-cased one.
TEST(CallEnd, ADropFileRemovedMeanwhileStaysRemoved) {
    AppDoor door;
    std::string bytes = door.dir.Read("DOOR.SYS");
    std::filesystem::remove(door.dir.File("DOOR.SYS"));
    door.dir.Write("door.sys", bytes);
    ASSERT_NO_FATAL_FAILURE(door.Start(true));
    std::filesystem::remove(door.dir.File("door.sys"));
    door.Send("4");
    EXPECT_EQ(door.End(), 255);
    EXPECT_FALSE(Exists(door.dir.File("door.sys")));
    EXPECT_FALSE(Exists(door.dir.File("DOOR.SYS")));
    EXPECT_TRUE(Has(door.dir.Read("stderr.txt"), "door.sys was removed while the door ran: not written back"))
        << door.dir.Read("stderr.txt");
}

// The BBS made the drop file writable but not its directory (a root-owned
// node directory, the door run as the BBS's user): the file is rewritten in
// place, and the sysop told.
TEST(CallEnd, ADropFileInADirectoryNotTheDoorsIsRewrittenInPlace) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the door as another user";
    AppDoor door;
    ASSERT_EQ(chmod(door.dir.path.c_str(), 0755), 0);
    for (const auto& e : std::filesystem::directory_iterator(door.dir.path))
        ASSERT_EQ(chmod(e.path().c_str(), 0644), 0);
    ASSERT_EQ(chmod(door.dir.File("DOOR.SYS").c_str(), 0666), 0);
    struct stat before;
    ASSERT_EQ(stat(door.dir.File("DOOR.SYS").c_str(), &before), 0);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    Spawn s;
    s.argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
              REELHOUS_BIN,       "--headless",    "--socket",      "3",
              "REEL.CFG"};
    s.cwd = door.dir.path;
    s.fd3 = sv[1];
    s.err = open(door.dir.File("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    door.pid = Start(s);
    close(s.err);
    close(sv[1]);
    door.line = sv[0];
    if (!door.Until("\x1b[6n")) GTEST_SKIP() << "the door cannot run as nobody here";
    door.Send("\x1b[24;80R");
    door.At("Enter your selection ", "4");
    EXPECT_EQ(door.End(), 255) << door.dir.Read("stderr.txt");
    door.ExpectDropFileWrittenBack();
    struct stat after;
    ASSERT_EQ(stat(door.dir.File("DOOR.SYS").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, rewritten";
    EXPECT_TRUE(Has(door.dir.Read("stderr.txt"),
                    "DOOR.SYS rewritten in place: its directory takes no temporary file"))
        << door.dir.Read("stderr.txt");
    close(sv[0]);
}

}  // namespace
