// The location number in force and the one way platform failures are raised.
#include "platform/doserror.h"

int16_t ErrorLocation = 0;

void RaiseError(DosError error) { throw DoorError{ErrorNumber(error), ErrorLocation}; }
