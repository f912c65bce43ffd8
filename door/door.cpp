// The door's program: identity values, start-up, the door's own settings,
// the ANSI probe, and (for now) an ordinary end of the call.
#include "door/door.h"

#include "lintel/input.h"
#include "lintel/record.h"
#include "lintel/screens.h"
#include "lintel/shutdown.h"
#include "lintel/startup.h"

int RunDoor() {
    Caller.ProductName = "Reelhouse";
    Caller.VersionText = " \xae\xae Ver 4.2 \xaf\xaf";
    KeyboardTimeoutSeconds = 240;
    InitDoor();
    std::string line;
    while (TextReadLine(ConfigFile, line)) {
    }
    TextClose(ConfigFile);
    DetectAnsi();
    ExitDoor("N");
}
