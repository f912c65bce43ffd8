// Code page 437 and UTF-8: the one table of the character each code page
// 437 byte shows as, and the UTF-8 encoding and decoding between the two
// that the local console and the door's drawings share.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// How many bytes the UTF-8 character a byte starts takes: 1 for ASCII, 2-4
// for a lead byte, 0 for a byte that cannot start one (a continuation byte,
// C0, C1, F5-FF).
constexpr size_t Utf8Length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

constexpr bool Utf8Continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// One character read from the start of a UTF-8 text; length 0 when the text
// does not start with a whole one (empty, cut short, or a byte out of place).
// The decoding is by the bit pattern alone: an over-long form gives its value.
struct Utf8Char {
    char32_t cp;
    size_t length;
};

constexpr Utf8Char Utf8Decode(std::string_view s) {
    if (s.empty()) return {0, 0};
    const auto lead = static_cast<unsigned char>(s[0]);
    const size_t n = Utf8Length(lead);
    if (n == 0 || s.size() < n) return {0, 0};
    char32_t cp = n == 1 ? lead : lead & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (!Utf8Continuation(b)) return {0, 0};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, n};
}

// Appends the UTF-8 form of a character of the Basic Multilingual Plane.
void AppendUtf8(std::string& out, char32_t cp);

// The character a code page 437 byte shows as: 0 shows blank, 1-31 and 127
// are the PC's graphic glyphs, never control characters.
char32_t Cp437ToUnicode(unsigned char c);
// The same in UTF-8, for a UTF-8 terminal or caller.
std::string Cp437ToUtf8(unsigned char c);

// The code page 437 byte that shows as cp, for printable characters only
// (ASCII 32-126 and the upper 128 glyphs); none for anything else.
std::optional<unsigned char> Cp437FromUnicode(char32_t cp);

// UTF-8 text as code page 437 bytes: ASCII passes through as it is; a
// character without a code page 437 form, and a byte that is not part of a
// whole character, become noForm.
std::string Cp437FromUtf8(std::string_view utf8, unsigned char noForm);
