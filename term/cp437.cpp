// Code page 437 and UTF-8: the glyph table, written as the glyphs
// themselves, and the conversions declared in cp437.h.
#include "term/cp437.h"

#include <array>

namespace {

// Bytes 0-31 (0 shows blank).
constexpr char kLowGlyphs[] = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
// Bytes 127-255; 255 is the no-break space.
constexpr char kHighGlyphs[] =
    "⌂"
    "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ"        // 80
    "áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"        // A0
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"        // C0
    "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";  // E0

// Fills table[first...] from glyphs; a glyph string of the wrong length
// stops the build (a throw cannot be evaluated at compile time).
constexpr void Fill(std::array<char32_t, 256>& table, std::string_view glyphs, size_t first, size_t count) {
    size_t at = first;
    while (!glyphs.empty()) {
        Utf8Char g = Utf8Decode(glyphs);
        if (g.length == 0 || at >= first + count) throw "bad code page 437 glyph table";
        table[at++] = g.cp;
        glyphs.remove_prefix(g.length);
    }
    if (at != first + count) throw "bad code page 437 glyph table";
}

constexpr std::array<char32_t, 256> BuildTable() {
    std::array<char32_t, 256> table{};
    Fill(table, kLowGlyphs, 0, 32);
    for (size_t c = 32; c < 127; ++c) table[c] = static_cast<char32_t>(c);
    Fill(table, kHighGlyphs, 127, 129);
    return table;
}

constexpr std::array<char32_t, 256> kCp437 = BuildTable();
static_assert(kCp437[0] == U' ' && kCp437[1] == U'☺' && kCp437[0x7F] == U'⌂' && kCp437[0xC4] == U'─' &&
              kCp437[0xDB] == U'█' && kCp437[0xFF] == 0xA0);

}  // namespace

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

char32_t Cp437ToUnicode(unsigned char c) { return kCp437[c]; }

std::string Cp437ToUtf8(unsigned char c) {
    std::string s;
    AppendUtf8(s, kCp437[c]);
    return s;
}

std::optional<unsigned char> Cp437FromUnicode(char32_t cp) {
    if (cp >= 0x20 && cp < 0x7F) return static_cast<unsigned char>(cp);
    for (int b = 128; b < 256; ++b)
        if (kCp437[b] == cp) return static_cast<unsigned char>(b);
    return std::nullopt;
}

std::string Cp437FromUtf8(std::string_view utf8, unsigned char noForm) {
    std::string out;
    while (!utf8.empty()) {
        Utf8Char g = Utf8Decode(utf8);
        if (g.length == 0) {
            out += static_cast<char>(noForm);
            utf8.remove_prefix(1);
            continue;
        }
        if (g.cp < 0x80)
            out += static_cast<char>(g.cp);
        else
            out += static_cast<char>(Cp437FromUnicode(g.cp).value_or(noForm));
        utf8.remove_prefix(g.length);
    }
    return out;
}
