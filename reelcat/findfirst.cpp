// REELCAT's stand-in for the DOS directory search: FindFirst, the DOS way of
// matching a name against a pattern, and case-blind lookup of a path.
#include "findfirst.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperText(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = Upper(c);
    return out;
}

bool SameWithoutCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

// Name order: upper-cased names compared byte by byte, the raw names breaking ties.
bool BeforeInNameOrder(const std::string& a, const std::string& b) {
    std::string ua = UpperText(a), ub = UpperText(b);
    if (ua != ub) return ua < ub;
    return a < b;
}

bool MatchPart(std::string_view pattern, std::string_view name) {
    size_t at = 0;
    for (char p : pattern) {
        if (p == '*') return true;
        if (p == '?') {
            if (at < name.size()) ++at;
            continue;
        }
        if (at >= name.size() || Upper(name[at]) != Upper(p)) return false;
        ++at;
    }
    return at == name.size();
}

void SplitExtension(std::string_view name, std::string_view& base, std::string_view& ext) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        base = name;
        ext = {};
    } else {
        base = name.substr(0, dot);
        ext = name.substr(dot + 1);
    }
}

// A name DOS could not hold in a directory entry, and that would break a
// catalogue line in two.
bool HasControlBytes(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) {
        unsigned char b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

void FillTimes(time_t when, FindRecord& found) {
    struct tm local {};
    localtime_r(&when, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
    found.DateText = text;
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    found.TimeText = text;
    int year = std::clamp(local.tm_year + 1900 - 1980, 0, 127);
    found.Date = static_cast<uint16_t>((year << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    found.Time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

}  // namespace

bool DosNameMatches(std::string_view pattern, std::string_view name) {
    std::string_view patternBase, patternExt, nameBase, nameExt;
    SplitExtension(pattern, patternBase, patternExt);
    SplitExtension(name, nameBase, nameExt);
    return MatchPart(patternBase, nameBase) && MatchPart(patternExt, nameExt);
}

std::string ResolveCase(const std::string& path) {
    std::string resolved;
    size_t start = 0;
    if (!path.empty() && path[0] == '/') {
        resolved = "/";
        start = 1;
    }
    bool lost = false;  // once a component is missing, the rest stays as written
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != "." && part != ".." && !lost) {
            struct stat info {};
            std::string exact = resolved + part;
            if (lstat(exact.c_str(), &info) != 0) {
                std::string best;
                if (DIR* dir = opendir(resolved.empty() ? "." : resolved.c_str())) {
                    while (dirent* entry = readdir(dir)) {
                        std::string name = entry->d_name;
                        if (SameWithoutCase(name, part) && (best.empty() || BeforeInNameOrder(name, best)))
                            best = name;
                    }
                    closedir(dir);
                }
                if (best.empty())
                    lost = true;
                else
                    part = best;
            }
        }
        resolved += part;
        if (end == path.size()) break;
        resolved += '/';
        start = end + 1;
    }
    return resolved;
}

int FindFirst(const std::string& path, int16_t mask, FindRecord& found) {
    if (path.empty() || path.back() != '\0') return -1;
    std::string wanted = path.substr(0, path.find('\0'));
    if (wanted.empty()) return -1;
    std::replace(wanted.begin(), wanted.end(), '\\', '/');

    size_t slash = wanted.rfind('/');
    std::string directory = slash == std::string::npos ? "" : wanted.substr(0, slash + 1);
    std::string pattern = slash == std::string::npos ? wanted : wanted.substr(slash + 1);
    // DOS keeps names blank-padded, so trailing blanks of a search name match nothing more.
    pattern.erase(pattern.find_last_not_of(' ') + 1);
    bool wildcard = pattern.find_first_of("*?") != std::string::npos;

    std::string where = directory.empty() ? "." : ResolveCase(directory);
    DIR* dir = opendir(where.c_str());
    if (!dir) return errno == EACCES ? FindAccessDenied : FindPathNotFound;
    if (where.back() != '/') where += '/';

    std::string best;
    struct stat bestInfo {};
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || pattern.empty() || HasControlBytes(name)) continue;
        if (name[0] == '.' && !(mask & AttrHidden)) continue;
        if (!DosNameMatches(pattern, name)) continue;
        if (!best.empty() && !BeforeInNameOrder(name, best)) continue;
        struct stat info {};
        if (stat((where + name).c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode) ? !(mask & AttrDirectory) : !S_ISREG(info.st_mode)) continue;
        best = name;
        bestInfo = info;
    }
    closedir(dir);
    if (best.empty()) return wildcard ? FindNoMoreFiles : FindFileNotFound;

    found.Name = UpperText(best);
    if (found.Name.size() < 12) found.Name.append(12 - found.Name.size(), ' ');
    found.Size = static_cast<int32_t>(std::min<off_t>(bestInfo.st_size, INT32_MAX));
    found.Attributes = S_ISDIR(bestInfo.st_mode) ? AttrDirectory : AttrArchive;
    if (best[0] == '.') found.Attributes |= AttrHidden;
    if (access((where + best).c_str(), W_OK) != 0) found.Attributes |= AttrReadOnly;
    FillTimes(bestInfo.st_mtime, found);
    return 0;
}
