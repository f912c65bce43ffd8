// DOS 8.3 names and the aliases given to members whose own names are long,
// odd or taken, formed as DOS long-name aliases are and kept across rebuilds.
#include "reelvol/names.h"

#include <cstring>
#include <unordered_map>

#include "reelvol/fsys.h"

namespace {

// Characters DOS refuses in a name (besides blanks, control bytes and the
// dot, which separates the extension).
bool Refused(unsigned char c) { return c <= ' ' || c >= 0x7f || strchr("\"/\\[]:|<>+=;,*?", c) != nullptr; }

// Characters an alias is made of: letters, digits and a few marks; the
// colour-code characters (@ ^ | ~ ` { }) stay out so a listing line never
// colours itself, apart from the alias's own single "~".
bool Usable(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || strchr("!#$%&'()-_", c) != nullptr;
}

// The usable characters of part in upper case: blanks and dots dropped,
// anything else unusable becomes "_".
std::string UsablePart(const std::string& part) {
    std::string out;
    for (unsigned char c : Upper(part)) {
        if (c == ' ' || c == '.') continue;
        out += Usable(c) ? static_cast<char>(c) : '_';
    }
    return out;
}

bool DeviceName(const std::string& stem) {
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
    for (const char* d : kDevices)
        if (stem == d) return true;
    return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && stem[3] >= '1' &&
           stem[3] <= '9';
}

}  // namespace

bool IsDosName(const std::string& name) {
    size_t dot = name.find('.');
    std::string stem = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (stem.empty() || stem.size() > 8) return false;
    if (dot != std::string::npos && (ext.empty() || ext.size() > 3)) return false;
    for (unsigned char c : stem + ext)
        if (Refused(c) || c == '.') return false;
    return !DeviceName(Upper(stem));
}

std::string MemberBaseName(const std::string& path) {
    size_t end = path.find_last_not_of("/\\");
    if (end == std::string::npos) return "";
    size_t start = path.find_last_of("/\\", end);
    std::string base = path.substr(start == std::string::npos ? 0 : start + 1,
                                   end - (start == std::string::npos ? 0 : start + 1) + 1);
    // "C:NAME" names NAME on drive C.
    if (base.size() > 2 && base[1] == ':' && isalpha(static_cast<unsigned char>(base[0])))
        base = base.substr(2);
    return base;
}

std::string AliasFor(const std::string& base, int n) {
    size_t dot = base.rfind('.');
    // A leading dot (".profile") starts no extension.
    if (dot == 0) dot = std::string::npos;
    std::string stem = UsablePart(base.substr(0, dot));
    std::string ext = dot == std::string::npos ? "" : UsablePart(base.substr(dot + 1));
    if (stem.empty()) stem = "_";
    std::string tail = "~" + std::to_string(n);
    stem = stem.substr(0, 8 - std::min<size_t>(tail.size(), 7));
    if (stem.size() > 6 && tail.size() <= 2) stem.resize(6);
    std::string alias = stem + tail;
    if (!ext.empty()) alias += "." + ext.substr(0, 3);
    return alias;
}

std::vector<std::string> AssignNames(const std::vector<NameRequest>& members) {
    std::vector<std::string> names(members.size());
    std::unordered_set<std::string> used;
    // Where the search for a free number goes on for each alias form, so a
    // name repeated in many directories costs no more than once each.
    std::unordered_map<std::string, int> nextNumber;
    for (size_t i = 0; i < members.size(); ++i) {
        const std::string& p = members[i].previous;
        if (!p.empty() && IsDosName(p) && used.insert(Upper(p)).second) names[i] = Upper(p);
    }
    for (size_t i = 0; i < members.size(); ++i) {
        if (!names[i].empty()) continue;
        const std::string& base = members[i].base;
        if (IsDosName(base) && used.insert(Upper(base)).second) {
            names[i] = Upper(base);
            continue;
        }
        int& n = nextNumber[AliasFor(base, 1)];
        for (;;) {
            std::string alias = AliasFor(base, ++n);
            if (used.insert(alias).second) {
                names[i] = alias;
                break;
            }
        }
    }
    return names;
}

bool DosMatch(const std::string& pattern, const std::string& name) {
    std::string p = Upper(pattern), s = Upper(name);
    if (p == "*.*" || p == "*") return true;
    // Iterative glob with one backtrack point for the last "*".
    size_t pi = 0, si = 0, star = std::string::npos, mark = 0;
    while (si < s.size()) {
        if (pi < p.size() && (p[pi] == '?' || p[pi] == s[si])) {
            ++pi;
            ++si;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = si;
        } else if (star != std::string::npos) {
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    // "NAME.*" also matches NAME without an extension.
    if (pi + 2 == p.size() && p[pi] == '.' && p[pi + 1] == '*' && s.find('.') == std::string::npos)
        return true;
    return pi == p.size();
}
