// The command interpreter: REELREQ.BAT started with an argument vector
// (never a shell command line) and the sysop's interactive shell on the
// local terminal.  Children get no descriptor of the door's but 0, 1, 2.
#include "os/interp.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "os/console.h"
#include "os/serial.h"
#include "os/wait.h"
#include "term/doserror.h"

extern char** environ;

namespace {

enum class Terminal {
    None,        // its own session without a controlling terminal
    Foreground,  // the door's own terminal: the child becomes its foreground job
    Own,         // another terminal, made the child's controlling terminal
};

// Everything the child needs, prepared before the fork: after it only
// async-signal-safe calls are made.
struct Launch {
    std::vector<std::string> words;       // argv of the first exec
    std::vector<std::string> viaComspec;  // argv when it must be read by the interpreter
    std::string path, comspecPath;
    std::vector<std::string> env;     // the child's whole environment
    bool direct = false;              // exec path itself first
    int in = -1, out = -1, err = -1;  // become 0, 1, 2
    Terminal terminal = Terminal::None;
    bool leaveOnHangup = false;  // stop waiting when the call hangs up
};

std::string Interpreter() {
    const char* c = getenv("COMSPEC");
    return (c && *c) ? std::string(c) : std::string("/bin/sh");
}

// A COMSPEC without a slash is looked up on PATH, as a shell would.
std::string FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* p = getenv("PATH");
    std::string path = p ? p : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return name;
}

bool ExecutableFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::vector<char*> Argv(std::vector<std::string>& words) {
    std::vector<char*> v;
    for (std::string& w : words) v.push_back(w.data());
    v.push_back(nullptr);
    return v;
}

// A copy above 2, closed at exec, so the child's dup2 onto 0-2 never
// overwrites a source it still needs.
int HighCopy(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 3); }

void ChildWriteErrno(int pipeFd, int e) {
    while (write(pipeFd, &e, sizeof e) < 0 && errno == EINTR) {
    }
    _exit(127);
}

[[noreturn]] void Child(Launch& l, std::vector<char*>& first, std::vector<char*>& second, char** env,
                        int errPipe) {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, nullptr);
    switch (l.terminal) {
        case Terminal::Foreground:
            setpgid(0, 0);
            tcsetpgrp(l.in, getpid());  // SIGTTOU is blocked, so this is allowed
            break;
        case Terminal::Own:
            setsid();
            (void)ioctl(l.in, TIOCSCTTY, 0);
            break;
        case Terminal::None: setsid(); break;
    }
    if (dup2(l.in, 0) < 0 || dup2(l.out, 1) < 0 || dup2(l.err, 2) < 0) ChildWriteErrno(errPipe, errno);
    // Nothing else the door holds (the caller's line above all) survives exec.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        long max = sysconf(_SC_OPEN_MAX);
        if (max < 0 || max > 65536) max = 65536;
        for (int fd = 3; fd < max; ++fd) (void)fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    // The door ignores SIGPIPE and catches the hang-up signals; its
    // children start with the defaults.
    // A signal sent to the door's process group before setsid is still
    // pending here: ignoring it first throws it away.
    struct sigaction ign = {}, dfl = {};
    ign.sa_handler = SIG_IGN;
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&ign.sa_mask);
    sigemptyset(&dfl.sa_mask);
    for (int s : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD}) {
        sigaction(s, &ign, nullptr);
        sigaction(s, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (l.direct) {
        execve(l.path.c_str(), first.data(), env);
        if (errno != ENOEXEC) ChildWriteErrno(errPipe, errno);
    }
    execve(l.comspecPath.c_str(), second.data(), env);
    ChildWriteErrno(errPipe, errno);
    _exit(127);
}

void BlockTtou(bool on) {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGTTOU);
    sigprocmask(on ? SIG_BLOCK : SIG_UNBLOCK, &s, nullptr);
}

enum class WaitEnd { Ended, Left };
void WaitWithTerminal(Launch& l, pid_t pid, int& status);
WaitEnd WaitOrLeave(pid_t pid, int& status);

// Starts the child and waits for it.  Returns its exit status (128 + the
// signal that ended it), or -1 with startErrno set when it never ran.
int RunChild(Launch& l, int& startErrno) {
    startErrno = 0;
    ComSendPending();  // the caller's output is not held while the door waits for the child
    std::vector<char*> first = Argv(l.words);
    std::vector<char*> second = Argv(l.viaComspec);
    std::vector<char*> envp = l.env.empty() ? std::vector<char*>() : Argv(l.env);
    char** childEnv = l.env.empty() ? environ : envp.data();
    int errPipe[2];
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        startErrno = errno;
        return -1;
    }
    BlockTtou(true);
    pid_t pid = fork();
    if (pid == 0) Child(l, first, second, childEnv, errPipe[1]);
    int forkErrno = errno;
    close(errPipe[1]);
    if (pid < 0) {
        BlockTtou(false);
        close(errPipe[0]);
        startErrno = forkErrno;
        return -1;
    }
    if (l.terminal == Terminal::Foreground) {
        setpgid(pid, pid);
        tcsetpgrp(l.in, pid);
    }
    BlockTtou(false);

    int childErrno = 0;
    ssize_t got;
    do {
        got = read(errPipe[0], &childErrno, sizeof childErrno);
    } while (got < 0 && errno == EINTR);
    close(errPipe[0]);

    int status = 0;
    if (l.leaveOnHangup) {
        if (WaitOrLeave(pid, status) == WaitEnd::Left) return kBatchLeftRunning;
    } else {
        WaitWithTerminal(l, pid, status);
    }
    if (got == static_cast<ssize_t>(sizeof childErrno)) {
        startErrno = childErrno;
        return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Waits for the child, putting a stopped one back to work, and takes the
// terminal back afterwards.
void WaitWithTerminal(Launch& l, pid_t pid, int& status) {
    for (;;) {
        pid_t r = waitpid(pid, &status, WUNTRACED);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) break;
        if (WIFSTOPPED(status)) {
            // A stopped child would leave the door waiting for ever.
            if (l.terminal == Terminal::Foreground) {
                BlockTtou(true);
                tcsetpgrp(l.in, pid);
                BlockTtou(false);
                kill(-pid, SIGCONT);
            } else {
                kill(pid, SIGCONT);
            }
            continue;
        }
        break;
    }
    if (l.terminal == Terminal::Foreground) {
        BlockTtou(true);
        tcsetpgrp(l.in, getpgrp());
        BlockTtou(false);
    }
}

