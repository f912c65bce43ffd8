// The hand-over of a confirmed request: its line in the request log, the
// arguments and environment REELREQ.BAT gets, and the end of the door.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "door/restore.h"
#include "door/settings.h"
#include "lintel/record.h"

// Location number of the request log step (in LINTEL.ERR); the catalogue's
// step before it is 141.
enum : int16_t {
    LocRequestLog = 142,  // appending the line to log.inf
};

// The line log.inf gets for the caller's request, without its CR LF: the
// name, " Restored", the name slots, " vol#", the volume shown, the date
// and time.
std::string RequestLogLine(const RestoreRequest& r, const CallerRecord& caller);
// What REELREQ.BAT receives, one word each: the port, the volume (when one
// was asked), then the names ("*.*" for the whole volume).
std::vector<std::string> RequestArguments(const RestoreRequest& r, const DoorSettingTexts& texts);
// What REELREQ.BAT alone gets in its environment: REEL_CALLER (the caller's
// name), REEL_NODE, REEL_DROPFILE and REEL_DOORDIR (absolute paths).
std::vector<std::string> RequestEnvironment(const CallerRecord& caller);

// Logs the request (when LogRequests is "Y"), runs REELREQ.BAT, clears the
// screen and ends the door with exit code 254.  Never returns.
[[noreturn]] void SubmitRequest(const RestoreRequest& r, const DoorSettingsRecord& settings,
                                const DoorSettingTexts& texts, const CallerRecord& caller);
