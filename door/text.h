// Small text helpers of the door: ASCII upper-casing and the removal of
// leading and trailing blanks, the two ways the door compares what a
// caller typed.
#pragma once
#include <string>

inline std::string UpperCase(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

inline std::string TrimBlanks(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

// True when s holds one of the seven colour-code characters.
inline bool HoldsColorCode(const std::string& s) { return s.find_first_of("@^|~`{}") != std::string::npos; }

// The door's drawings are written in the source with the Unicode look-alikes
// of their code page 437 characters; this gives the code page 437 bytes.
// ASCII passes through; a character without a code page 437 form becomes "?".
std::string Art(const char* utf8);
