// The catalogue lookup: a typed name searched for in a volume's listing
// (or REELINDX.DAT) by the line's 13-column key field, and the message a
// caller gets when it is not there.
#pragma once
#include <cstdint>
#include <string>

#include "door/columns.h"
#include "door/settings.h"

// Location number of the catalogue step (in LINTEL.ERR).
enum : int16_t {
    LocCatalogue = 141,  // opening or reading the catalogue
};

// The first 13 characters of a catalogue line without its surrounding blanks.
std::string CatalogueKey(const std::string& line);

// True when the name (blanks already removed) is in the catalogue of the
// volume (its listing file; REELINDX.DAT when no volume is asked), or when
// the settings ask for no search.  Otherwise it has shown its not-found
// message and paused.  A catalogue that cannot be opened is reported as a
// run-time error (LINTEL.ERR) and ends the door.
bool CatalogueLookup(const std::string& name, const std::string& volume, const DoorSettingsRecord& settings);
// The not-found message naming the volume ("" when none was asked), with
// its pause and the blanking after it; also the refusal of a name that is
// no plain DOS name.
void CatalogueNotFound(const std::string& name, const std::string& volume);
// The catalogue search alone, on the named file: true at the first line
// whose key equals the upper-cased name.  Raises DoorError when the file
// cannot be opened or read.
bool CatalogueHolds(const std::string& file, const std::string& name);
