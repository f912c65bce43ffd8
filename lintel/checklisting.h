// The --check listing: the caller record as the door understood the
// configuration and the drop file, and the ending that prints it.
#pragma once
#include <string>

#include "lintel/record.h"

// The --check listing: one Name=value line per caller-record field.
std::string CallerRecordListing(const CallerRecord& c);

// Prints the listing and the drop file's warnings on standard output and
// ends with ExitCode::Done (InitDoor and the application's settings have
// refused nothing by then).
[[noreturn]] void CheckEnd();
