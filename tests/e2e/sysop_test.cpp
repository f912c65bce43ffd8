// End-to-end tests of the sysop's console in the built reelhous: the local
// terminal is one pty (--console), the caller's line another (--com 1=);
// F8 ends the call, F10 chats, F5 shells out on the local terminal, and
// Alt-X sets PCBoard's exit mark in the PCBOARD.SYS written back.
#include <gtest/gtest.h>

#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "doordir.h"
#include "tests/support/pcboard.h"
#include "tests/support/proc.h"
#include "tests/support/tempdir.h"
#include "tests/support/text.h"

namespace {

const std::string kF5 = "\x1b[15~", kF8 = "\x1b[19~", kF10 = "\x1b[21~", kAltX = "\x1bx", kEsc = "\x1b";
const std::string kPrompt = "Enter your selection";

// "hh:mm" of a 24-hour clock.
bool HourMinute(const std::string& t) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return t.size() == 5 && digit(t[0]) && digit(t[1]) && t[2] == ':' && digit(t[3]) && digit(t[4]) &&
           (t[0] - '0') * 10 + (t[1] - '0') < 24 && t[3] < '6';
}

std::string Fixture(const std::string& name) { return FixtureBytes("e2e", name); }

// What the sysop's terminal shows: the renderer's cursor moves, clears and
// UTF-8 glyphs played onto 25 x 80 cells (colours are not kept).
struct Terminal {
    std::string cell[25][80];
    int row = 1, col = 1;
    std::string rest;  // an unfinished sequence from the last chunk

    Terminal() { Clear(); }
    void Clear() {
        for (auto& r : cell)
            for (auto& c : r) c = " ";
    }
    void Put(const std::string& glyph) {
        if (row >= 1 && row <= 25 && col >= 1 && col <= 80) cell[row - 1][col - 1] = glyph;
        if (col <= 80) ++col;
    }
    void Csi(const std::string& params, char final) {
        if (final == 'H' || final == 'f') {
            int r = 1, c = 1;
            if (!params.empty()) sscanf(params.c_str(), "%d;%d", &r, &c);
            row = r;
            col = c;
        } else if (final == 'J' && params == "2") {
            Clear();
        }
    }
    void Feed(const std::string& bytes) {
        std::string s = rest + bytes;
        rest.clear();
        size_t i = 0;
        while (i < s.size()) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (c == 0x1b) {
                if (i + 1 >= s.size()) break;
                if (s[i + 1] != '[') {
                    i += 2;
                    continue;
                }
                size_t j = i + 2;
                while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7e)) ++j;
                if (j >= s.size()) break;
                Csi(s.substr(i + 2, j - i - 2), s[j]);
                i = j + 1;
            } else if (c >= 0x80) {
                size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
                if (i + len > s.size()) break;
                Put(s.substr(i, len));
                i += len;
            } else {
                if (c == '\r')
                    col = 1;
                else if (c == '\n')
                    row = row < 25 ? row + 1 : 25;
                else if (c >= 0x20)
                    Put(std::string(1, static_cast<char>(c)));
                ++i;
            }
        }
        rest = s.substr(i);
    }
    std::string Row(int r) const {
        std::string out;
        for (const std::string& c : cell[r - 1]) out += c;
        return out;
    }
    const std::string& At(int r, int c) const { return cell[r - 1][c - 1]; }
    bool Shows(const std::string& text) const {
        for (int r = 1; r <= 25; ++r)
            if (Has(Row(r), text)) return true;
        return false;
    }
};

// The door with both ends held by the test: the caller's line and the
// sysop's terminal, each read as it comes.
struct SysopDoor {
    TempDir dir;
    Pty caller, console;
    pid_t pid = -1;
    bool ended = false;
    int exitCode = -1;
    std::string callerSeen, consoleSeen;
    size_t callerMark = 0;
    Terminal screen;
    std::optional<std::string> savedComspec;
    bool comspecSet = false;

    SysopDoor() {
        dir.Write("REEL.CFG", Fixture("REEL.CFG"));
        dir.Write("DOOR.SYS", Fixture("DOOR.SYS"));
    }
    ~SysopDoor() {
        if (pid > 0 && !ended) KillChild(pid);
        if (comspecSet) {
            if (savedComspec)
                setenv("COMSPEC", savedComspec->c_str(), 1);
            else
                unsetenv("COMSPEC");
        }
    }
    // The door's children (the shell) take the interpreter from COMSPEC.
    void UseComspec(const std::string& path) {
        if (const char* c = getenv("COMSPEC")) savedComspec = c;
        comspecSet = true;
        setenv("COMSPEC", path.c_str(), 1);
    }

