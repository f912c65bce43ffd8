// The drop-file reader: picks the format from the end of
// DropFilePath and fills the caller record from the BBS's drop file (and,
// for the PCBoard formats, PCBOARD.DAT and the user file), keeping the values
// that go back to the BBS unchanged.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lintel/record.h"

enum class DropReadResult { Recognised, NotRecognised };

// Location numbers: which reader, and which of its files, was at work.
enum : int16_t {
    LocCallInfo = 20,
    LocDoorSys = 30,
    LocDorinfo = 40,
    LocPcbSys = 50,
    LocPcbDat = 60,
    LocPcbUsers = 70,
    LocUsersPcbSys = 80,
    LocUsersPcbDat = 90,
    LocUsersUsers = 100,
    LocUsersSys = 110,
    LocSfDoors = 120,
    LocChainTxt = 130,
    LocDoor32 = 140,
};

// Fills c from the drop file named by c.DropFilePath (already trimmed).  Its upper-cased form picks
// the format; once the whole read has succeeded it holds the path of the
// file that was read, as found on disk (in its own case), the name the
// write-back, REELREQ.BAT and --check use.  Returns NotRecognised, touching
// no file, when the name is of none of the eight formats.  A drop file,
// PCBOARD.DAT included, is a regular file of at most kLargestHostFile
// bytes.  A read failure does not return: a short file gets its message
// on the local screen, a blank PCBoard connect speed ends the process
// silently, anything else goes to ErrorMessage with the reader's location.
// DropFileKind is set only once the whole read has succeeded.
DropReadResult ReadDropFile(CallerRecord& c);

// The lines of the drop file last read that look out of place (a number
// line without a number, a control byte, a date that is not one, a
// DOOR32.SYS time left of more than a day), one "Warning: ..." text each
// in line order, for --check.  The door reads them by its rules all the same.
std::vector<std::string> DropFileWarnings();

// The format the end of an upper-cased path selects; None when none.
DropKind DropKindForPath(const std::string& path);

// The PCBOARD.SYS that sits beside a USERS.SYS path.
std::string PcbSysBeside(const std::string& usersSysPath);
// PCBOARD.DAT for a PCBOARD.SYS path: the last three characters become DAT.
std::string PcbDatFor(const std::string& pcbSysPath);
