// The shared set-up of the unit tests.
#include "testenv.h"

#include "lintel/errors.h"
#include "lintel/events.h"
#include "lintel/input.h"
#include "lintel/output.h"
#include "lintel/record.h"
#include "lintel/shutdown.h"
#include "lintel/status.h"
#include "platform/console.h"
#include "platform/doserror.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "platform/serial.h"
#include "platform/wait.h"

void ResetDoorForTest(const ClockTime& start) {
    UseFakeClock(start);
    ResetCallerRecord();
    BuildFixedStrings();
    ResetEvents();
    ResetErrorState();
    ResetProcessState();
    CatchProcessEnd(true);
    ScreenReset();
    ConsoleHeadless();
    KeyQueue().clear();
    ComClose();
    LineUseFake();
    FakeLineReset();
    ComOpen(1, 0, 8, 0, 0, 2);  // a caller on the fake line (FakeLineOpenCount() is 1)
    CursorRow = 1;
    CursorCol = 1;
    NoColorCodes = 0;
    ErrorLocation = 0;
    LegendShown = 0;
    ResetInputState();
    ResetShutdownState();
    TakeHangup();  // no hang-up left over from an earlier test
}