    // Starts the door and waits for the menu's prompt; the ANSI probe is
    // left unanswered, so the caller receives plain text.
    void Start() {
        ASSERT_TRUE(caller.Open(false));
        ASSERT_TRUE(console.Open(false));
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        ioctl(console.master, TIOCSWINSZ, &ws);
        Spawn s;
        s.argv = {REELHOUS_BIN, "--console", console.slaveName, "--com", "1=" + caller.slaveName, "REEL.CFG"};
        s.cwd = dir.path;
        pid = ::Start(s);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(ForCaller(kPrompt));
        ASSERT_TRUE(ForCaller(" ? "));
    }

    // Reads both ends until done() holds or ms pass.
    bool Pump(const std::function<bool()>& done, int ms) {
        int64_t deadline = NowMs() + ms;
        bool callerOpen = true, consoleOpen = true;
        for (;;) {
            if (done()) return true;
            int64_t left = deadline - NowMs();
            if (left <= 0 || (!callerOpen && !consoleOpen)) return done();
            pollfd p[2] = {{callerOpen ? caller.master : -1, POLLIN, 0},
                           {consoleOpen ? console.master : -1, POLLIN, 0}};
            int r = poll(p, 2, static_cast<int>(left));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return done();
            char chunk[4096];
            if (p[0].revents) {
                ssize_t n = read(caller.master, chunk, sizeof chunk);
                if (n > 0)
                    callerSeen.append(chunk, static_cast<size_t>(n));
                else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                    callerOpen = false;
            }
            if (p[1].revents) {
                ssize_t n = read(console.master, chunk, sizeof chunk);
                if (n > 0) {
                    consoleSeen.append(chunk, static_cast<size_t>(n));
                    screen.Feed(std::string(chunk, static_cast<size_t>(n)));
                } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                    consoleOpen = false;
                }
            }
        }
    }
    // Waits for text from the caller's line after the mark; the mark moves
    // behind it.
    bool ForCaller(const std::string& text, int ms = kPatienceMs) {
        size_t from = callerMark;
        bool ok = Pump([&] { return callerSeen.find(text, from) != std::string::npos; }, ms);
        if (ok) callerMark = callerSeen.find(text, from) + text.size();
        return ok;
    }
    bool ForScreen(const std::string& text, int ms = kPatienceMs) {
        return Pump([&] { return screen.Shows(text); }, ms);
    }
    std::string CallerTail() const {
        return testing::PrintToString(
            callerSeen.substr(callerSeen.size() > 300 ? callerSeen.size() - 300 : 0));
    }
    void Keys(const std::string& bytes) { ASSERT_TRUE(WriteAllTo(console.master, bytes)); }
    void Types(const std::string& bytes) { ASSERT_TRUE(WriteAllTo(caller.master, bytes)); }

    // Waits for the process to end, reading both ends meanwhile.
    bool End(int ms) {
        int64_t deadline = NowMs() + ms;
        while (!ended) {
            ended = ::WaitEnd(pid, 0, exitCode);
            if (ended || NowMs() >= deadline) break;
            Pump([] { return false; }, 20);
        }
        if (ended) Pump([] { return false; }, 20);
        return ended;
    }
};

// The call ended by the door: the goodbye on the caller's line, then the
// drop file written back (its date in the writer's MM-DD-YY form).
void ExpectGoodbyeAndWriteBack(SysopDoor& door) {
    EXPECT_TRUE(door.ForCaller("Thank you for using Reelhouse")) << door.CallerTail();
    EXPECT_TRUE(door.ForCaller("Please wait while Reel Test BBS reloads.")) << door.CallerTail();
    std::vector<std::string> lines = TextLines(door.dir.Read("DOOR.SYS"));
    ASSERT_EQ(lines.size(), 52u);
    EXPECT_EQ(lines[9], "Eve Tester");
    EXPECT_EQ(lines[16], "12-07-93");
    EXPECT_EQ(door.dir.Read("LINTEL.ERR"), "");
}

