// The request's records and the catalogue: the lookup of a typed name in a
// volume's listing (or REELINDX.DAT), the request log line, and the hand-
// over of a confirmed request to REELREQ.BAT with the end of the door.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Location numbers of the door's own file steps (in LINTEL.ERR).
enum : int16_t {
    LocCatalogue = 141,   // opening or reading the catalogue
    LocRequestLog = 142,  // appending the line to log.inf
};

// Width of a catalogue line's key field.
constexpr size_t kKeyWidth = 13;

// The first 13 characters of a catalogue line without its surrounding blanks.
std::string CatalogueKey(const std::string& line);

// True when the name (blanks already removed) is in the catalogue, or when
// no search is asked for.  Otherwise it has shown its not-found message and
// paused.  A catalogue that cannot be opened is reported as a run-time
// error (LINTEL.ERR) and ends the door.
bool CatalogueLookup(const std::string& name);
// The not-found message with its pause and the blanking after it; also
// the refusal of a name that is no plain DOS name.
void CatalogueNotFound(const std::string& name);
// The catalogue search alone, on the named file: true at the first line
// whose key equals the upper-cased name.  Raises DoorError when the file
// cannot be opened or read.
bool CatalogueHolds(const std::string& file, const std::string& name);

// The line log.inf gets, without its CR LF.
std::string RequestLogLine();
// What REELREQ.BAT receives, one word each: the port, the volume (when one
// was asked), then the names.
std::vector<std::string> RequestArguments();
// What REELREQ.BAT alone gets in its environment: REEL_CALLER (the caller's
// name), REEL_NODE, REEL_DROPFILE and REEL_DOORDIR (absolute paths).
std::vector<std::string> RequestEnvironment();

// Logs the request (when LogRequests is "Y"), runs REELREQ.BAT, clears the
// screen and ends the door with exit code 254.  Never returns.
[[noreturn]] void SubmitRequest();
