// The door's program: identity values, start-up, the door's own settings,
// the ANSI probe and the main menu, which every ending leaves from.
#include "door/door.h"

#include "door/menu.h"
#include "door/settings.h"
#include "lintel/call.h"
#include "lintel/checklisting.h"
#include "lintel/commandline.h"
#include "lintel/errors.h"
#include "lintel/hotkeys.h"
#include "lintel/input.h"
#include "lintel/record.h"
#include "lintel/screens.h"
#include "lintel/startup.h"
#include "os/clock.h"
#include "os/process.h"
#include "os/wait.h"
#include "term/colors.h"
#include "term/doserror.h"
#include "term/screen.h"
#include "version.h"

namespace {

// The sysop learns of a lowered MaxFiles on the local screen only.
void NoteMaxFilesLowered() {
    ScreenSetColor(Color::Yellow, Color::Black);
    ScreenGoto(1, 1);
    ScreenWrite("MaxFiles (configuration line 8) is above 7: 7 names per request are asked.");
    ScreenSetColor(Color::White, Color::Black);
    // A remote call's ANSI probe waits two seconds anyway; a local one
    // would wipe the note at once.
    if (Call.caller.LocalMode) DelayOrKey(2);
}

}  // namespace

int RunDoor() {
    try {
        try {
            Call.caller.ProductName = "Reelhouse";
            Call.caller.VersionText = " \xae\xae Ver " REEL_VERSION " \xaf\xaf";
            Call.input.KeyboardTimeoutSeconds = 240;
            InitDoor();
            DoorConfig config;
            SettingsFault fault = ReadDoorSettings(Call.config, config);
            TextClose(Call.config);
            // No default exists for any setting: a missing line or a MaxFiles
            // without a number ends the door before the caller sees anything.
            if (fault.number != 0) ErrorTrap(fault.number, fault.line);
            if (Call.options.check) CheckEnd();
            if (DeriveSettingTexts(config, Call.caller)) NoteMaxFilesLowered();
            DetectAnsi();
            // A caller who comes in with a minute or less is told so at once,
            // not at the first tick 30 seconds into the menu.
            TimeCheck();
            MainMenu(config);
        } catch (const DoorError& e) {
            ErrorReportWhy(e);
            ErrorTrap(e.number, e.location);
        }
    } catch (const DoorEnd& end) {
        // Every ending of the call (ExitDoor, an error report) unwinds to here.
        return end.code;
    }
}