// Waits for a child in a session of its own until it ends or the call hangs
// up; then it is left running (nothing the door does can end it) and the
// door goes on to its own end.  A pidfd wakes the wait the moment the child
// ends; without one the once-a-second look finds it.
WaitEnd WaitOrLeave(pid_t pid, int& status) {
    int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    bool watchLine = true;
    WaitEnd end = WaitEnd::Ended;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG | WUNTRACED);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) break;
        if (r == pid && WIFSTOPPED(status)) {
            kill(pid, SIGCONT);  // a stopped child would leave the door waiting for ever
            continue;
        }
        if (r == pid) break;
        if (!WaitForChildOrHangup(pidFd, watchLine)) {
            end = WaitEnd::Left;
            break;
        }
    }
    if (pidFd >= 0) close(pidFd);
    return end;
}

void CloseIfOpen(int fd) {
    if (fd >= 0) close(fd);
}

// The console is opened non-blocking; a child reading or writing it must
// block as programs expect, so the flag is off while the child runs.
struct BlockingWhileChildRuns {
    int fd, flags;
    explicit BlockingWhileChildRuns(int f) : fd(f), flags(f >= 0 ? fcntl(f, F_GETFL) : -1) {
        if (flags >= 0 && (flags & O_NONBLOCK)) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    ~BlockingWhileChildRuns() {
        if (flags >= 0 && (flags & O_NONBLOCK)) (void)fcntl(fd, F_SETFL, flags);
    }
};

// The door's environment with each NAME=VALUE of extra set over it.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const std::string& x : extra) replaced = replaced || nameOf(x) == nameOf(entry);
        if (!replaced) env.push_back(entry);
    }
    for (const std::string& x : extra) env.push_back(x);
    return env;
}

}  // namespace

int RunBatch(const std::string& path, const std::vector<std::string>& args,
             const std::vector<std::string>& env) {
    Launch l;
    if (!env.empty()) l.env = EnvironmentWith(env);
    l.path = path;
    l.direct = ExecutableFile(path);
    l.words.push_back(path);
    std::string comspec = Interpreter();
    l.comspecPath = FindProgram(comspec);
    l.viaComspec.push_back(comspec);
    l.viaComspec.push_back(path);
    for (const std::string& a : args) {
        l.words.push_back(a);
        l.viaComspec.push_back(a);
    }
    int devNullIn = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int sink = ConsoleAttached() ? HighCopy(ConsoleFd()) : open("/dev/null", O_WRONLY | O_CLOEXEC);
    int in = devNullIn >= 0 ? HighCopy(devNullIn) : -1;
    CloseIfOpen(devNullIn);
    if (in < 0 || sink < 0) {
        CloseIfOpen(in);
        CloseIfOpen(sink);
        return -1;
    }
    l.in = in;
    l.out = l.err = sink;
    l.terminal = Terminal::None;
    l.leaveOnHangup = true;
    int e = 0;
    int status;
    {
        BlockingWhileChildRuns blocking(sink);
        status = RunChild(l, e);
    }
    close(in);
    close(sink);
    // Whatever it wrote went round the renderer.
    if (ConsoleAttached()) ConsoleRepaint();
    return status;
}

void RunShell() {
    Launch l;
    std::string comspec = Interpreter();
    l.comspecPath = FindProgram(comspec);
    l.viaComspec.push_back(comspec);
    l.direct = false;

    // The terminal is taken before the console lets go of it (ConsoleFd
    // answers -1 once it is out of raw mode).
    int fd = -1;
    if (ConsoleAttached()) {
        int console = ConsoleFd();
        fd = console >= 0 ? HighCopy(console) : -1;
        if (fd >= 0) l.terminal = tcgetpgrp(fd) == getpgrp() ? Terminal::Foreground : Terminal::Own;
    } else {
        int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
        fd = devNull >= 0 ? HighCopy(devNull) : -1;
        CloseIfOpen(devNull);
        l.terminal = Terminal::None;
    }
    int e = fd < 0 ? (errno ? errno : EBADF) : 0;
    ConsoleSuspend();
    if (fd >= 0) {
        l.in = l.out = l.err = fd;
        {
            BlockingWhileChildRuns blocking(fd);
            (void)RunChild(l, e);
        }
        close(fd);
    }
    ConsoleResume();
    if (e != 0) RaiseError(e == ENOMEM ? DosError::OutOfMemory : DosError::IllegalFunctionCall);
}
