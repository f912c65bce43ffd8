// The location number in force and the one way platform failures are raised.
#include "platform/doserror.h"

int16_t ErrorLocation = 0;

void RaiseError(int16_t number) { throw DoorError{number, ErrorLocation}; }
