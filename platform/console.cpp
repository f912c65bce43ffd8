// The local console on the sysop's terminal.  Divided into: the code page
// 437 glyph table; the renderer, which sends only the cells that changed
// against a copy of what the terminal shows; the terminal itself (raw mode,
// restored at every ending, signals included); the keyboard decoder that
// turns xterm and Linux console byte sequences into PC keys.
#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/process.h"

// ---------------------------------------------------------------------------
// Code page 437

namespace {

// The Unicode character each code page 437 byte shows as.  0 shows blank;
// 1-31 and 127 are the PC's graphic glyphs, never control characters.
constexpr char16_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The code page 437 byte for a character typed on a UTF-8 terminal; 0 when
// the code page has none (only printable characters are taken).
unsigned char Cp437FromUnicode(char32_t cp) {
    if (cp >= 0x20 && cp < 0x7F) return static_cast<unsigned char>(cp);
    for (int b = 128; b < 256; ++b)
        if (kCp437[b] == cp) return static_cast<unsigned char>(b);
    return 0;
}

}  // namespace

std::string Cp437ToUtf8(unsigned char c) {
    std::string s;
    AppendUtf8(s, kCp437[c]);
    return s;
}

// ---------------------------------------------------------------------------
// Renderer

namespace {

// PC colour number to ANSI colour number.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

const char kSmallNotice[] = "needs 80x25";

std::string Sgr(unsigned char attr) {
    int fg = attr & 7, bg = (attr >> 4) & 7;
    std::string s = "\x1b[0;";
    if (attr & 0x80) s += "5;";
    s += std::to_string((attr & 8 ? 90 : 30) + kPcToAnsi[fg]);
    s += ';';
    s += std::to_string(40 + kPcToAnsi[bg]);
    s += 'm';
    return s;
}

std::string MoveTo(int row, int col) {
    return "\x1b[" + std::to_string(row) + ';' + std::to_string(col) + 'H';
}

struct Painter {
    int rows, cols;        // what fits: at most 25 x 80
    bool small;            // the terminal is below 80 x 25
    int noticeRow, noticeCol, noticeLen;
    int termRow = -1, termCol = -1;  // terminal cursor; -1 unknown
    int termAttr = -1;
    std::string out;

    Painter(int termRows, int termCols) {
        if (termRows <= 0) termRows = 25;
        if (termCols <= 0) termCols = 80;
        rows = std::min(termRows, 25);
        cols = std::min(termCols, 80);
        small = termRows < 25 || termCols < 80;
        noticeLen = small ? std::min<int>(cols, sizeof kSmallNotice - 1) : 0;
        noticeRow = rows;
        noticeCol = cols - noticeLen + 1;
    }

    bool UnderNotice(int row, int col) const {
        return small && row == noticeRow && col >= noticeCol;
    }
    bool Shows(int row, int col) const { return row <= rows && col <= cols && !UnderNotice(row, col); }

    void Cell(int row, int col, const ScreenCell& c) {
        if (termRow != row || termCol != col) out += MoveTo(row, col);
        if (termAttr != c.attr) {
            out += Sgr(c.attr);
            termAttr = c.attr;
        }
        out += Cp437ToUtf8(c.ch);
        termRow = row;
        termCol = col + 1;
        // Past the terminal's last column the terminal's own idea of the
        // cursor differs between terminals: position explicitly next time.
        if (col >= cols) termRow = -1;
    }

    void Notice() {
        if (!small) return;
        out += MoveTo(noticeRow, noticeCol);
        out += "\x1b[0;97;41m";
        out.append(kSmallNotice, noticeLen);
        termRow = -1;
        termAttr = -1;
    }
};

bool SameCell(const ScreenCell& a, const ScreenCell& b) { return a.ch == b.ch && a.attr == b.attr; }

}  // namespace

