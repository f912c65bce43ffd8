// The UTF-8 translation: the door's code page 437 bytes into UTF-8 on the
// way out and the caller's UTF-8 back into code page 437 on the way in.
#include "term/utf8.h"

#include "term/cp437.h"

std::string Utf8FromCp437(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // Below 128 the byte is ASCII or a control byte (ESC of a sequence,
        // CR, LF, BS, form feed): the terminal acts on it as it is.
        if (c < 0x80)
            out += ch;
        else
            AppendUtf8(out, Cp437ToUnicode(c));
    }
    return out;
}

namespace {

// The smallest character each length may carry: anything below is an
// over-long form, which could dress up a '/' or a CR.
constexpr char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};

void Complete(const Utf8InState& s, std::string& data) {
    Utf8Char u = Utf8Decode(std::string_view(reinterpret_cast<const char*>(s.held), s.have));
    if (u.length != s.have || u.cp < kSmallest[s.have] || u.cp > 0x10FFFF) return;
    if (u.cp >= 0xD800 && u.cp <= 0xDFFF) return;  // surrogates are no characters
    if (auto b = Cp437FromUnicode(u.cp)) data += static_cast<char>(*b);
}

}  // namespace

void Utf8Receive(Utf8InState& s, const unsigned char* bytes, size_t n, std::string& data) {
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = bytes[i];
        if (s.need != 0) {
            if (Utf8Continuation(c)) {
                s.held[s.have++] = c;
                if (s.have == s.need) {
                    Complete(s, data);
                    s.have = s.need = 0;
                }
                continue;
            }
            s.have = s.need = 0;  // cut short: what was held is dropped, c starts afresh
        }
        const size_t len = Utf8Length(c);
        if (len == 1) {
            data += static_cast<char>(c);
        } else if (len > 1) {
            s.held[0] = c;
            s.have = 1;
            s.need = len;
        }
        // A byte that cannot start a character is dropped.
    }
}
