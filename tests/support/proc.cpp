// Process and pty helpers for the tests and benchmarks.
#include "proc.h"
#include "tempdir.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

bool Pty::Open(bool raw) {
    char name[256];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return false;
    slaveName = name;
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    if (raw) {
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
    }
    return true;
}

void Pty::CloseMaster() {
    if (master >= 0) close(master);
    master = -1;
}

void Pty::CloseSlave() {
    if (slave >= 0) close(slave);
    slave = -1;
}

Pty::~Pty() {
    CloseMaster();
    CloseSlave();
}

pid_t Start(const Spawn& s) {
    std::vector<char*> argv;
    for (const std::string& a : s.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid != 0) return pid;

    // The child: a session of its own, so no terminal of the test's run
    // becomes the door's, except the one the test hands it.
    setsid();
    int null = open("/dev/null", O_RDWR);
    int in = s.in >= 0 ? s.in : null, out = s.out >= 0 ? s.out : null, err = s.err >= 0 ? s.err : null;
    if (s.controllingTty >= 0 && ioctl(s.controllingTty, TIOCSCTTY, 0) != 0) _exit(125);
    // dup2 onto 0-2 through fresh copies, so a descriptor already at 0-2 is kept.
    int fin = fcntl(in, F_DUPFD, 10), fout = fcntl(out, F_DUPFD, 10), ferr = fcntl(err, F_DUPFD, 10);
    int f3 = s.fd3 >= 0 ? fcntl(s.fd3, F_DUPFD, 10) : -1;
    dup2(fin, 0);
    dup2(fout, 1);
    dup2(ferr, 2);
    if (f3 >= 0) dup2(f3, 3);
    for (int fd = f3 >= 0 ? 4 : 3; fd < 1024; ++fd) close(fd);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    if (!s.cwd.empty() && chdir(s.cwd.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
}

int RunCaptured(const std::vector<std::string>& argv, std::string& out, std::string& err, int ms) {
    TempDir io;
    int outFd = open(io.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int errFd = open(io.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Spawn s;
    s.argv = argv;
    s.out = outFd;
    s.err = errFd;
    pid_t pid = Start(s);
    close(outFd);
    close(errFd);
    int code = -1;
    if (pid <= 0 || !WaitEnd(pid, ms, code)) {
        if (pid > 0) KillChild(pid);
        code = -1;
    }
    out = io.Read("out");
    err = io.Read("err");
    return code;
}

int64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool WaitEnd(pid_t pid, int ms, int& exitCode) {
    int64_t deadline = NowMs() + ms;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        }
        if (r < 0) return false;
        if (NowMs() >= deadline) return false;
        struct timespec nap = {0, 2000000};
        nanosleep(&nap, nullptr);
    }
}

void KillChild(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
}

bool ReadUntil(int fd, std::string& buf, const std::function<bool(const std::string&)>& done, int ms) {
    int64_t deadline = NowMs() + ms;
    for (;;) {
        if (done(buf)) return true;
        int64_t left = deadline - NowMs();
        if (left <= 0) return false;
        struct pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return done(buf);
        char chunk[4096];
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) {
            buf.append(chunk, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return done(buf);  // end of input, or EIO once the other side is closed
    }
}

std::string ReadFor(int fd, int ms) {
    std::string buf;
    ReadUntil(
        fd, buf, [](const std::string&) { return false; }, ms);
    return buf;
}

std::string ReadCount(int fd, size_t n, int ms) {
    std::string buf;
    ReadUntil(
        fd, buf, [n](const std::string& b) { return b.size() >= n; }, ms);
    return buf;
}

bool WriteAllTo(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string StderrOf(const std::function<void()>& fn) {
    fflush(stderr);
    FILE* caught = tmpfile();
    int saved = dup(2);
    dup2(fileno(caught), 2);
    fn();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string out;
    rewind(caught);
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, caught)) > 0;) out.append(buf, n);
    fclose(caught);
    return out;
}
