// The rules of a plain DOS file name as one table, and the test of a name
// against them.
#include "door/dosname.h"

#include <cstring>

namespace {

// What DOS allows in a file name typed at a prompt.  Device names (CON,
// NUL, COM1 ...) are not refused here: the door has always taken them as
// the names of files a caller asks the sysop for, and they only ever reach
// REELREQ.BAT as arguments or are looked up in the catalogue.
struct DosNameRules {
    size_t nameMost;                // characters before the dot, at least one
    size_t extensionMost;           // characters after it, at least one when there is a dot
    unsigned char lowest, highest;  // printable ASCII only: no blank, control or 8-bit byte
    const char* refused;            // printable characters DOS refuses (the dot but as the separator)
    const char* wildcards;          // name characters only where wildcards are allowed
};

constexpr DosNameRules kDosName{8, 3, '!', '~', "\"./\\[]:|<>+=;,", "?*"};

}  // namespace

bool PlainDosName(const std::string& name, bool wildcards) {
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > kDosName.nameMost) return false;
    if (dot != std::string::npos && (ext.empty() || ext.size() > kDosName.extensionMost)) return false;
    for (const std::string* part : {&base, &ext}) {
        for (unsigned char c : *part) {
            // Below lowest lies the NUL byte, which strchr would find.
            if (c < kDosName.lowest || c > kDosName.highest) return false;
            if (strchr(kDosName.refused, c) != nullptr) return false;
            if (!wildcards && strchr(kDosName.wildcards, c) != nullptr) return false;
        }
    }
    return true;
}
