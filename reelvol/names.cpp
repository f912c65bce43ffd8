// DOS 8.3 names and the aliases given to members whose own names are long,
// odd or taken, formed as DOS long-name aliases are and kept across rebuilds.
#include "reelvol/names.h"

#include <cstring>
#include <unordered_map>

#include "reelvol/fsys.h"

namespace {

// The rules of a plain DOS name: the lengths of the name and its
// extension, the characters allowed (printable ASCII but the marks DOS
// refuses; the dot only as the one separator) and the device names DOS
// reserves, which name no file whatever their extension.  A member listed
// under one could never be asked for.
struct DosNameRules {
    size_t stemMost;                // characters before the dot, at least one
    size_t extensionMost;           // characters after it, at least one when there is a dot
    unsigned char lowest, highest;  // no blank, control or non-ASCII byte
    const char* refused;            // printable characters refused, wildcards among them
    const char* const* devices;     // upper case, ended by nullptr
};

const char* const kReservedDevices[] = {
    "CON",  "PRN",  "AUX",  "NUL",  "CLOCK$", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3",   "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", nullptr,
};

constexpr DosNameRules kDosName{8, 3, '!', '~', "\"./\\[]:|<>+=;,*?", kReservedDevices};

// Below lowest lies the NUL byte, which strchr would find.
bool Refused(unsigned char c) {
    return c < kDosName.lowest || c > kDosName.highest || strchr(kDosName.refused, c) != nullptr;
}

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
    for (const char* const* d = kDosName.devices; *d != nullptr; ++d)
        if (stem == *d) return true;
    return false;
}

}  // namespace

bool ListableAsIs(const std::string& name) {
    if (!IsDosName(name) || name.find_first_of("@^|`{}") != std::string::npos) return false;
    size_t tilde = name.find('~');
    if (tilde == std::string::npos) return true;
    if (name.find('~', tilde + 1) != std::string::npos) return false;
    size_t end = name.find('.');
    if (end == std::string::npos) end = name.size();
    return tilde + 1 < end && tilde < end &&
           name.substr(tilde + 1, end - tilde - 1).find_first_not_of("0123456789") == std::string::npos;
}

bool IsDosName(const std::string& name) {
    size_t dot = name.find('.');
    std::string stem = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (stem.empty() || stem.size() > kDosName.stemMost) return false;
    if (dot != std::string::npos && (ext.empty() || ext.size() > kDosName.extensionMost)) return false;
    for (unsigned char c : stem + ext)
        if (Refused(c)) return false;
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
    if (n < 1 || tail.size() > 8) return "";
    // Six characters of the name with one digit, as DOS does; the number
    // grows into the rest of the stem.
    stem.resize(std::min(stem.size(), tail.size() <= 2 ? 6 : 8 - tail.size()));
    std::string alias = stem + tail;
    if (!ext.empty()) alias += "." + ext.substr(0, 3);
    return alias;
}

namespace {

uint64_t NameHash(std::string_view name) {
    uint64_t h = std::hash<std::string_view>{}(name);
    return h == 0 ? 1 : h;  // 0 marks a free slot
}

void NameSetGrow(NameSet& s, size_t atLeast = 0) {
    std::vector<uint64_t> old;
    old.swap(s.slots);
    size_t size = old.empty() ? 1024 : old.size() * 2;
    while (size < atLeast) size *= 2;
    s.slots.assign(size, 0);
    size_t mask = s.slots.size() - 1;
    for (uint64_t h : old) {
        if (h == 0) continue;
        size_t i = static_cast<size_t>(h) & mask;
        while (s.slots[i] != 0) i = (i + 1) & mask;
        s.slots[i] = h;
    }
}

}  // namespace

void NameSetReserve(NameSet& s, size_t count) {
    if (count * 10 > s.slots.size() * 7) NameSetGrow(s, count * 10 / 7 + 1);
}

bool NameSetInsert(NameSet& s, std::string_view name) {
    if ((s.count + 1) * 10 > s.slots.size() * 7) NameSetGrow(s);
    uint64_t h = NameHash(name);
    size_t mask = s.slots.size() - 1;
    size_t i = static_cast<size_t>(h) & mask;
    for (; s.slots[i] != 0; i = (i + 1) & mask)
        if (s.slots[i] == h) return false;
    s.slots[i] = h;
    ++s.count;
    return true;
}

bool NameSetHas(const NameSet& s, std::string_view name) {
    if (s.slots.empty()) return false;
    uint64_t h = NameHash(name);
    size_t mask = s.slots.size() - 1;
    for (size_t i = static_cast<size_t>(h) & mask; s.slots[i] != 0; i = (i + 1) & mask)
        if (s.slots[i] == h) return true;
    return false;
}

std::string NameMember(Naming& n, const std::string& base, const std::string& previous, bool& lost) {
    lost = false;
    std::string p = Upper(previous);
    if (!p.empty() && ListableAsIs(p)) {
        // A plain name may stand on several volumes; an alias belongs to
        // the first volume that holds it.
        bool alias = p != Upper(base);
        if (alias && NameSetHas(n.earlier, p))
            lost = true;
        else if (NameSetInsert(n.used, p))
            return p;
    }
    std::string plain = Upper(base);
    if (ListableAsIs(plain) && !NameSetHas(n.reserved, plain) && NameSetInsert(n.used, plain)) return plain;
    std::string form = AliasFor(base, 1);
    int& next = n.nextNumber[form];
    for (;;) {
        std::string alias = AliasFor(base, ++next);
        if (alias.empty()) return "";
        if (!NameSetHas(n.earlier, alias) && !NameSetHas(n.later, alias) && !NameSetHas(n.reserved, alias) &&
            NameSetInsert(n.used, alias))
            return alias;
    }
}

std::vector<std::string> AssignNames(const std::vector<NameRequest>& members) {
    Naming n;
    for (const NameRequest& m : members)
        if (!m.previous.empty()) NameSetInsert(n.reserved, Upper(m.previous));
    std::vector<std::string> names;
    names.reserve(members.size());
    bool lost = false;
    for (const NameRequest& m : members) names.push_back(NameMember(n, m.base, m.previous, lost));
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
