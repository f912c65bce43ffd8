// The one table of DOS file names that every program's own copy of the
// name rules is checked against: the door's PlainDosName (the names a
// caller may type, without and with wildcards allowed) and reelvol's
// IsDosName (the names a member may be listed under).  The two programs
// share no code; where they differ, they differ here on purpose.
#pragma once

struct DosNameCase {
    const char* name;
    bool door;           // PlainDosName(name, false)
    bool doorWildcards;  // PlainDosName(name, true)
    bool reelvol;        // IsDosName(name)
};

inline constexpr DosNameCase kDosNameCases[] = {
    // Lengths: one to eight, a dot, one to three.
    {"A", true, true, true},
    {"A.B", true, true, true},
    {"GAME.ZIP", true, true, true},
    {"game.zip", true, true, true},
    {"12345678.123", true, true, true},
    {"PKZ204G.EXE", true, true, true},
    {"", false, false, false},
    {".", false, false, false},
    {"..", false, false, false},
    {".ZIP", false, false, false},
    {".profile", false, false, false},
    {"A.", false, false, false},
    {"123456789", false, false, false},
    {"123456789.TXT", false, false, false},
    {"A.ABCD", false, false, false},
    {"A.B.C", false, false, false},
    // Characters: printable ASCII but the marks DOS refuses.
    {"$OLD~1.TX_", true, true, true},
    {"$(X)", true, true, true},
    {"-X", true, true, true},
    {"@X@", true, true, true},
    {"`X`", true, true, true},
    {"A B", false, false, false},
    {"A\tB", false, false, false},
    {"\x1b[2J", false, false, false},
    {"A\x7f", false, false, false},
    {"\xe9T\xe9", false, false, false},
    {"caf\xc3\xa9.txt", false, false, false},
    {"A\"B", false, false, false},
    {"A/B", false, false, false},
    {"A\\B", false, false, false},
    {"A[B", false, false, false},
    {"A]B", false, false, false},
    {"A:B", false, false, false},
    {"A|B", false, false, false},
    {"A<B", false, false, false},
    {"A>B", false, false, false},
    {"A+B", false, false, false},
    {"A=B", false, false, false},
    {"A;B", false, false, false},
    {"A,B", false, false, false},
    // Wildcards: name characters for the door when the sysop allows them;
    // never part of a listed name.
    {"A?", false, true, false},
    {"A*.ZIP", false, true, false},
    {"*.*", false, true, false},
    {"FILE?.Z*", false, true, false},
    // Device names: reelvol never lists a member under one (DOS would open
    // the device), while the door takes them as names a caller may ask
    // for, as it always has.
    {"CON", true, true, false},
    {"con.txt", true, true, false},
    {"NUL", true, true, false},
    {"PRN.ZIP", true, true, false},
    {"AUX", true, true, false},
    {"CLOCK$", true, true, false},
    {"COM1.ZIP", true, true, false},
    {"LPT9", true, true, false},
    // Not device names.
    {"COM10", true, true, true},
    {"COM0", true, true, true},
    {"CONS", true, true, true},
};
