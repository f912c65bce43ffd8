// REELHOUS: the restore-request door's entry point.  The command line, then
// the door; a run-time error that nothing else took ends in ErrorTrap.
#include <new>

#include "door/door.h"
#include "lintel/errors.h"
#include "lintel/startup.h"
#include "platform/doserror.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    DoorCommandLine(argc, argv);
    try {
        RunDoor();
    } catch (const DoorError& e) {
        ErrorReportWhy(e);
        ErrorTrap(e.number, e.location);
    } catch (const std::bad_alloc&) {
        ErrorTrap(ErrorNumber(DosError::OutOfMemory), ErrorLocation);
    } catch (...) {
        ErrorTrap(ErrorNumber(DosError::InternalError), ErrorLocation);
    }
    EndProcess();
}
