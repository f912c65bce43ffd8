// REELHOUS: the restore-request door's entry point.  The command line, then
// the door; a run-time error that nothing else took ends in ErrorTrap.
// Every ending unwinds to here as DoorEnd, and the exit code is returned.
#include <new>

#include "door/door.h"
#include "lintel/commandline.h"
#include "lintel/errors.h"
#include "os/process.h"
#include "term/doserror.h"

int main(int argc, char** argv) {
    int code = 0;
    try {
        DoorCommandLine(argc, argv);
        try {
            code = RunDoor();
        } catch (const DoorError& e) {
            ErrorReportWhy(e);
            ErrorTrap(e.number, e.location);
        } catch (const std::bad_alloc&) {
            ErrorTrap(ErrorNumber(DosError::OutOfMemory), CurrentErrorLocation());
        } catch (...) {
            ErrorTrap(ErrorNumber(DosError::InternalError), CurrentErrorLocation());
        }
    } catch (const DoorEnd& end) {
        // The command line's own endings (--help, a refusal) and an error
        // report above end here.
        code = end.code;
    }
    return FinishProcess(code);
}
