// REELCAT's stand-in for the DOS directory search: FindFirst, the DOS way of
// matching a name against a pattern, and case-blind lookup of a path.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Attribute bits of a directory entry, as DOS numbers them.
constexpr unsigned char AttrReadOnly = 0x01;
constexpr unsigned char AttrHidden = 0x02;
constexpr unsigned char AttrDirectory = 0x10;
constexpr unsigned char AttrArchive = 0x20;

// DOS answers of a search that found nothing.
constexpr int FindFileNotFound = 2;
constexpr int FindPathNotFound = 3;
constexpr int FindAccessDenied = 5;
constexpr int FindNoMoreFiles = 18;

struct FindRecord {
    std::string Name;      // upper case, no directory, blank-padded to 12
    std::string DateText;  // mm-dd-yyyy, local time of the last change
    std::string TimeText;  // hh:mm:ss
    uint16_t Date = 0;     // DOS packed date and time
    uint16_t Time = 0;
    int32_t Size = 0;  // capped at the largest 32-bit size
    unsigned char Attributes = 0;
};

// Finds the first entry, in name order, that matches the path's last
// component (a name or a pattern with * and ?) in the path's directory.
// `path` ends in a zero byte; "\" counts as "/". Mask 0 finds ordinary files
// only; AttrDirectory adds directories, AttrHidden adds names starting with
// ".". Answers 0 and fills `found`, the DOS error code when nothing matched,
// or -1 when the path is empty or lacks its terminating zero.
int FindFirst(const std::string& path, int16_t mask, FindRecord& found);

// True when `name` matches `pattern` the DOS way, without regard to case:
// name and extension (after the last dot) are matched apart; "?" matches
// one character or the end of the part; "*" matches the rest of the part.
bool DosNameMatches(std::string_view pattern, std::string_view name);

// The path with each existing component found without regard to case
// (an exact match first). Components that do not exist stay as written.
std::string ResolveCase(const std::string& path);
