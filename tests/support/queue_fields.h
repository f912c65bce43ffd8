// The one table of the queue's text forms that the door reads and reelvol
// writes: a caller's index key (the hex of the name's first hundred bytes)
// and an escaped field.  The two programs share no code; each keeps its
// own copy, and both are checked against these cases.
#pragma once
#include <string>

struct CallerKeyCase {
    std::string name;
    std::string key;
};

inline std::string RepeatedHex(const char* pair, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += pair;
    return s;
}

inline const CallerKeyCase kCallerKeyCases[] = {
    {"JO e", "4a4f2065"},
    {"", ""},
    {"\xe9t\xe9", "e974e9"},
    {"a\tb", "610962"},
    {std::string(100, 'a'), RepeatedHex("61", 100)},
    {std::string(150, 'a'), RepeatedHex("61", 100)},  // only the first hundred bytes count
};

struct UnescapeCase {
    const char* escaped;
    const char* text;
};

inline constexpr UnescapeCase kUnescapeCases[] = {
    {"plain", "plain"},
    {"a\\tb", "a\tb"},
    {"\\r\\n", "\r\n"},
    {"\\\\", "\\"},
    {"\\x41\\x7f\\x01", "A\x7f\x01"},
    {"\\x4", "x4"},    // too short for a hex escape: the x is kept
    {"\\x4g", "x4g"},  // not hex
    {"\\q", "q"},      // an unknown escape keeps the character
    {"end\\", "end\\"},
    {"a\\tb\\\\c\\x41\\x4", "a\tb\\cAx4"},
};
