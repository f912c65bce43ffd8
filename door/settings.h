// The door's own settings (lines 5 to 10 of the configuration file) and
// the two texts derived from them at start: the port for REELREQ.BAT and
// the file count shown in the file-number prompt.
#pragma once
#include <cstdint>
#include <string>

#include "lintel/record.h"
#include "os/files.h"

struct DoorSettingsRecord {
    std::string LogRequests;     // "Y": each submitted request adds a line to log.inf
    std::string AskVolume;       // "N": no volume question, names looked up in REELINDX.DAT
    std::string WholeVolume;     // "Y": the request covers the whole volume
    int16_t MaxFiles = 0;        // names per request, at most seven are held
    std::string AllowWildcards;  // "Y": names taken as typed, unsearched
    std::string CheckCatalogue;  // "N": no catalogue search
};

// The opt-in extensions after the six settings.  Line 11 "Y" (any case)
// adds the catalogue search and the caller's own requests to the menu;
// missing or anything else, and the door is as it always was.  Line 12,
// read only then, names the BBS's download area for restored files.
struct DoorExtrasRecord {
    std::string Extensions;    // configuration line 11
    std::string DownloadArea;  // configuration line 12, "" when there is none
};

// True when configuration line 11 turned the extensions on.
bool ExtensionsOn(const DoorExtrasRecord& extras);

// The two texts derived from the settings at start.
struct DoorSettingTexts {
    // "1" to "4", "0" in a local call: REELREQ.BAT's first argument.
    std::string PortText;
    // MaxFiles with one leading blank when not negative (" 7").
    std::string MaxFilesText;
};

// The door's configuration for one call: the settings, the extensions and
// the texts derived from them.  RunDoor holds the one copy and hands it to
// the routines that need it.
struct DoorConfig {
    DoorSettingsRecord settings;
    DoorExtrasRecord extras;
    DoorSettingTexts texts;
};

// A request holds seven names; a larger MaxFiles is treated as this.
constexpr int16_t kMaxNames = 7;

// Location numbers of settings errors: the configuration file's line that
// was being read (5 to 10), so LINTEL.ERR names the line to mend.
constexpr int16_t kFirstSettingsLine = 5;

// Why the settings could not be read: error number (InputPastEnd the file
// ended before the sixth setting, TypeMismatch a MaxFiles field without a
// number) and the configuration line (the location number).  number 0 when
// all went well.
struct SettingsFault {
    int16_t number = 0;
    int16_t line = 0;
};

// Reads the six settings from f, which stands just after line
// firstLine - 1, then the optional extension lines 11 and 12.  Each value is one field: leading blanks
// skipped, it ends at a comma or the line end, and text after a comma is the next value. Trailing blanks of a
// field are dropped as well.  A MaxFiles above seven is kept as read here; DeriveSettingTexts applies the
// limit.
// A failed read leaves config as it was.
SettingsFault ReadDoorSettings(TextFile& f, DoorConfig& config, int16_t firstLine = kFirstSettingsLine);

// PortText and MaxFilesText from the caller and the settings, after
// MaxFiles above seven has become seven.  True when it was lowered.
bool DeriveSettingTexts(DoorConfig& config, const CallerRecord& caller);

// "Y" / "N" tests of a setting, without regard to case.
bool SettingIs(const std::string& value, const char* letter);
