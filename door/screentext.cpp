// The code page 437 form of the door's drawings, written in the source as
// their Unicode look-alikes.
#include "door/screentext.h"

#include "term/cp437.h"

std::string Art(const char* utf8) { return Cp437FromUtf8(utf8, '?'); }

std::string CallerText(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    return out;
}
