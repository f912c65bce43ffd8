// The command interpreter: REELREQ.BAT run with an argument vector that
// no shell ever parses, its standard streams and inherited descriptors,
// and the sysop's shell on the local terminal.
#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "os/console.h"
#include "os/interp.h"
#include "os/serial.h"
#include "os/wait.h"
#include "term/doserror.h"
#include "testenv.h"
#include "tests/support/doubles/fake_line.h"

namespace {

class InterpTest : public DoorTest {
   protected:
    TempDir dir{TempDir::Enter};
    std::optional<std::string> savedComspec;
    void SetUp() override {
        DoorTest::SetUp();
        if (const char* c = getenv("COMSPEC")) savedComspec = c;
        unsetenv("COMSPEC");
    }
    void TearDown() override {
        if (savedComspec)
            setenv("COMSPEC", savedComspec->c_str(), 1);
        else
            unsetenv("COMSPEC");
        ConsoleHeadless();
        FakeLineReset();
        LineUseFake();
    }
    void Script(const std::string& name, const std::string& body, bool executable = true) const {
        dir.Write(name, body);
        chmod(dir.File(name).c_str(), executable ? 0755 : 0644);
    }
    bool Exists(const std::string& name) const { return access(dir.File(name).c_str(), F_OK) == 0; }
};

const char kRecordArgs[] = "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > args.txt\n";

std::string Bracketed(const std::vector<std::string>& words) {
    std::string s;
    for (const std::string& w : words) s += "[" + w + "]\n";
    return s;
}

TEST_F(InterpTest, BatchArgumentsArriveVerbatimAndNothingInThemRuns) {
    Script("REELREQ.BAT", kRecordArgs);
    dir.Write("GAME.ZIP", "");  // something for a stray wildcard to match
    const std::vector<std::string> args = {
        "1",
        "3",
        "*.*",
        "GAME.ZIP",
        "$(touch dollar)",
        "`touch tick`",
        "a;b",
        "x && touch amp",
        "| touch pipe",
        "> redirected",
        "with  two spaces",
        "",
        "'q'\"",
        "-n",
        "\\",
        "~",
    };
    // No slash: the file in the door's directory, never one found on PATH.
    EXPECT_EQ(RunBatch("REELREQ.BAT", args), 0);
    EXPECT_EQ(dir.Read("args.txt"), Bracketed(args));
    for (const char* stray : {"dollar", "tick", "amp", "pipe", "redirected"})
        EXPECT_FALSE(Exists(stray)) << stray;
}

TEST_F(InterpTest, BatchEnvironmentIsSetForThatChildOnly) {
    Script("REELREQ.BAT",
           "#!/bin/sh\nprintf '[%s]\\n' \"$REEL_CALLER\" \"$REEL_NODE\" \"$HOME\" > env.txt\n");
    setenv("REEL_NODE", "door's own", 1);
    EXPECT_EQ(RunBatch("REELREQ.BAT", {"1"}, {"REEL_CALLER=JOHN $(DOE)", "REEL_NODE=2"}), 0);
    // Set over the door's own value, the rest of the environment inherited.
    EXPECT_EQ(dir.Read("env.txt"), Bracketed({"JOHN $(DOE)", "2", getenv("HOME") ? getenv("HOME") : ""}));
    EXPECT_STREQ(getenv("REEL_NODE"), "door's own");
    EXPECT_EQ(getenv("REEL_CALLER"), nullptr);
    unsetenv("REEL_NODE");
}

TEST_F(InterpTest, BatchFileThatIsNotExecutableIsReadByTheInterpreter) {
    Script("REELREQ.BAT", "printf '[%s]\\n' \"$0\" \"$@\" > args.txt\n", false);
    EXPECT_EQ(RunBatch("REELREQ.BAT", {"0", "*.*", "a;b"}), 0);
    EXPECT_EQ(dir.Read("args.txt"), Bracketed({"REELREQ.BAT", "0", "*.*", "a;b"}));

    // An executable without an interpreter line goes the same way.
    Script("NOHASH.BAT", "printf '[%s]\\n' \"$@\" > args.txt\n", true);
    EXPECT_EQ(RunBatch("NOHASH.BAT", {"$(x)"}), 0);
    EXPECT_EQ(dir.Read("args.txt"), Bracketed({"$(x)"}));
}

TEST_F(InterpTest, BatchUsesComspecWhenSet) {
    Script("comspec", "#!/bin/sh\nprintf '[%s]\\n' \"$0\" \"$@\" > via.txt\nexit 4\n");
    Script("REELREQ.BAT", "echo never run directly > direct.txt\n", false);
    setenv("COMSPEC", dir.File("comspec").c_str(), 1);
    EXPECT_EQ(RunBatch("REELREQ.BAT", {"1", "*.*"}), 4);
    EXPECT_EQ(dir.Read("via.txt"), Bracketed({dir.File("comspec"), "REELREQ.BAT", "1", "*.*"}));
    EXPECT_FALSE(Exists("direct.txt"));

    setenv("COMSPEC", "sh", 1);  // looked up on PATH
    EXPECT_EQ(RunBatch("REELREQ.BAT", {}), 0);
    EXPECT_TRUE(Exists("direct.txt"));
}

TEST_F(InterpTest, BatchExitStatusAndFailures) {
    Script("three", "#!/bin/sh\nexit 3\n");
    Script("killed", "#!/bin/sh\nkill -9 $$\n");
    EXPECT_EQ(RunBatch("three", {}), 3);
    EXPECT_EQ(RunBatch("killed", {}), 128 + 9);
    // A missing batch file: the interpreter says so in its own words.
    EXPECT_NE(RunBatch("MISSING.BAT", {"1"}), 0);
    setenv("COMSPEC", "/nonexistent/command.com", 1);
    EXPECT_EQ(RunBatch("MISSING.BAT", {"1"}), -1);
}

// A hang-up while the batch runs ends the wait at once; the batch, in a
// session of its own, finishes by itself and leaves its output.  Whether the
// signal came or the line went, the carrier-loss event ends the door next.
TEST_F(InterpTest, HangUpDuringTheBatchLeavesItRunning) {
    // The batch cannot end before the test lets it: a wait that returns
    // first did not wait for it.
    Script("REELREQ.BAT", "#!/bin/sh\nwhile [ ! -e go ]; do sleep 0.02; done\necho \"$@\" > done.txt\n");
    for (bool signal : {true, false}) {
        unlink(dir.File("done.txt").c_str());
        unlink(dir.File("go").c_str());
        FakeLineReset();
        ComOpen({.port = 1});
        if (signal) {
            RaiseHangup();
        } else {
            FakeLineDropCarrier();
        }
        EXPECT_EQ(RunBatch("./REELREQ.BAT", {"1", "3", "GAME.ZIP"}), kBatchLeftRunning) << signal;
        if (signal) {
            EXPECT_TRUE(TakeHangup());
        } else {
            EXPECT_TRUE(ComTakeCarrierEvent());
        }
        dir.Write("go", "");
        for (int i = 0; i < 500 && dir.Read("done.txt").empty(); ++i) usleep(20000);  // observable only so
        EXPECT_EQ(dir.Read("done.txt"), "1 3 GAME.ZIP\n") << signal;
    }
    // Without a hang-up the batch is waited for as ever.
    FakeLineReset();
    ComOpen({.port = 1});
    Script("REELREQ.BAT", "#!/bin/sh\nsleep 0.2\nexit 7\n");
    EXPECT_EQ(RunBatch("./REELREQ.BAT", {}), 7);
}

TEST_F(InterpTest, BatchStandardStreamsAndNoInheritedDescriptors) {
    // Descriptors the door holds: the caller's socket and one inherited
    // without close-on-exec, as a BBS might leave it.
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    LineUseSocket(sv[0]);
    ComOpen({.port = 1});
    int leaked = dup(sv[1]);
    Script("REELREQ.BAT",
           "#!/bin/sh\n"
           "s0=$(readlink /proc/$$/fd/0) s1=$(readlink /proc/$$/fd/1) s2=$(readlink /proc/$$/fd/2)\n"
           "printf '%s\\n' \"$s0\" \"$s1\" \"$s2\" > streams.txt\n"
           "for n in \"$@\"; do [ -e /proc/$$/fd/$n ] && echo \"$n open\"; done > open.txt\n"
           "cat > stdin.txt\n");
    EXPECT_EQ(RunBatch("REELREQ.BAT", {std::to_string(sv[0]), std::to_string(leaked)}), 0);
    EXPECT_EQ(dir.Read("streams.txt"), "/dev/null\n/dev/null\n/dev/null\n");
    EXPECT_EQ(dir.Read("open.txt"), "");
    EXPECT_EQ(dir.Read("stdin.txt"), "");
    close(leaked);
    close(sv[0]);
    close(sv[1]);
}

// A pty standing in for the sysop's terminal.
class InterpConsoleTest : public InterpTest {
   protected:
    int master = -1, slave = -1;
    std::string name;
    void SetUp() override {
        InterpTest::SetUp();
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        name = ttyname(slave);
        ASSERT_TRUE(ConsoleOpen(name));
    }
    void TearDown() override {
        InterpTest::TearDown();
        close(master);
        close(slave);
    }
    std::string Drain() {
        std::string got;
        char buf[4096];
        int flags = fcntl(master, F_GETFL);
        fcntl(master, F_SETFL, flags | O_NONBLOCK);
        ssize_t n;
        while ((n = read(master, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
        fcntl(master, F_SETFL, flags);
        return got;
    }
    bool ConsoleRaw() const {
        struct termios t;
        tcgetattr(slave, &t);
        return (t.c_lflag & ICANON) == 0;
    }
};

TEST_F(InterpConsoleTest, BatchOutputGoesToTheLocalTerminal) {
    Drain();
    Script("REELREQ.BAT", "#!/bin/sh\necho batch-out\necho batch-err >&2\nreadlink /proc/$$/fd/0 > in.txt\n");
    EXPECT_EQ(RunBatch("REELREQ.BAT", {}), 0);
    std::string shown = Drain();
    EXPECT_NE(shown.find("batch-out"), std::string::npos);
    EXPECT_NE(shown.find("batch-err"), std::string::npos);
    EXPECT_EQ(dir.Read("in.txt"), "/dev/null\n");
    EXPECT_NE(fcntl(ConsoleFd(), F_GETFL) & O_NONBLOCK, 0);  // the console's own mode is back
    EXPECT_TRUE(ConsoleRaw());
}

TEST_F(InterpConsoleTest, ShellRunsOnTheTerminalInItsNormalMode) {
    Script("comspec",
           "#!/bin/sh\n"
           "echo $# > argc.txt\n"
           "tty > tty.txt\n"
           "stty -a > stty.txt\n");
    setenv("COMSPEC", dir.File("comspec").c_str(), 1);
    RunShell();
    EXPECT_EQ(dir.Read("argc.txt"), "0\n");
    EXPECT_EQ(dir.Read("tty.txt"), name + "\n");
    std::string stty = dir.Read("stty.txt");
    EXPECT_NE(stty.find("icanon"), std::string::npos);
    EXPECT_EQ(stty.find("-icanon"), std::string::npos);
    EXPECT_TRUE(ConsoleRaw());
    EXPECT_NE(fcntl(ConsoleFd(), F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(InterpTest, ShellOnTheDoorsOwnTerminalIsItsForegroundJob) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::string name = ttyname(slave);
    Script("comspec", "#!/bin/sh\nset -- $(cat /proc/$$/stat)\necho \"$5 $8\" > pg.txt\n");
    setenv("COMSPEC", dir.File("comspec").c_str(), 1);
    // A door whose controlling terminal is the console.
    pid_t door = fork();
    if (door == 0) {
        setsid();
        if (ioctl(slave, TIOCSCTTY, 0) != 0 || !ConsoleOpen(name)) _exit(10);
        try {
            RunShell();
        } catch (...) {
            _exit(11);
        }
        _exit(tcgetpgrp(ConsoleFd()) == getpgrp() ? 0 : 12);  // the terminal is back
    }
    int status = 0;
    ASSERT_EQ(waitpid(door, &status, 0), door);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    int pgid = 0, foreground = 0;
    ASSERT_EQ(sscanf(dir.Read("pg.txt").c_str(), "%d %d", &pgid, &foreground), 2);
    EXPECT_EQ(pgid, foreground);  // the sysop's Ctrl-C reaches the shell alone
    EXPECT_NE(pgid, door);
    close(master);
    close(slave);
}

TEST_F(InterpTest, ShellThatCannotStartRaises5) {
    setenv("COMSPEC", "/nonexistent/command.com", 1);
    try {
        RunShell();
        ADD_FAILURE() << "no error raised";
    } catch (const DoorError& e) {
        EXPECT_EQ(e.number, 5);
    }
}

TEST_F(InterpTest, ShellWithoutATerminalEndsAtOnce) {
    Script("comspec", "#!/bin/sh\necho $# > argc.txt\nreadlink /proc/$$/fd/0 > in.txt\ncat\n");
    setenv("COMSPEC", dir.File("comspec").c_str(), 1);
    RunShell();
    EXPECT_EQ(dir.Read("argc.txt"), "0\n");
    EXPECT_EQ(dir.Read("in.txt"), "/dev/null\n");
}

}  // namespace
