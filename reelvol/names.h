// DOS names for archive members: the plain 8.3 test a requested name must
// pass in the door, and the short aliases (COMMAN~1.ZIP) given to members
// whose own base name is no such name, holds a colour-code character, or is
// taken already in the volume.  Aliases are unique across every volume of
// the door directory.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A plain DOS file name: one to eight name characters, optionally a dot and
// one to three more; no blank, control or non-ASCII byte, none of
// " / \ [ ] : | < > + = ; , * ? and no second dot; not a device name (CON...).
// The door's test of a typed name is the same but for the device names,
// which it takes.
bool IsDosName(const std::string& name);

// A name the listing may show as it is: a plain DOS name without the
// colour-code characters @ ^ | ` { } and with "~" only as an alias's own
// single "~digits" (a caller would see {4RED.TXT as RED.TXT in red, and could
// not ask for it).
bool ListableAsIs(const std::string& name);

// The last component of a member path, "/" and "\" both separating (a path
// with a drive letter or ".." keeps only its base name).
std::string MemberBaseName(const std::string& path);

// The alias of a base name with number n: the first usable characters of
// the name (six, fewer when the number is long, none for ~1000000), "~", n,
// and the first three usable characters of the extension (after the last
// dot).  Empty when n leaves no 8.3 name (more than seven digits).
std::string AliasFor(const std::string& base, int n);

// A compact set of names: 64-bit hashes in an open-addressed table (eight
// bytes a name, not the names' strings).  Two names with one hash count as
// one; that only ever costs an alias a number.
struct NameSet {
    std::vector<uint64_t> slots;
    size_t count = 0;
};
// True when the name was not in the set yet.
bool NameSetInsert(NameSet& s, std::string_view name);
bool NameSetHas(const NameSet& s, std::string_view name);
// Makes room for about count names at once.
void NameSetReserve(NameSet& s, size_t count);

// Names being given to one volume's members, one member at a time in the
// volume's order.
struct Naming {
    NameSet used;      // this volume's names so far
    NameSet reserved;  // the names its members had in its earlier listing
    NameSet earlier;   // aliases held by volumes before this one (volume order)
    NameSet later;     // aliases held by volumes after it
    std::unordered_map<std::string, int> nextNumber;  // per alias form, where the search goes on
};
// The name of the next member: its earlier name (previous, in reserved
// beforehand) when that may still be shown and no volume before this
// one holds it as well (lost then says so); else its base name as it is, in
// upper case, when listable and free; else the lowest alias free in the
// whole door directory.  Empty when no 8.3 name is left for it.
std::string NameMember(Naming& n, const std::string& base, const std::string& previous, bool& lost);

// One member to be named, in the volume's order.
struct NameRequest {
    std::string base;      // its base name
    std::string previous;  // the name it had in the earlier listing, or empty
};
// Names for every member of one volume on its own (NameMember with every
// earlier name reserved first).
std::vector<std::string> AssignNames(const std::vector<NameRequest>& members);

// DOS wildcard match of a requested name (? one character, * any run;
// "*.*" everything) against a listed name, without regard to case.
bool DosMatch(const std::string& pattern, const std::string& name);
