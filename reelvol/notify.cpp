// The notify command: forked and executed directly (execvp, no shell) in a
// process group of its own, its standard output and error read through one
// pipe in poll until it ends or its time is up, then SIGTERM, and SIGKILL
// two seconds later.
#include "reelvol/notify.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "reelvol/fsys.h"
#include "reelvol/progress.h"

extern char** environ;

namespace {

// Output logged of one run at most; the rest is read and dropped.
constexpr size_t kNotifyLogBytes = 16384;
constexpr int kKillGraceMs = 2000;

double NowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000 + ts.tv_nsec / 1e6;
}

}  // namespace

bool SplitCommand(const std::string& command, std::vector<std::string>& argv, std::string& why) {
    argv.clear();
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < command.size(); ++i) {
        char c = command[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) argv.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\\') {
            if (++i == command.size()) {
                why = "the command ends in a backslash";
                return false;
            }
            word += command[i];
        } else if (c == '\'' || c == '"') {
            size_t end = i + 1;
            for (; end < command.size() && command[end] != c; ++end) {
                if (c == '"' && command[end] == '\\' && end + 1 < command.size() &&
                    (command[end + 1] == '"' || command[end + 1] == '\\'))
                    ++end;
                word += command[end];
            }
            if (end == command.size()) {
                why = std::string("a ") + c + " in the command is not closed";
                return false;
            }
            i = end;
        } else {
            word += c;
        }
    }
    if (inWord) argv.push_back(word);
    if (argv.empty()) why = "the command is empty";
    return !argv.empty();
}

std::vector<std::string> NotifyEnvironment(const std::string& id, const Request& r) {
    std::string result = r.result.empty() ? "kept" : r.state;
    std::string files;
    for (const FileResult& f : r.files)
        files += f.name + ": " + f.outcome + (f.detail.empty() ? "" : " (" + f.detail + ")") + "\n";
    std::vector<std::string> env = {"REEL_CALLER=" + r.caller,     "REEL_NODE=" + r.node,
                                    "REEL_REQUEST=" + id,          "REEL_RESULT=" + result,
                                    "REEL_FILES=" + files,         "REEL_QUEUED=" + r.queued,
                                    "REEL_DROPFILE=" + r.dropFile, "REEL_DOORDIR=" + r.doorDir};
    if (r.result.empty() && !r.kept.empty()) env.push_back("REEL_REASON=" + r.kept.back().reason);
    // A variable holds no NUL; the name stops at the first.
    for (std::string& e : env) e = e.substr(0, e.find('\0'));
    return env;
}

void RunNotify(const std::vector<std::string>& argv, const std::vector<std::string>& env, int seconds) {
    const std::string shown = "notify " + Escape(argv[0]);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        LogLine(shown + ": " + strerror(errno));
        return;
    }
    // Everything the child needs is made before the fork.
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        bool replaced = false;
        for (const std::string& n : env)
            replaced = replaced || v.compare(0, n.find('=') + 1, n, 0, n.find('=') + 1) == 0;
        if (!replaced) vars.push_back(v);
    }
    vars.insert(vars.end(), env.begin(), env.end());
    std::vector<char*> cenv, cargv;
    for (std::string& v : vars) cenv.push_back(v.data());
    cenv.push_back(nullptr);
    std::vector<std::string> args(argv);
    for (std::string& a : args) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);

    pid_t pid = fork();
    if (pid < 0) {
        LogLine(shown + ": " + strerror(errno));
        close(pipeFds[0]);
        close(pipeFds[1]);
        if (devNull >= 0) close(devNull);
        return;
    }
    if (pid == 0) {
        setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (devNull >= 0) dup2(devNull, 0);
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        environ = cenv.data();
        execvp(cargv[0], cargv.data());
        const char* e = strerror(errno);
        (void)!write(2, "cannot run it: ", 15);
        (void)!write(2, e, strlen(e));
        (void)!write(2, "\n", 1);
        _exit(127);
    }
    setpgid(pid, pid);
    close(pipeFds[1]);
    if (devNull >= 0) close(devNull);

    std::string pending;
    size_t logged = 0;
    auto logLines = [&](bool all) {
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos || (all && !pending.empty())) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl == std::string::npos ? pending.size() : nl + 1);
            if (logged < kNotifyLogBytes) LogLine(shown + ": " + Escape(line));
            logged += line.size() + 1;
        }
    };
    // The command's end is seen through a pidfd, so a command that closes
    // its output and goes on is still timed.
    int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    double deadline = NowMs() + seconds * 1000.0;
    bool termSent = false, killSent = false, open = true, reaped = false;
    int status = 0;
    while (open || !reaped) {
        if (!reaped && (pidFd < 0 ? !open : true) && waitpid(pid, &status, pidFd < 0 ? 0 : WNOHANG) == pid)
            reaped = true;
        double left = deadline - NowMs();
        if (left <= 0) {
            if (reaped) break;  // a process it left behind holds the pipe
            if (!termSent) {
                LogLine(shown + ": still running after " + std::to_string(seconds) + " seconds, stopped");
                kill(-pid, SIGTERM);
                termSent = true;
                deadline = NowMs() + kKillGraceMs;
                continue;
            }
            if (!killSent) kill(-pid, SIGKILL);
            killSent = true;
            if (waitpid(pid, &status, 0) == pid) reaped = true;
            break;
        }
        struct pollfd p[2] = {{open ? pipeFds[0] : -1, POLLIN, 0}, {reaped ? -1 : pidFd, POLLIN, 0}};
        // Once the command has ended, only what is already in the pipe is read.
        int n = poll(p, 2, reaped ? 0 : static_cast<int>(left) + 1);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 && reaped) break;
        if (n <= 0 || !(p[0].revents & (POLLIN | POLLHUP))) continue;
        char buf[4096];
        ssize_t got = read(pipeFds[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            open = false;
            continue;
        }
        pending.append(buf, static_cast<size_t>(got));
        logLines(false);
    }
    logLines(true);
    close(pipeFds[0]);
    if (pidFd >= 0) close(pidFd);
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        LogLine(shown + ": ended with status " + std::to_string(WEXITSTATUS(status)));
    else if (WIFSIGNALED(status) && !termSent)
        LogLine(shown + ": ended by signal " + std::to_string(WTERMSIG(status)));
}