std::string RenderDiff(const ScreenModel* prev, const ScreenModel& now, int rows, int cols) {
    Painter p(rows, cols);
    if (!prev) p.out += "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
    for (int r = 1; r <= p.rows; ++r)
        for (int c = 1; c <= p.cols; ++c) {
            const ScreenCell& cell = now.cell[r - 1][c - 1];
            if (!p.Shows(r, c)) continue;
            if (prev && SameCell(prev->cell[r - 1][c - 1], cell)) continue;
            p.Cell(r, c, cell);
        }
    if (!prev) p.Notice();

    bool drew = !p.out.empty();
    bool shown = now.cursorVisible && p.Shows(now.row, now.col);
    bool wasShown = prev && prev->cursorVisible && p.Shows(prev->row, prev->col);
    if (shown && (drew || !prev || prev->row != now.row || prev->col != now.col))
        p.out += MoveTo(now.row, now.col);
    if (shown && (!prev || !wasShown)) p.out += "\x1b[?25h";
    if (!shown && wasShown) p.out += "\x1b[?25l";
    if (prev && now.beeps > prev->beeps) p.out.append(std::min(now.beeps - prev->beeps, 3), '\a');
    return p.out;
}

// ---------------------------------------------------------------------------
// The terminal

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

// Colours off, cursor shown, line wrap back on, then a fresh line below the
// door's screen for the shell prompt.
const char kLeaveSequence[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[25;1H\r\n";
const char kEnterSequence[] = "\x1b[?7l";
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
        struct sigaction old{};
        if (sigaction(sig, nullptr, &old) != 0) continue;
        if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
        struct sigaction sa{};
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
    static const char kShell[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[H\x1b[2J";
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
// Keyboard

namespace {

constexpr int64_t kEscWaitMs = 50;
constexpr size_t kMaxSequence = 32;
constexpr unsigned char kEsc = 27;
constexpr unsigned char kShiftAlt = 8;

// PC scan codes of the keys that type ASCII characters (US layout).
constexpr unsigned char ScanOf(unsigned char c) {
    constexpr const char* rows[] = {
        "\x1b" "1234567890-=",   // scan 1..13
        "qwertyuiop[]",          // 16..27
        "asdfghjkl;'`",          // 30..41
        "\\zxcvbnm,./",          // 43..53
    };
    constexpr unsigned char first[] = {1, 16, 30, 43};
    constexpr const char* shifted[] = {
        "\x1b" "!@#$%^&*()_+",
        "QWERTYUIOP{}",
        "ASDFGHJKL:\"~",
        "|ZXCVBNM<>?",
    };
    if (c == ' ') return 57;
    if (c == '\r' || c == '\n') return 28;
    if (c == '\t') return 15;
    if (c == 8) return 14;
    for (int r = 0; r < 4; ++r)
        for (int i = 0; rows[r][i]; ++i)
            if (rows[r][i] == c || shifted[r][i] == c) return static_cast<unsigned char>(first[r] + i);
    if (c >= 1 && c <= 26) return ScanOf(static_cast<unsigned char>('a' + c - 1));  // Ctrl-letter
    return 0;
}

PcKey Ascii(unsigned char c) { return PcKey{c, ScanOf(c), 0}; }
PcKey Extended(unsigned char scan, unsigned char shift = 0) { return PcKey{0, scan, shift}; }

bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

PcKey AltLetter(unsigned char c) {
    return Extended(ScanOf(static_cast<unsigned char>(c | 0x20)), kShiftAlt);
}

// xterm's modifier parameter (1 + Shift 1, Alt 2, Ctrl 4) as PC shift bits.
unsigned char Modifiers(int param) {
    if (param < 2) return 0;
    int m = param - 1;
    return static_cast<unsigned char>((m & 1 ? 2 : 0) | (m & 4 ? 4 : 0) | (m & 2 ? kShiftAlt : 0));
}

// Keys named by a final letter: ESC [ X, ESC O X, ESC [ 1 ; mods X.
unsigned char LetterKey(unsigned char f) {
    switch (f) {
        case 'A': return 72;   // Up
        case 'B': return 80;   // Down
        case 'C': return 77;   // Right
        case 'D': return 75;   // Left
        case 'H': return 71;   // Home
        case 'F': return 79;   // End
        case 'P': return 59;   // F1
        case 'Q': return 60;
        case 'R': return 61;
        case 'S': return 62;   // F4
        default: return 0;
    }
}

// Keys named by a number: ESC [ n ~ (VT220 style, xterm and the Linux console).
unsigned char TildeKey(int n) {
    switch (n) {
        case 1: case 7: return 71;   // Home
        case 4: case 8: return 79;   // End
        case 2: return 82;           // Insert
        case 3: return 83;           // Delete
        case 5: return 73;           // Page Up
        case 6: return 81;           // Page Down
        case 11: case 12: case 13: case 14: case 15: return static_cast<unsigned char>(59 + n - 11);  // F1-F5
        case 17: case 18: case 19: case 20: case 21: return static_cast<unsigned char>(64 + n - 17);  // F6-F10
        case 23: return 133;         // F11
        case 24: return 134;         // F12
        default: return 0;
    }
}

// Splits "1;5" into numbers; false when anything but digits and ';' is there.
bool Numbers(const std::string& s, std::vector<int>& out) {
    out.assign(1, -1);
    for (unsigned char c : s) {
        if (c == ';') {
            out.push_back(-1);
        } else if (c >= '0' && c <= '9') {
            int& v = out.back();
            v = std::min(9999, (v < 0 ? 0 : v) * 10 + (c - '0'));
        } else {
            return false;
        }
    }
    return true;
}

// A complete ESC [ ... final or ESC O ... final sequence; scan 0 when unknown.
PcKey Sequence(unsigned char introducer, const std::string& params, unsigned char final) {
    std::vector<int> n;
    if (!Numbers(params, n)) return Extended(0);
    unsigned char mods = n.size() > 1 ? Modifiers(n[1]) : 0;
    if (final == '~' && introducer == '[') return Extended(TildeKey(n[0]), mods);
    if (final == 'Z' && introducer == '[') return Extended(15, 2);  // Shift-Tab
    if (final == 'M' && introducer == 'O') return Ascii('\r');       // keypad Enter
    if (introducer == 'O' && n.size() == 1 && n[0] > 1) mods = Modifiers(n[0]);
    // ESC [ 1 ; mods X carries a key; ESC [ 12 ; 34 R is a cursor report.
    if (introducer == '[' && n[0] > 1) return Extended(0);
    return Extended(LetterKey(final), mods);
}

void Deliver(std::vector<PcKey>& out, const PcKey& k) {
    if (k.ascii != 0 || k.scan != 0) out.push_back(k);
}

void Settle(KeyDecoder& d) {
    d.pending.clear();
    d.pendingSince = -1;
}

size_t Utf8Length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// A high byte that is not the start of a UTF-8 character: a meta key.
void MetaByte(unsigned char b, std::vector<PcKey>& out) {
    unsigned char c = b & 0x7F;
    if (IsLetter(c)) out.push_back(AltLetter(c));
}

void Feed(KeyDecoder& d, unsigned char b, std::vector<PcKey>& out, int64_t now);

// The decoder holds an ESC sequence or a UTF-8 character being read.
void Continue(KeyDecoder& d, unsigned char b, std::vector<PcKey>& out, int64_t now) {
    const unsigned char lead = static_cast<unsigned char>(d.pending[0]);
    if (lead != kEsc) {
        if ((b & 0xC0) != 0x80) {  // not a continuation: the lead was a meta key
            Settle(d);
            MetaByte(lead, out);
            Feed(d, b, out, now);
            return;
        }
        d.pending += static_cast<char>(b);
        if (d.pending.size() < Utf8Length(lead)) return;
        char32_t cp = lead & (0x7F >> d.pending.size());
        for (size_t i = 1; i < d.pending.size(); ++i) cp = (cp << 6) | (d.pending[i] & 0x3F);
        Settle(d);
        if (unsigned char c = Cp437FromUnicode(cp)) out.push_back(Ascii(c));
        return;
    }

    if (d.pending.size() == 1) {
        if (b == '[' || b == 'O') {
            d.pending += static_cast<char>(b);
        } else if (IsLetter(b)) {
            Settle(d);
            out.push_back(AltLetter(b));
        } else if (b < 0x20 || b == 0x7F) {
            // ESC, then a control key before the ESC was settled: both count.
            Settle(d);
            out.push_back(Ascii(kEsc));
            Feed(d, b, out, now);
        } else {
            Settle(d);  // Alt with a key that has no hot-key meaning
        }
        return;
    }

    const unsigned char intro = static_cast<unsigned char>(d.pending[1]);
    if (intro == '[' && d.pending.size() >= 3 && d.pending[2] == '[') {
        // Linux console F1-F5: ESC [ [ A .. ESC [ [ E
        Settle(d);
        if (b >= 'A' && b <= 'E') out.push_back(Extended(static_cast<unsigned char>(59 + b - 'A')));
        return;
    }
    if (intro == '[' && d.pending.size() == 2 && b == '[') {
        d.pending += static_cast<char>(b);
        return;
    }
    if (b >= 0x20 && b <= 0x3F) {  // parameters and intermediates
        if (d.pending.size() < kMaxSequence)
            d.pending += static_cast<char>(b);
        else
            d.pending.replace(2, std::string::npos, "?");  // too long: dropped at its end
        return;
    }
    if (b >= 0x40 && b <= 0x7E) {
        std::string params = d.pending.substr(2);
        Settle(d);
        Deliver(out, Sequence(intro, params, b));
        return;
    }
    // A byte that cannot be inside a sequence: the sequence is dropped and
    // the byte read afresh.
    Settle(d);
    Feed(d, b, out, now);
}

void Feed(KeyDecoder& d, unsigned char b, std::vector<PcKey>& out, int64_t now) {
    if (!d.pending.empty()) {
        Continue(d, b, out, now);
        return;
    }
    if (b == kEsc || Utf8Length(b) != 0) {
        d.pending.assign(1, static_cast<char>(b));
        d.pendingSince = now;
        return;
    }
    if (b >= 0x80) {
        MetaByte(b, out);
        return;
    }
    if (b == 0) return;                        // Ctrl-@ has no PC key
    if (b == 0x7F) {                           // terminals send DEL for Backspace
        out.push_back(Ascii(8));
        return;
    }
    out.push_back(Ascii(b));
}

}  // namespace

void KeyDecode(KeyDecoder& d, const std::string& bytes, std::vector<PcKey>& out, int64_t nowMs) {
    for (char c : bytes) Feed(d, static_cast<unsigned char>(c), out, nowMs);
}

void KeyDecodeTimeout(KeyDecoder& d, std::vector<PcKey>& out) {
    if (d.pending.empty()) return;
    if (d.pending.size() == 1) {
        unsigned char b = static_cast<unsigned char>(d.pending[0]);
        if (b == kEsc)
            out.push_back(Ascii(kEsc));
        else
            MetaByte(b, out);
    }
    Settle(d);  // a sequence cut short is dropped whole
}

std::string KeyText(const PcKey& k) {
    if (k.ascii != 0) return std::string(1, static_cast<char>(k.ascii));
    return std::string{'\0', static_cast<char>(k.scan)};
}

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
    for (char c : ascii) Con.keys.push_back(Ascii(static_cast<unsigned char>(c)));
}

int64_t KeyboardDeadline() {
    if (Con.decoder.pending.empty() || Con.decoder.pendingSince < 0) return -1;
    return Con.decoder.pendingSince + kEscWaitMs;
}
