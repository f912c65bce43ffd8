// The sysop's terminal: opened in raw mode and restored at every ending,
// signals included; handed to the shell and taken back; painted by the
// renderer; its bytes read into the keyboard buffer through the key decoder.
#include "os/console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "os/clock.h"
#include "os/process.h"
#include "term/render.h"

namespace {

struct Console {
    int fd = -1;
    bool raw = false;
    termios saved{};
    ScreenModel shadow{};  // what the terminal shows
    bool shadowValid = false;
    int rows = 25, cols = 80;
    KeyDecoder decoder;
    std::deque<PcKey> keys;
};

Console Con;

// For the signal path: plain values a handler may read.
volatile sig_atomic_t SignalFd = -1;
volatile sig_atomic_t SignalRaw = 0;
termios SignalSaved{};

// The door draws on the terminal's alternate screen, as full-screen
// programs do, so the sysop's own screen (and cursor) come back when it
// ends: the status bar and the door's colours do not stay behind.
// Leaving: colours off, cursor shown, line wrap back on, a fresh line below
// the door's screen (for a terminal without an alternate screen), then the
// sysop's screen back.
const char kLeaveSequence[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[25;1H\r\n\x1b[?1049l";
const char kEnterSequence[] = "\x1b[?1049h\x1b[?7l";
constexpr size_t kMaxQueuedKeys = 256;

// Writes everything, waiting for a slow terminal at most a few seconds.
bool WriteAll(int fd, const char* data, size_t len) {
    int stalls = 0;
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n > 0) {
            data += n;
            len -= static_cast<size_t>(n);
            stalls = 0;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && stalls < 4) {
            pollfd pfd{fd, POLLOUT, 0};
            poll(&pfd, 1, 500);
            ++stalls;
            continue;
        }
        return false;
    }
    return true;
}

bool WriteAll(const std::string& s) { return WriteAll(Con.fd, s.data(), s.size()); }

// Raw mode spelled out: no input translation or flow control, no output
// processing, no echo, no line editing, no signal keys; 8-bit characters.
termios RawMode(termios t) {
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(CSIZE | PARENB);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;  // reads never block anyway: the descriptor is non-blocking
    t.c_cc[VTIME] = 0;
    return t;
}

bool EnterRaw() {
    termios raw = RawMode(Con.saved);
    if (tcsetattr(Con.fd, TCSANOW, &raw) != 0) return false;
    Con.raw = true;
    SignalRaw = 1;
    WriteAll(kEnterSequence);
    Con.shadowValid = false;
    Con.decoder = KeyDecoder{};
    return true;
}

void LeaveRaw(const char* sequence, size_t len) {
    if (Con.fd < 0 || !Con.raw) return;
    WriteAll(Con.fd, sequence, len);
    // A signal during the drain would leave the terminal raw: try again.
    while (tcsetattr(Con.fd, TCSADRAIN, &Con.saved) != 0 && errno == EINTR) {
    }
    Con.raw = false;
    SignalRaw = 0;
}

void CloseTerminal() {
    if (Con.fd < 0) return;
    SignalFd = -1;
    close(Con.fd);
    Con.fd = -1;
    Con.raw = false;
    SignalRaw = 0;
}

// Signals that would end the process with the terminal left raw: restore,
// then let the signal take its own course.  Only installed where nobody
// else handles the signal (the wait module turns SIGHUP and SIGTERM into a
// hang-up, whose ending restores the terminal the ordinary way).
void OnEndingSignal(int sig) {
    int saved = errno;
    ConsoleRestoreFromSignal();
    signal(sig, SIG_DFL);
    raise(sig);
    errno = saved;
}

void InstallEndingSignals() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0) continue;
        if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
        struct sigaction sa {};
        sa.sa_handler = OnEndingSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        sigaction(sig, &sa, nullptr);
    }
}

void TerminalSize() {
    winsize ws{};
    int rows = 25, cols = 80;
    if (ioctl(Con.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        rows = ws.ws_row;
        cols = ws.ws_col;
    }
    if (rows != Con.rows || cols != Con.cols) Con.shadowValid = false;
    Con.rows = rows;
    Con.cols = cols;
}

}  // namespace