TEST(SysopKeys, F8EndsTheCallWithTheGoodbye) {
    SysopDoor door;
    door.Start();
    door.Keys(kF8);
    ASSERT_TRUE(door.End(kPatienceMs)) << door.CallerTail();
    EXPECT_EQ(door.exitCode, 0);
    ExpectGoodbyeAndWriteBack(door);
    // The caller never saw the key's bytes echoed.
    EXPECT_FALSE(Has(door.callerSeen, "[19~"));
}

TEST(SysopChat, BothEndsSeeTheChatAndTheMenuGoesOn) {
    SysopDoor door;
    door.Start();
    door.Keys(kF10);
    ASSERT_TRUE(door.ForCaller("\x0cSysop CHAT active at ")) << door.CallerTail();
    ASSERT_TRUE(door.ForCaller("\r\n"));
    std::string began = door.callerSeen.substr(door.callerMark - 7, 5);
    EXPECT_TRUE(HourMinute(began)) << began;
    ASSERT_TRUE(door.ForScreen("Sysop CHAT active at " + began));
    EXPECT_EQ(door.screen.Row(1).substr(0, 26), "Sysop CHAT active at " + began);

    // The sysop's line reaches the caller, the caller's the sysop; each is
    // echoed on both ends, one row after the other from row 3.
    door.Keys("hello caller\r");
    ASSERT_TRUE(door.ForCaller("hello caller")) << door.CallerTail();
    ASSERT_TRUE(door.ForScreen("hello caller"));
    door.Types("hi sysop\r");
    ASSERT_TRUE(door.ForCaller("hi sysop")) << door.CallerTail();
    ASSERT_TRUE(door.ForScreen("hi sysop"));
    EXPECT_EQ(door.screen.Row(3).substr(0, 12), "hello caller");
    EXPECT_EQ(door.screen.Row(4).substr(0, 8), "hi sysop");

    // The caller's ESC is ignored; the sysop's lone ESC ends the chat.
    door.Types(kEsc);
    door.Pump([] { return false; }, 150);
    EXPECT_FALSE(Has(door.callerSeen, "Sysop CHAT ended"));
    door.Keys(kEsc);
    ASSERT_TRUE(door.ForCaller("\r\n\r\nSysop CHAT ended at ")) << door.CallerTail();
    ASSERT_TRUE(door.ForCaller("\r\n"));
    std::string ended = door.callerSeen.substr(door.callerMark - 7, 5);
    EXPECT_TRUE(HourMinute(ended)) << ended;
    ASSERT_TRUE(door.ForScreen("Sysop CHAT ended at " + ended));

    // The menu's input that F10 interrupted takes the caller's next key.
    door.Types("4");
    ASSERT_TRUE(door.End(kPatienceMs)) << door.CallerTail();
    EXPECT_EQ(door.exitCode, 255);
    ExpectGoodbyeAndWriteBack(door);
}

TEST(SysopShell, F5RunsTheInterpreterOnTheLocalTerminal) {
    SysopDoor door;
    // The interpreter: it leaves a marker and the terminal's mode, then
    // reads a line from the sysop at the terminal.
    const std::string d = door.dir.path;
    door.dir.Write("shell.sh",
                   "#!/bin/sh\n"
                   "echo ran > '" +
                       d +
                       "/marker'\n"
                       "stty -a > '" +
                       d +
                       "/mode' 2>&1\n"
                       "echo SHELL-PROMPT\n"
                       "read line\n"
                       "echo \"$line\" > '" +
                       d + "/typed'\n");
    chmod(door.dir.File("shell.sh").c_str(), 0755);
    door.UseComspec(door.dir.File("shell.sh"));
    door.Start();

    door.Keys(kF5);
    ASSERT_TRUE(door.ForCaller("\r\nSysop has exited to DOS ...\r\n\r\n")) << door.CallerTail();
    ASSERT_TRUE(door.Pump([&] { return Has(door.consoleSeen, "SHELL-PROMPT"); }, kPatienceMs))
        << testing::PrintToString(
               door.consoleSeen.substr(door.consoleSeen.size() > 300 ? door.consoleSeen.size() - 300 : 0));
    EXPECT_EQ(door.dir.Read("marker"), "ran\n");
    // Handed over in its normal mode, not the door's raw one.
    std::string mode = door.dir.Read("mode");
    EXPECT_TRUE(Has(mode, " icanon") && Has(mode, " echo")) << mode;

    // Meanwhile the line is left unread: the caller's key gets no echo.
    door.Types("x");
    size_t before = door.callerSeen.size();
    door.Pump([] { return false; }, 200);
    EXPECT_EQ(door.callerSeen.size(), before) << door.CallerTail();

    door.Keys("done\r");
    ASSERT_TRUE(door.ForCaller("\x0c\r\n\r\n")) << door.CallerTail();
    ASSERT_TRUE(door.ForCaller("I'm back. Thanks for waiting!\r\n\r\nPress ENTER to continue\r\n"))
        << door.CallerTail();
    EXPECT_EQ(door.dir.Read("typed"), "done\n");
    // The key typed during the shell goes to the menu's input now.
    ASSERT_TRUE(door.Pump([&] { return door.callerSeen.size() > door.callerMark; }, kPatienceMs));
    EXPECT_EQ(door.callerSeen.substr(door.callerMark, 1), "x") << door.CallerTail();
    // Back in the door's screen, repainted, the notice centred on row 3.
    ASSERT_TRUE(door.ForScreen("I'm back. Thanks for waiting!"));
    EXPECT_EQ(door.screen.Row(3).substr(24, 29), "I'm back. Thanks for waiting!");
    EXPECT_EQ(door.screen.Row(5).substr(27, 23), "Press ENTER to continue");

    door.Types("4");
    ASSERT_TRUE(door.End(kPatienceMs)) << door.CallerTail();
    EXPECT_EQ(door.exitCode, 255);
    ExpectGoodbyeAndWriteBack(door);
}

