// DoorError: how the platform layer reports a failure to the door.
// It carries the run-time error number (53 file not found, 57 device I/O ...)
// and the location number in force when the failure arose.
#pragma once
#include <cstdint>

struct DoorError {
    int16_t number;
    int16_t location;
};

// The location number of the numbered step the door last passed.
extern int16_t ErrorLocation;

// Throws DoorError{number, ErrorLocation}.
[[noreturn]] void RaiseError(int16_t number);
