// Small text rules shared by the run time and the door: blanks trimmed the
// DOS way (only the blank character counts) and ASCII case conversion.
// Code page 437 bytes above 127 are left as they are.
#pragma once
#include <string>

inline std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

inline std::string TrimLeft(const std::string& s) {
    size_t a = s.find_first_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a);
}

inline std::string UpperCase(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}
