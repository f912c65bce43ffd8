// DoorError: how the platform layer reports a failure to the door.
// It carries the run-time error number (DosError: file not found, device
// I/O ...) and the location number in force when the failure arose.
#pragma once
#include <cstdint>
#include <string>

// The run-time error numbers the door raises; the error table holds a text
// for each.  The numbers are the door's exit codes and the numbers in
// LINTEL.ERR, so they never change.
enum class DosError : int16_t {
    IllegalFunctionCall = 5,
    OutOfMemory = 7,
    TypeMismatch = 13,
    InternalError = 51,
    FileNotFound = 53,
    DeviceIo = 57,
    DiskFull = 61,
    InputPastEnd = 62,
    BadRecordNumber = 63,
    BadFileName = 64,
    TooManyFiles = 67,
    DeviceUnavailable = 68,
    PermissionDenied = 70,
    PathFileAccess = 75,
    PathNotFound = 76,
};

// Every DosError, for the tests that check each has its text.  A number
// added to the enum and not here stops the build (doserror.cpp).
inline constexpr DosError kDosErrors[] = {
    DosError::IllegalFunctionCall,
    DosError::OutOfMemory,
    DosError::TypeMismatch,
    DosError::InternalError,
    DosError::FileNotFound,
    DosError::DeviceIo,
    DosError::DiskFull,
    DosError::InputPastEnd,
    DosError::BadRecordNumber,
    DosError::BadFileName,
    DosError::TooManyFiles,
    DosError::DeviceUnavailable,
    DosError::PermissionDenied,
    DosError::PathFileAccess,
    DosError::PathNotFound,
};

// The number as the error report and the exit code carry it.
constexpr int16_t ErrorNumber(DosError e) { return static_cast<int16_t>(e); }

struct DoorError {
    int16_t number;
    int16_t location;
    std::string why;  // the failure in words, for the report line ("" none)
};

// The location number of the numbered step the door last passed: set as
// each step begins, read when an error is raised.
void SetErrorLocation(int16_t location);
int16_t CurrentErrorLocation();
// Puts it back to its start-up value, 0 (tests).
void ResetErrorLocation();

// Throws DoorError{number, CurrentErrorLocation(), why}.
[[noreturn]] void RaiseError(DosError error, const std::string& why = "");
