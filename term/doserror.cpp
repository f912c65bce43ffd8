// The location number in force and the one way platform failures are raised;
// the check that kDosErrors lists every DosError.
#include "term/doserror.h"

namespace {

// The switch names every DosError: one added to the enum and not here is a
// warning (-Wswitch; an error with -DREEL_WERROR=ON, as CI builds).
constexpr bool IsDosError(int16_t number) {
    switch (static_cast<DosError>(number)) {
        case DosError::IllegalFunctionCall:
        case DosError::OutOfMemory:
        case DosError::TypeMismatch:
        case DosError::InternalError:
        case DosError::FileNotFound:
        case DosError::DeviceIo:
        case DosError::DiskFull:
        case DosError::InputPastEnd:
        case DosError::BadRecordNumber:
        case DosError::BadFileName:
        case DosError::TooManyFiles:
        case DosError::DeviceUnavailable:
        case DosError::PermissionDenied:
        case DosError::PathFileAccess:
        case DosError::PathNotFound: return true;
    }
    return false;
}

constexpr bool Listed(int16_t number) {
    for (DosError e : kDosErrors)
        if (ErrorNumber(e) == number) return true;
    return false;
}

// Every error number is below 256 (they are exit codes).
constexpr bool EveryDosErrorListed() {
    for (int16_t n = 0; n < 256; ++n)
        if (IsDosError(n) != Listed(n)) return false;
    return true;
}
static_assert(EveryDosErrorListed(), "kDosErrors must list every DosError, and the switch above name each");

// The location number in force.
int16_t errorLocation = 0;

}  // namespace

void SetErrorLocation(int16_t location) { errorLocation = location; }

int16_t CurrentErrorLocation() { return errorLocation; }

void ResetErrorLocation() { errorLocation = 0; }

void RaiseError(DosError error, const std::string& why) {
    throw DoorError{ErrorNumber(error), errorLocation, why};
}
