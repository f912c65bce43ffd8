// REELCAT's error report: the run-time error texts for the few failures the
// tool can meet, and the routine that reports one and ends the tool.
#pragma once
#include <cstdint>
#include <string>

// Error numbers, numbered as in the door's run-time error table.
constexpr int16_t ErrDeviceIo = 57;
constexpr int16_t ErrFileNotFound = 53;
constexpr int16_t ErrDiskFull = 61;
constexpr int16_t ErrInputPastEnd = 62;
constexpr int16_t ErrBadFileName = 64;
constexpr int16_t ErrTooManyFiles = 67;
constexpr int16_t ErrPermissionDenied = 70;
constexpr int16_t ErrPathFileAccess = 75;
constexpr int16_t ErrPathNotFound = 76;

// The text for an error number ("Undefined error" for any other number).
const char* ErrorText(int16_t number);

// The error number for an errno value. `creating` says the file was opened
// with O_CREAT, so a missing entry can only be a missing directory.
int16_t ErrorFromErrno(int err, bool creating);

// Writes "REELCAT: <text>: <file>" on standard error and ends the tool with
// the error number as its exit code. Nothing is appended to the list file.
[[noreturn]] void Abort(int16_t number, const std::string& file);