// ----------------------------------------------------------- PCBOARD.SYS

// A caller on COM1 at 38400 with 90 minutes, user record 2, no mark yet.
std::string CallerPcbSys() {
    return PcbSysRecord({.portSpeed = "38400",
                         .connectSpeed = "38400",
                         .userRecord = 2,
                         .firstName = "EVE",
                         .password = "HUNTER2PW",
                         .logonMinute = 600,
                         .minutesUsed = 5,
                         .logonTime = "10:00",
                         .timeAllowed = 120,
                         .downloadK = 1024,
                         .userName = "EVE TESTER",
                         .timeLeft = 90,
                         .node = 1,
                         .comPort = "1"},
                        PcbSysFill::Blanks);
}

std::string UserRecords() {
    std::string all;
    for (int n = 1; n <= 2; ++n) {
        std::string r(400, ' ');
        PutAt(r, 0, n == 2 ? "EVE TESTER" : "SOMEONE ELSE", 25);
        PutAt(r, 25, "SPRINGFIELD, IL", 24);
        PutAt(r, 87, "931207", 6);
        r[107] = 20;
        PutWordAt(r, 108, 42);
        r[110] = 24;
        PutAt(r, 185, "991231", 6);
        all += r;
    }
    return all;
}

TEST(SysopMarks, AltXComesBackInPcboardSys) {
    SysopDoor door;
    std::vector<std::string> cfg = TextLines(Fixture("REEL.CFG"));
    cfg[0] = "PCBOARD.SYS";
    door.dir.Write("REEL.CFG", JoinCrLf(cfg));
    std::string record = CallerPcbSys();
    door.dir.Write("PCBOARD.SYS", record);
    std::vector<std::string> dat;
    for (int n = 1; n <= 90; ++n) dat.push_back(n == 29 ? "USERS" : "line " + std::to_string(n));
    door.dir.Write("PCBOARD.DAT", JoinCrLf(dat));
    door.dir.Write("USERS", UserRecords());
    door.Start();

    // The mark shows on the bar, row 24 column 74.
    ASSERT_TRUE(door.Pump([&] { return door.screen.Shows("HOME=Help"); }, kPatienceMs))
        << door.screen.Row(25);
    EXPECT_EQ(door.screen.At(24, 74), " ");
    door.Keys(kAltX);
    ASSERT_TRUE(door.Pump([&] { return door.screen.At(24, 74) == "X"; }, kPatienceMs)) << door.screen.Row(24);

    door.Types("4");
    ASSERT_TRUE(door.End(kPatienceMs)) << door.CallerTail();
    EXPECT_EQ(door.exitCode, 255);
    std::string back = door.dir.Read("PCBOARD.SYS");
    ASSERT_EQ(back.size(), 128u);
    EXPECT_EQ(back[8], 'X');
    // The mark is all that the sysop changed among the first bytes.
    EXPECT_EQ(back.substr(0, 8), record.substr(0, 8));
    EXPECT_EQ(door.dir.Read("LINTEL.ERR"), "");
}

}  // namespace
