// Helpers for driving the built programs from tests and benchmarks: pty
// pairs, starting a program in a new session (optionally with a controlling
// terminal), reading what it sends with a deadline, and waiting for its end.
#pragma once
#include <sys/types.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// A pty pair.  raw: the slave put in raw mode (as a BBS hands a native door
// its pty); otherwise the slave keeps the line discipline's defaults.
struct Pty {
    int master = -1, slave = -1;
    std::string slaveName;
    bool Open(bool raw);
    void CloseMaster();
    void CloseSlave();
    ~Pty();
};

struct Spawn {
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::string cwd;
    int in = -1, out = -1, err = -1;  // -1: /dev/null
    int fd3 = -1;                     // handed to the child as descriptor 3
    // A terminal descriptor that becomes the child's controlling terminal
    // (the child always starts a session of its own).
    int controllingTty = -1;
};
// Starts the program; -1 when it could not be started.
pid_t Start(const Spawn& s);

// Waits up to ms for the child to end.  True when it ended; exitCode is
// its exit status, or 128 + signal.
bool WaitEnd(pid_t pid, int ms, int& exitCode);
// Ends a child that is still running and reaps it.
void KillChild(pid_t pid);

// Reads from fd into buf until done(buf) holds, the deadline (ms from now)
// passes, or the other end is gone.  True when done held.
bool ReadUntil(int fd, std::string& buf, const std::function<bool(const std::string&)>& done, int ms);
// Reads whatever arrives within ms (or until the other end is gone).
std::string ReadFor(int fd, int ms);
// Reads until n bytes (or more, as they came) have arrived, or ms pass.
std::string ReadCount(int fd, size_t n, int ms = 2000);
bool WriteAllTo(int fd, const std::string& bytes);

// What a program run to its end gave: its exit status (-1 when it did not
// end) and what it wrote to standard output and error.
struct Ran {
    int code = -1;
    std::string out, err;
};

// Runs the program (argv[0] its path) to its end, standard output and error
// kept.  Its exit status (128 + a signal), or -1 when it did not start or
// end within ms.
int RunCaptured(const std::vector<std::string>& argv, std::string& out, std::string& err, int ms = 30000);

// Milliseconds on a monotonic clock.
int64_t NowMs();

// What this process wrote to its standard error while fn ran.
std::string StderrOf(const std::function<void()>& fn);

// How long a test waits for what the door is sure to do (start up, show a
// prompt, end by itself): only a backstop against a hanging test, far
// beyond what a loaded two-core machine under the sanitizers needs.
constexpr int kPatienceMs = 30000;
// How long the door may take to end once the caller's line hangs up or a
// hang-up signal arrives: ample for a loaded machine to notice and write
// the drop file back, and well under the 30-second timer tick that would
// end a door which had missed the hang-up.  How quickly the door notices
// is checked on the fake clock by the unit tests.
constexpr int kHangUpEndMs = 15000;

// Thrown by a caller's helper when a prompt it waits for never comes: the
// test stops at its first missed prompt (GoogleTest reports the exception
// as the test's one failure) instead of waiting out every later prompt.
struct PromptMissed : std::runtime_error {
    using std::runtime_error::runtime_error;
};
