// The door's fuzz targets' reset and guarded run.
#include "fuzz/doorfuzz.h"

#include <unistd.h>

#include "doorenv.h"
#include "os/process.h"
#include "term/doserror.h"

void FuzzReset() {
    ResetDoorForTest();
    unlink("LINTEL.ERR");
}

bool EndsProcess(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const DoorEnd&) {
        return true;
    } catch (const DoorError&) {
        return true;
    }
    return false;
}
