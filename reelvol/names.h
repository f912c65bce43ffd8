// DOS names for archive members: the plain 8.3 test a requested name must
// pass in the door, and the short aliases (COMMAN~1.ZIP) given to members
// whose own base name is no such name or is taken already in the volume.
#pragma once
#include <string>
#include <unordered_set>
#include <vector>

// A plain DOS file name: one to eight name characters, optionally a dot and
// one to three more; no blank, control or non-ASCII byte, none of
// " / \ [ ] : | < > + = ; , * ? and no second dot; not a device name (CON...).
bool IsDosName(const std::string& name);

// The last component of a member path, "/" and "\" both separating (a path
// with a drive letter or ".." keeps only its base name).
std::string MemberBaseName(const std::string& path);

// The alias of a base name with number n: the first usable characters of
// the name (six, fewer when the number is long), "~", n, and the first three
// usable characters of the extension (after the last dot).
std::string AliasFor(const std::string& base, int n);

// One member to be named, in the volume's order.
struct NameRequest {
    std::string base;      // its base name
    std::string previous;  // the name it had in the earlier listing, or empty
};
// Names for every member, unique within the volume: an earlier name is kept
// when it is still free; then a plain base name is used as it is (in upper
// case) the first time it appears; every other member gets the lowest free
// alias.
std::vector<std::string> AssignNames(const std::vector<NameRequest>& members);

// DOS wildcard match of a requested name (? one character, * any run;
// "*.*" everything) against a listed name, without regard to case.
bool DosMatch(const std::string& pattern, const std::string& name);
