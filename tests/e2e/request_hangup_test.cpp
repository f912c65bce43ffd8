// End-to-end: the caller hangs up while REELREQ.BAT runs.  On a --com pty,
// on --stdio and on --socket, by a hang-up signal or by the line going: the
// door writes the drop file back and ends with 254 without waiting for the
// batch, which (in a session of its own) survives the BBS ending the door's
// process group and finishes on its own, leaving its output.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "doordir.h"
#include "tests/support/proc.h"
#include "tests/support/tempdir.h"
#include "tests/support/text.h"

namespace {

// A batch of up to 20 seconds: it records its start, then runs until the
// test lets it go (or the 20 seconds pass), then writes its output.  While
// it runs its output cannot be there, whatever the machine's load.
const char kLongBatch[] =
    "#!/bin/sh\n"
    "echo started > started.txt\n"
    "i=0\n"
    "while [ ! -e go ] && [ $i -lt 1000 ]; do sleep 0.02; i=$((i+1)); done\n"
    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.txt\n";

enum class Line { ComPty, Stdio, Socket };
enum class HangUp { Sighup, Sigterm, LineGone };

struct HangUpCase {
    const char* name;
    Line line;
    HangUp how;
};

void PrintTo(const HangUpCase& c, std::ostream* os) { *os << c.name; }

// Waits for a file the batch writes, on the file itself (the batch is no
// child of the test, so nothing else tells its end).
bool WaitForFile(const std::string& path, int ms) {
    int64_t end = NowMs() + ms;
    while (!Exists(path)) {
        if (NowMs() > end) return false;
        usleep(20000);
    }
    return true;
}

class RequestHangUp : public testing::TestWithParam<HangUpCase> {};

TEST_P(RequestHangUp, DoorEndsAtOnceAndTheBatchFinishes) {
    const HangUpCase& c = GetParam();
    TempDir dir;
    WriteDoorFiles(Settings{},
                   [&dir](const std::string& name, const std::string& bytes) { dir.Write(name, bytes); });
    dir.Write("REELREQ.BAT", kLongBatch);
    chmod(dir.File("REELREQ.BAT").c_str(), 0755);
    const std::string doorSys = dir.Read("DOOR.SYS");

    Pty pty;
    int sv[2] = {-1, -1};
    Spawn s;
    s.argv = {REELHOUS_BIN, "--headless"};
    int caller = -1;
    if (c.line == Line::ComPty) {
        ASSERT_TRUE(pty.Open(true));
        s.argv.insert(s.argv.end(), {"--com", "1=" + pty.slaveName});
        caller = pty.master;
    } else {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        if (c.line == Line::Stdio) {
            s.argv.push_back("--stdio");
            s.in = s.out = sv[1];
        } else {
            s.argv.insert(s.argv.end(), {"--socket", "3"});
            s.fd3 = sv[1];
        }
        caller = sv[0];
    }
    s.argv.push_back("REEL.CFG");
    s.cwd = dir.path;
    pid_t pid = Start(s);
    ASSERT_GT(pid, 0);
    if (sv[1] >= 0) close(sv[1]);

    CallerEnd call;
    call.line = caller;
    ASSERT_NO_FATAL_FAILURE(call.At(kProbe, kProbeAnswer));
    call.Wait("Enter your selection ");
    ASSERT_NO_FATAL_FAILURE(RequestAndConfirm(call, "3\r", {"game.zip\r"}));
    ASSERT_TRUE(WaitForFile(dir.File("started.txt"), 8000)) << "REELREQ.BAT never started";

    int64_t hungUp = NowMs();
    switch (c.how) {
        case HangUp::Sighup: kill(pid, SIGHUP); break;
        case HangUp::Sigterm: kill(pid, SIGTERM); break;
        case HangUp::LineGone:
            if (c.line == Line::ComPty)
                pty.CloseMaster();
            else
                close(caller);
            caller = -1;
            break;
    }
    int code = -1;
    // A generous backstop far below the batch's 20 seconds; the time itself
    // is printed for the record, not judged.
    bool ended = WaitEnd(pid, kHangUpEndMs, code);
    int64_t took = NowMs() - hungUp;
    if (!ended) KillChild(pid);
    ASSERT_TRUE(ended) << "the door waited for REELREQ.BAT";
    std::printf("[ measured ] %s: door ended %lld ms after the hang-up\n", c.name,
                static_cast<long long>(took));
    EXPECT_EQ(code, 254);

    // The drop file is written back (the writer's date form shows it).
    std::vector<std::string> lines = TextLines(dir.Read("DOOR.SYS"));
    ASSERT_EQ(lines.size(), 52u);
    EXPECT_EQ(lines[16], "12-07-93");
    EXPECT_NE(dir.Read("DOOR.SYS"), doorSys);
    EXPECT_EQ(dir.Read("log.inf").rfind("JOHN DOE Restored GAME.ZIP  vol# 3 on ", 0), 0u)
        << dir.Read("log.inf");

    // The BBS ends what is left of the door's process group: the batch,
    // in a session of its own, is not part of it.
    kill(-pid, SIGKILL);
    EXPECT_FALSE(Exists(dir.File("args.txt"))) << "the batch was still to run when the door ended";
    dir.Write("go", "");
    ASSERT_TRUE(WaitForFile(dir.File("args.txt"), 30000)) << "the batch did not finish";
    // Its output is whole once the file it writes last is there.
    for (int i = 0; i < 100 && TextLines(dir.Read("args.txt")).size() < 3; ++i) usleep(20000);
    EXPECT_EQ(TextLines(dir.Read("args.txt")), (std::vector<std::string>{"1", "3", "GAME.ZIP"}));
    if (caller >= 0 && c.line != Line::ComPty) close(caller);
}

INSTANTIATE_TEST_SUITE_P(Request, RequestHangUp,
                         testing::Values(HangUpCase{"ComSighup", Line::ComPty, HangUp::Sighup},
                                         HangUpCase{"ComLineGone", Line::ComPty, HangUp::LineGone},
                                         HangUpCase{"StdioSigterm", Line::Stdio, HangUp::Sigterm},
                                         HangUpCase{"StdioLineGone", Line::Stdio, HangUp::LineGone},
                                         HangUpCase{"SocketSighup", Line::Socket, HangUp::Sighup},
                                         HangUpCase{"SocketLineGone", Line::Socket, HangUp::LineGone}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
