// Text helpers of the tests and benchmarks.
#include "text.h"

std::vector<std::string> TextLines(const std::string& bytes, LineEnds ends) {
    std::vector<std::string> lines;
    std::string cur;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        bool crlf = c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n';
        bool end = crlf || (ends == LineEnds::Any && (c == '\r' || c == '\n'));
        if (!end) {
            cur += c;
            continue;
        }
        lines.push_back(cur);
        cur.clear();
        if (crlf) ++i;
    }
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

std::string JoinCrLf(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    return s;
}

bool Has(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

size_t Count(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
    return n;
}
