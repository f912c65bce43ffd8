// The door directory the application's end-to-end tests run in: the
// configuration with the door's six settings, a 52-line DOOR.SYS on COM1,
// the text files, three listings, REELINDX.DAT and a REELREQ.BAT that
// records its arguments.
#pragma once
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/proc.h"
#include "tests/support/tempdir.h"
#include "tests/support/text.h"

// Configuration lines 5 to 10.
struct Settings {
    std::string log = "Y", askVolume = "Y", wholeVolume = "N", maxFiles = "7", wildcards = "N", check = "Y";
};

inline std::vector<std::string> DoorSysLines() {
    std::vector<std::string> l(52, "0");
    l[0] = "COM1:";
    l[1] = "38400";
    l[4] = "38400";
    l[5] = "Y";
    l[6] = l[7] = l[8] = "N";
    l[9] = "JOHN DOE";
    l[10] = "Springfield";
    l[13] = "secretpw";
    l[14] = "100";
    l[16] = "12/07/93";
    l[18] = "90";
    l[19] = "GR";
    l[20] = "23";
    l[43] = "14:00";
    return l;
}

inline const std::vector<std::string> kVolume3 = {
    "GAME.ZIP           A game of skill                 120k",
    "DOCS.TXT           Documents for it                 18k",
    "LAST.ARJ           The last one                      9k",
};

// A REELREQ.BAT that records its arguments, one a line, in args.txt.
inline const char* kRecorder = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.txt\n";

// Writes the door's files into dir with write(name, bytes).
template <typename Write>
void WriteDoorFiles(const Settings& s, Write write) {
    write("REEL.CFG", JoinCrLf({"DOOR.SYS", "The Reel Board", "Jane", "Sysop", s.log, s.askVolume, s.wholeVolume,
                                 s.maxFiles, s.wildcards, s.check}));
    write("DOOR.SYS", JoinCrLf(DoorSysLines()));
    write("HELP.INF", "HELP TEXT OF THE DOOR\r\n");
    write("VOLUME", "LIST OF VOLUMES\r\n");
    write("1", "ONE.ZIP            volume one\r\n");
    write("3", JoinCrLf(kVolume3));
    write("12345", "LISTING 12345\r\n");
    write("REELINDX.DAT", "INDEXED.ZIP  in the index\r\nGAME.ZIP     volume 3\r\n");
    write("POST.MSG", "POST MESSAGE\r\n");
    write("REELREQ.BAT", kRecorder);
}
