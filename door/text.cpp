// The code page 437 form of the door's drawings, written in the source as
// their Unicode look-alikes.
#include "door/text.h"

#include <cstdint>

namespace {

struct Glyph {
    char32_t unicode;
    unsigned char cp437;
};

const Glyph kGlyphs[] = {
    {U'─', 0xC4}, {U'│', 0xB3}, {U'┌', 0xDA}, {U'┐', 0xBF}, {U'└', 0xC0}, {U'┘', 0xD9},
    {U'├', 0xC3}, {U'┤', 0xB4}, {U'┬', 0xC2}, {U'┴', 0xC1}, {U'╔', 0xC9}, {U'═', 0xCD},
    {U'╗', 0xBB}, {U'║', 0xBA}, {U'╚', 0xC8}, {U'╝', 0xBC}, {U'▒', 0xB1}, {U'█', 0xDB},
    {U'▀', 0xDF}, {U'▄', 0xDC}, {U'▌', 0xDD}, {U'▐', 0xDE}, {U'«', 0xAE}, {U'»', 0xAF},
};

}  // namespace

std::string Art(const char* utf8) {
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        char32_t cp = *p;
        int more = cp < 0x80 ? 0 : cp < 0xE0 ? 1 : cp < 0xF0 ? 2 : 3;
        if (more) cp &= 0x3F >> more;
        ++p;
        for (int i = 0; i < more && (*p & 0xC0) == 0x80; ++i, ++p) cp = (cp << 6) | (*p & 0x3F);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        unsigned char b = '?';
        for (const Glyph& g : kGlyphs)
            if (g.unicode == cp) b = g.cp437;
        out.push_back(static_cast<char>(b));
    }
    return out;
}
