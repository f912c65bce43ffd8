// A caller who stops reading in the middle of a long send, then hangs up
// (SIGHUP or SIGTERM from the BBS, or the line itself going away): the door
// in its directory on a device (a pty named by --com), on standard input
// and output (a pty), or on a socket, showing HELP.INF whose one line is
// 2 MB.  Shared by the end-to-end test and the hang-up benchmark.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "doordir.h"

enum class StallLine { Device, Stdio, Socket };
enum class StallEnd { Sighup, Sigterm, LineGone };

inline const char* StallLineName(StallLine l) {
    return l == StallLine::Device ? "device" : l == StallLine::Stdio ? "stdio" : "socket";
}
inline const char* StallEndName(StallEnd e) {
    return e == StallEnd::Sighup ? "SIGHUP" : e == StallEnd::Sigterm ? "SIGTERM" : "line gone";
}

struct StalledCall {
    std::string program;  // the reelhous to run
    TempDir dir;
    Pty pty;
    int sv[2] = {-1, -1};
    int caller = -1;  // the caller's end
    pid_t pid = -1;
    std::string seen, failure;
    bool ended = false;
    int exitCode = -1;
    double endMs = -1;  // from the hang-up to the door's end

    ~StalledCall() {
        if (pid > 0 && !ended) KillChild(pid);
        for (int fd : sv)
            if (fd >= 0) close(fd);
    }

    bool Fail(const std::string& why) {
        if (failure.empty()) failure = why;
        return false;
    }

    bool Until(const std::string& text, int ms = 8000) {
        size_t from = seen.size() > text.size() ? seen.size() - text.size() : 0;
        return ReadUntil(
            caller, seen, [&](const std::string& b) { return b.find(text, from) != std::string::npos; }, ms);
    }

    // Runs the call to the hang-up; false (with failure) when it never got
    // to the stalled send.  stall false: the hang-up comes at the menu
    // instead, with nothing being sent (the benchmark's reference).
    bool Run(StallLine line, StallEnd how, bool stall = true) {
        WriteDoorFiles(Settings{}, [this](const std::string& n, const std::string& b) { dir.Write(n, b); });
        dir.Write("HELP.INF", std::string(2 << 20, 'x') + "\r\n");
        Spawn s;
        s.argv = {program, "--headless"};
        s.cwd = dir.path;
        if (line == StallLine::Socket) {
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return Fail("no socket pair");
            s.argv.insert(s.argv.end(), {"--socket", "3"});
            s.fd3 = sv[1];
            caller = sv[0];
        } else {
            if (!pty.Open(true)) return Fail("no pty");
            if (line == StallLine::Device) {
                s.argv.insert(s.argv.end(), {"--com", "1=" + pty.slaveName});
            } else {
                s.argv.push_back("--stdio");
                s.in = s.out = pty.slave;
            }
            caller = pty.master;
        }
        s.argv.push_back("REEL.CFG");
        pid = Start(s);
        if (pid <= 0) return Fail("not started");
        if (sv[1] >= 0) {
            close(sv[1]);
            sv[1] = -1;
        }
        if (!Until("\x1b[6n")) return Fail("no ANSI probe");
        WriteAllTo(caller, "\x1b[24;80R");
        if (!Until("Enter your selection ")) return Fail("no menu");
        if (stall) {
            WriteAllTo(caller, "1");
            if (!Until("xxxxxxxx")) return Fail("the help text never started");
        }
        // The caller reads no more: the line's buffers fill and the send stalls.
        ReadFor(caller, 0);
        struct timespec fill = {0, 300 * 1000000};
        nanosleep(&fill, nullptr);
        if (WaitEnd(pid, 0, exitCode)) return Fail("the door ended before the hang-up");

        int64_t t0 = NowMs();
        if (how == StallEnd::Sighup) kill(pid, SIGHUP);
        if (how == StallEnd::Sigterm) kill(pid, SIGTERM);
        if (how == StallEnd::LineGone) {
            if (line == StallLine::Socket) {
                close(sv[0]);
                sv[0] = -1;
            } else {
                pty.CloseMaster();
                if (line == StallLine::Stdio) pty.CloseSlave();  // the door's copy is the last
            }
            caller = -1;
        }
        // A generous backstop: the figure itself is the benchmark's.
        ended = WaitEnd(pid, 20000, exitCode);
        endMs = static_cast<double>(NowMs() - t0);
        return ended || Fail("the door did not end");
    }

    // The written-back DOOR.SYS: 52 lines, the writer's date form.
    bool DropFileWrittenBack() const {
        std::vector<std::string> lines = TextLines(dir.Read("DOOR.SYS"));
        return lines.size() == 52 && lines[9] == "JOHN DOE" && lines[16] == "12-07-93";
    }
};
