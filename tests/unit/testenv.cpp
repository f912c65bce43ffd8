// The shared set-up of the unit tests.
#include "doorenv.h"

#include "door/settings.h"
#include "lintel/call.h"
#include "lintel/chat.h"
#include "lintel/errors.h"
#include "lintel/events.h"
#include "lintel/input.h"
#include "lintel/output.h"
#include "lintel/record.h"
#include "lintel/shutdown.h"
#include "lintel/startup.h"
#include "lintel/status.h"
#include "os/console.h"
#include "os/files.h"
#include "os/process.h"
#include "os/report.h"
#include "os/serial.h"
#include "os/wait.h"
#include "term/dos.h"
#include "term/doserror.h"
#include "term/screen.h"
#include "tests/support/doubles/fake_clock.h"
#include "tests/support/doubles/fake_line.h"

DoorConfig Door;

void ResetDoorForTest(const ClockTime& start) {
    // The platform: clock, process, open files, screen and its ANSI driver,
    // console, keyboard, DOS version, the location number in force.
    UseFakeClock(start);
    ResetProcessState();
    CloseAllTextFiles();
    ScreenReset();
    DosWriteReset();
    ConsoleHeadless();
    KeyQueue().clear();
    ResetDosVersion();
    ResetErrorLocation();
    // The line: closed, the COM map and stall limit as at start-up, then a
    // caller on the fake line (FakeLineOpenCount() is 1).
    ComClose();
    LineResetSetup();
    LineUseFake();
    FakeLineReset();
    ComOpen({.port = 1});
    // The run time.
    ResetCall();
    ResetReportState();
    TakeHangup();  // no hang-up left over from an earlier test
    DelaysSkipped(false);
    // The door.
    Door = DoorConfig{};
}
