// Text helpers of the tests and benchmarks: lines of a text, lines joined
// with CR LF, and whether and how often a text occurs.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Which ends end a line: CR LF, LF or CR alone (Any), or only CR LF (CrLf,
// so a bare LF or CR stays in the line and shows in a comparison).
enum class LineEnds { Any, CrLf };

// The lines of a text without their ends; a last line without an end
// counts when it is not empty.
std::vector<std::string> TextLines(const std::string& bytes, LineEnds ends = LineEnds::Any);

// The lines, each followed by CR LF.
std::string JoinCrLf(const std::vector<std::string>& lines);

// Whether needle occurs in hay.
bool Has(const std::string& hay, const std::string& needle);

// How often needle occurs in hay, overlapping occurrences included.
size_t Count(const std::string& hay, const std::string& needle);