void ConsoleRestoreFromSignal() {
    int fd = SignalFd;
    if (fd < 0 || !SignalRaw) return;
    SignalRaw = 0;
    ssize_t ignored = write(fd, kLeaveSequence, sizeof kLeaveSequence - 1);
    (void)ignored;
    tcsetattr(fd, TCSANOW, &SignalSaved);
}

bool ConsoleOpen(const std::string& device) {
    ConsoleHeadless();
    const char* path = device.empty() ? "/dev/tty" : device.c_str();
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    termios t{};
    if (!isatty(fd) || tcgetattr(fd, &t) != 0) {
        close(fd);
        return false;
    }
    Con.fd = fd;
    Con.saved = t;
    SignalSaved = t;
    SignalFd = fd;
    if (!EnterRaw()) {
        CloseTerminal();
        return false;
    }
    Con.shadow = Screen;
    Con.rows = Con.cols = -1;
    InstallEndingSignals();
    AtProcessEnd(ConsoleRestore);
    return true;
}

void ConsoleHeadless() {
    ConsoleRestore();
    CloseTerminal();
}

bool ConsoleAttached() { return Con.fd >= 0; }

int ConsoleFd() { return Con.raw ? Con.fd : -1; }

void ConsoleFlush() {
    if (Con.fd < 0 || !Con.raw) return;
    TerminalSize();
    std::string out = RenderDiff(Con.shadowValid ? &Con.shadow : nullptr, Screen, Con.rows, Con.cols);
    if (!Con.shadowValid && Screen.beeps > Con.shadow.beeps)
        out.append(std::min(Screen.beeps - Con.shadow.beeps, 3), '\a');
    bool ok = WriteAll(out);
    Con.shadow = Screen;
    // A write that did not get through leaves the terminal unknown.
    Con.shadowValid = ok;
}

void ConsoleRepaint() { Con.shadowValid = false; }

void ConsoleSuspend() {
    // The shell runs on the sysop's own screen, cleared.
    static const char kShell[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l\x1b[H\x1b[2J";
    LeaveRaw(kShell, sizeof kShell - 1);
}

void ConsoleResume() {
    if (Con.fd < 0 || Con.raw) return;
    EnterRaw();
}

// The door's last screen (a goodbye, an error) is painted before the
// terminal goes back to its own mode.
void ConsoleRestore() {
    ConsoleFlush();
    LeaveRaw(kLeaveSequence, sizeof kLeaveSequence - 1);
}

// ---------------------------------------------------------------------------
// The keyboard buffer

void KeyboardPoll() {
    if (Con.fd < 0 || !Con.raw) return;
    std::vector<PcKey> got;
    // An ESC whose wait ran out while nobody read the keyboard was a lone
    // ESC: a key typed later must not join it into an Alt key.
    int64_t due = KeyboardDeadline();
    if (due >= 0 && MonoMillis() >= due) KeyDecodeTimeout(Con.decoder, got);
    bool any = false;
    for (;;) {
        char buf[256];
        ssize_t n = read(Con.fd, buf, sizeof buf);
        if (n > 0) {
            KeyDecode(Con.decoder, std::string(buf, static_cast<size_t>(n)), got, MonoMillis());
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        // End of file or an error: the sysop's terminal is gone.
        ConsoleHeadless();
        break;
    }
    due = KeyboardDeadline();
    if (!any && due >= 0 && MonoMillis() >= due) KeyDecodeTimeout(Con.decoder, got);
    for (const PcKey& k : got)
        if (Con.keys.size() < kMaxQueuedKeys) Con.keys.push_back(k);
}

std::deque<PcKey>& KeyQueue() { return Con.keys; }

bool KeyRead(PcKey& key) {
    KeyboardPoll();
    if (Con.keys.empty()) return false;
    key = Con.keys.front();
    Con.keys.pop_front();
    return true;
}

void KeyPush(const PcKey& key) { Con.keys.push_back(key); }

void KeyPushText(const std::string& ascii) {
    for (char c : ascii) Con.keys.push_back(AsciiKey(static_cast<unsigned char>(c)));
}

int64_t KeyboardDeadline() { return KeyDecodeDeadline(Con.decoder); }
