// The key decoder: xterm and Linux console byte sequences, meta bytes and
// UTF-8 characters into PC keys (see keys.h).
#include "term/keys.h"

#include <algorithm>

#include "term/cp437.h"

namespace {

constexpr int64_t kEscWaitMs = 50;
constexpr size_t kMaxSequence = 32;
constexpr unsigned char kEsc = 27;

// PC scan codes of the keys that type ASCII characters (US layout).
constexpr unsigned char ScanOf(unsigned char c) {
    constexpr const char* rows[] = {
        "\0331234567890-=",  // scan 1..13 (ESC first)
        "qwertyuiop[]",      // 16..27
        "asdfghjkl;'`",      // 30..41
        "\\zxcvbnm,./",      // 43..53
    };
    constexpr unsigned char first[] = {1, 16, 30, 43};
    constexpr const char* shifted[] = {
        "\033!@#$%^&*()_+",
        "QWERTYUIOP{}",
        "ASDFGHJKL:\"~",
        "|ZXCVBNM<>?",
    };
    if (c == ' ') return ScanSpace;
    if (c == '\r' || c == '\n') return ScanEnter;
    if (c == '\t') return ScanTab;
    if (c == 8) return ScanBackspace;
    for (int r = 0; r < 4; ++r)
        for (int i = 0; rows[r][i]; ++i)
            if (rows[r][i] == c || shifted[r][i] == c) return static_cast<unsigned char>(first[r] + i);
    if (c >= 1 && c <= 26) return ScanOf(static_cast<unsigned char>('a' + c - 1));  // Ctrl-letter
    return 0;
}

PcKey Extended(unsigned char scan, unsigned char shift = 0) { return PcKey{0, scan, shift}; }

bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

PcKey AltLetter(unsigned char c) { return Extended(ScanOf(static_cast<unsigned char>(c | 0x20)), ShiftAlt); }

// xterm's modifier parameter (1 + Shift 1, Alt 2, Ctrl 4) as PC shift bits.
unsigned char Modifiers(int param) {
    if (param < 2) return 0;
    int m = param - 1;
    return static_cast<unsigned char>((m & 1 ? ShiftLeftShift : 0) | (m & 4 ? ShiftCtrl : 0) |
                                      (m & 2 ? ShiftAlt : 0));
}

// Keys named by a final letter: ESC [ X, ESC O X, ESC [ 1 ; mods X.
unsigned char LetterKey(unsigned char f) {
    switch (f) {
        case 'A': return ScanUp;
        case 'B': return ScanDown;
        case 'C': return ScanRight;
        case 'D': return ScanLeft;
        case 'H': return ScanHome;
        case 'F': return ScanEnd;
        case 'P': return ScanF1;
        case 'Q': return ScanF2;
        case 'R': return ScanF3;
        case 'S': return ScanF4;
        default: return 0;
    }
}

// Keys named by a number: ESC [ n ~ (VT220 style, xterm and the Linux console).
unsigned char TildeKey(int n) {
    switch (n) {
        case 1:
        case 7: return ScanHome;
        case 4:
        case 8: return ScanEnd;
        case 2: return ScanInsert;
        case 3: return ScanDelete;
        case 5: return ScanPageUp;
        case 6: return ScanPageDown;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15: return static_cast<unsigned char>(ScanF1 + n - 11);  // F1-F5
        case 17:
        case 18:
        case 19:
        case 20:
        case 21: return static_cast<unsigned char>(ScanF6 + n - 17);  // F6-F10
        case 23: return ScanF11;
        case 24: return ScanF12;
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
    if (final == 'Z' && introducer == '[') return Extended(ScanTab, ShiftLeftShift);  // Shift-Tab
    if (final == 'M' && introducer == 'O') return AsciiKey('\r');                     // keypad Enter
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
        if (!Utf8Continuation(b)) {  // not a continuation: the lead was a meta key
            Settle(d);
            MetaByte(lead, out);
            Feed(d, b, out, now);
            return;
        }
        d.pending += static_cast<char>(b);
        if (d.pending.size() < Utf8Length(lead)) return;
        char32_t cp = Utf8Decode(d.pending).cp;
        Settle(d);
        if (auto c = Cp437FromUnicode(cp)) out.push_back(AsciiKey(*c));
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
            out.push_back(AsciiKey(kEsc));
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
        if (b >= 'A' && b <= 'E') out.push_back(Extended(static_cast<unsigned char>(ScanF1 + b - 'A')));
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
    if (b == kEsc || Utf8Length(b) > 1) {
        d.pending.assign(1, static_cast<char>(b));
        d.pendingSince = now;
        return;
    }
    if (b >= 0x80) {
        MetaByte(b, out);
        return;
    }
    if (b == 0) return;  // Ctrl-@ has no PC key
    if (b == 0x7F) {     // terminals send DEL for Backspace
        out.push_back(AsciiKey(8));
        return;
    }
    out.push_back(AsciiKey(b));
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
            out.push_back(AsciiKey(kEsc));
        else
            MetaByte(b, out);
    }
    Settle(d);  // a sequence cut short is dropped whole
}

PcKey AsciiKey(unsigned char c) { return PcKey{c, ScanOf(c), 0}; }

int64_t KeyDecodeDeadline(const KeyDecoder& d) {
    if (d.pending.empty() || d.pendingSince < 0) return -1;
    return d.pendingSince + kEscWaitMs;
}

std::string KeyText(const PcKey& k) {
    if (k.ascii != 0) return std::string(1, static_cast<char>(k.ascii));
    return std::string{'\0', static_cast<char>(k.scan)};
}

KeyEvent KeyEventOf(const PcKey& k) {
    KeyEvent e;
    e.fromKeyboard = true;
    if (k.ascii == 0) {
        switch (k.scan) {
            case ScanUp: e.name = KeyName::Up; break;
            case ScanDown: e.name = KeyName::Down; break;
            case ScanLeft: e.name = KeyName::Left; break;
            case ScanRight: e.name = KeyName::Right; break;
            case ScanHome: e.name = KeyName::Home; break;
            default: break;
        }
        return e;
    }
    switch (k.ascii) {
        case '\r': e.name = KeyName::Enter; break;
        case '\b': e.name = KeyName::Backspace; break;
        case 27: e.name = KeyName::Escape; break;
        default:
            if (k.ascii >= 31 && k.ascii <= 127) {
                e.name = KeyName::Char;
                e.ch = static_cast<char>(k.ascii);
            }
    }
    return e;
}

KeyEvent LineKeyEvent(unsigned char b) {
    KeyEvent e;
    if (b == '\b' || b == 127) {
        e.name = KeyName::Backspace;
    } else if (b == '\r') {
        e.name = KeyName::Enter;
    } else if (b >= 31 && b < 127) {
        e.name = KeyName::Char;
        e.ch = static_cast<char>(b);
    }
    return e;
}
