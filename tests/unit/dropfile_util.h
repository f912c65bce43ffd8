// Shared by the drop-file tests: fixtures, a read that reports how it
// ended (returned, message, error report), and builders for the PCBoard
// records so their offsets can be read in the tests.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lintel/call.h"
#include "lintel/dropread.h"
#include "lintel/dropwrite.h"
#include "lintel/record.h"
#include "os/process.h"
#include "term/screen.h"
#include "testenv.h"
#include "tests/support/pcboard.h"

inline std::string Fixture(const std::string& name) {
    std::string bytes = FixtureBytes("dropfiles", name);
    EXPECT_FALSE(bytes.empty()) << "fixture " << name;
    return bytes;
}

inline std::string Sample(const std::string& name) { return Fixture("samples/" + name); }

inline std::string UpperCase(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// The local screen as text, rows right-trimmed, joined by newlines.
inline std::string ScreenText() {
    std::string s;
    for (int16_t r = 1; r <= 25; ++r) {
        std::string row = ScreenRowText(r);
        row.erase(row.find_last_not_of(' ') + 1);
        s += row + "\n";
    }
    return s;
}

// The part of a LINTEL.ERR line that names the error and the location.
inline std::string Logged(int number, int location) {
    auto f = [](int v) { return std::string(v < 0 ? "-" : " ") + std::to_string(v < 0 ? -v : v) + " "; };
    return "Lintel: ERROR # " + f(number) + " in Line" + f(location) + " ON ";
}

struct ReadOutcome {
    bool returned = false;  // ReadDropFile came back
    DropReadResult result = DropReadResult::NotRecognised;
    bool ended = false;  // the process ended (message, silent end, error)
    int code = -1;
    std::string screen;
    std::string errLog;  // LINTEL.ERR in the current directory
    int beeps = 0;
};

// Reads the drop file at path (upper-cased, as start-up leaves it).
inline ReadOutcome ReadAs(const std::string& path) {
    ReadOutcome o;
    Call.caller.DropFilePath = UpperCase(path);
    try {
        o.result = ReadDropFile(Call.caller);
        o.returned = true;
    } catch (const DoorEnd& e) {
        o.ended = true;
        o.code = e.code;
    }
    o.screen = ScreenText();
    o.errLog = ReadFileBytes("LINTEL.ERR");
    o.beeps = Screen.beeps;
    return o;
}

// What start-up and the first time update give when no time has passed.
inline void AsIfNoTimePassed() {
    Call.caller.LocalMode = Call.caller.BaudText == "LOCAL";
    Call.caller.MinutesInDoor = 0;
    Call.caller.MinutesLeft = Call.caller.TimeLeftAtStart;
}

// ---------------------------------------------------------------- PCBoard records

// A PCBOARD.SYS record; the bytes the door does not read hold a pattern
// so a test can see that they come back as they were.
inline std::string PcbSysBytes() {
    return PcbSysRecord({.display = "-1",
                         .printer = " 0",
                         .pageBell = "-1",
                         .callerAlarm = " 0",
                         .sysopNext = " ",
                         .errorCorrected = "-1",
                         .graphics = "Y",
                         .nodeChat = "C",
                         .portSpeed = "38400",
                         .connectSpeed = "9600",
                         .userRecord = 2,
                         .firstName = "ANN",
                         .password = "SECRET",
                         .logonMinute = 555,
                         .minutesUsed = 10,
                         .logonTime = "09:15",
                         .timeAllowed = 120,
                         .downloadK = 2048,
                         .userName = "ANN EXAMPLE",
                         .timeLeft = 90,
                         .node = 3,
                         .comPort = "2"},
                        PcbSysFill::Pattern);
}

inline std::string PcbDatBytes(const std::string& usersFile) {
    std::string s;
    for (int n = 1; n <= 90; ++n) s += (n == 29 ? usersFile : "line " + std::to_string(n)) + "\r\n";
    return s;
}

// Three 400-byte user records; the caller is record 2.
inline std::string UserFileBytes() {
    std::string all;
    for (int n = 1; n <= 3; ++n) {
        std::string r(400, ' ');
        PutAt(r, 0, "USER " + std::to_string(n), 25);
        if (n == 2) {
            PutAt(r, 25, "SPRINGFIELD, IL", 24);
            PutAt(r, 61, "555-0199", 13);
            PutAt(r, 74, "555-0100", 13);
            PutAt(r, 87, "931207", 6);
            PutAt(r, 98, "Y", 1);
            PutAt(r, 99, "Z", 1);
            r[107] = 70;
            PutWordAt(r, 108, 42);
            r[110] = 24;
            PutWordAt(r, 111, 3);
            PutWordAt(r, 113, 11);
            PutAt(r, 123, "A comment of thirty characters", 30);
            PutWordAt(r, 183, 25);
            PutAt(r, 185, "991231", 6);
        } else {
            PutAt(r, 87, "000101", 6);
        }
        all += r;
    }
    return all;
}

inline std::string UsersSysBytes() {
    std::string r(258, '\0');
    for (size_t i = 0; i < 40; ++i) r[i] = static_cast<char>(0x40 + i);
    r[39] = 0;
    std::string name = "Ann Example";
    r.replace(40, name.size(), name);
    std::string city = "Springfield, IL";
    r.replace(66, city.size(), city);
    std::string pw = "secret";
    r.replace(91, pw.size(), pw);
    // Values unlike the user file's, so a field taken from the wrong file shows.
    PutAt(r, 104, "555-0299", 14);
    PutAt(r, 118, "555-0200", 14);
    r[140] = 1;
    r[141] = 'X';
    PutWordAt(r, 145, 300);
    PutWordAt(r, 147, 43);
    r[149] = 25;
    PutWordAt(r, 150, 4);
    PutWordAt(r, 152, 12);
    std::string comment = "Likes tapes";
    r.replace(158, comment.size(), comment);
    PutWordAt(r, 220, 30);
    PutWordAt(r, 250, 5);  // 252-253 already the sign extension (0)
    PutWordAt(r, 254, -2);
    PutWordAt(r, 256, -1);  // the sign extension of -2
    return r;
}

// The PCBoard files in the current directory, in lower case as a Linux
// sysop may keep them.
inline void WritePcbFiles(const TempDir& dir) {
    dir.Write("pcboard.sys", PcbSysBytes());
    dir.Write("pcboard.dat", PcbDatBytes("USERS"));
    dir.Write("users", UserFileBytes());
}
