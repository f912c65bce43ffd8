// The configuration file as start-up and the door read it: lines 1 to 4
// (the drop file, the BBS and the sysop), the drop file they name, and the
// door's settings on lines 5 to 10; once with --check, which must end the
// door, once as a call starts.  The drop file is a fixed DOOR.SYS beside it.
#include <cstdio>
#include <string>

#include "door/settings.h"
#include "doorenv.h"
#include "fuzz/doorfuzz.h"
#include "lintel/call.h"
#include "lintel/checklisting.h"
#include "lintel/commandline.h"
#include "lintel/errors.h"
#include "lintel/record.h"
#include "lintel/startup.h"
#include "os/files.h"
#include "term/doserror.h"

namespace {

void CheckField(const std::string& field) {
    if (field.empty()) return;
    if (field.front() == ' ' || field.back() == ' ') Fault("a setting keeps a blank at its edge", field);
    if (field.find(',') != std::string::npos) Fault("a setting keeps a comma", field);
}

// The door's start as RunDoor makes it, up to the menu: start-up, the
// settings, and with --check the listing.  A run-time error goes to the
// handler, which ends the process.
void Start() {
    try {
        InitDoor();
        SettingsFault fault = ReadDoorSettings(Call.config, Door);
        TextClose(Call.config);
        if (fault.number != 0) {
            if (fault.line < kFirstSettingsLine || fault.line > kFirstSettingsLine + 5)
                Fault("a settings fault names line " + std::to_string(fault.line));
            ErrorTrap(fault.number, fault.line);
        }
        if (Call.options.check) CheckEnd();
        DeriveSettingTexts(Door, Call.caller);
    } catch (const DoorError& e) {
        ErrorTrap(e.number, e.location);
    }
    for (const std::string* f :
         {&Door.settings.LogRequests, &Door.settings.AskVolume, &Door.settings.WholeVolume,
          &Door.settings.AllowWildcards, &Door.settings.CheckCatalogue})
        CheckField(*f);
    if (Door.settings.MaxFiles > kMaxNames) Fault("MaxFiles stays above seven");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzSetUp(argc, argv);
    WriteFile("DOOR.SYS", ReadFile(SOURCE_DIR "/tests/fixtures/e2e/DOOR.SYS"));
    if (ReadFile("DOOR.SYS").empty()) Fault("the DOOR.SYS fixture is missing");
    // --check prints its listing on standard output.
    if (!freopen("/dev/null", "w", stdout)) Fault("standard output cannot be sent to /dev/null");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string cfg(reinterpret_cast<const char*>(data), size);
    // Line 1 names the drop file: only names in this directory are taken,
    // so no input makes start-up open a file elsewhere.
    if (cfg.substr(0, cfg.find_first_of("\r\n")).find_first_of("/\\") != std::string::npos) return -1;
    WriteFile("REEL.CFG", cfg);

    FuzzReset();
    Call.options.commandTail = "REEL.CFG";
    Call.options.check = true;
    if (!EndsProcess(Start)) Fault("--check came back from start-up");

    FuzzReset();
    Call.options.commandTail = "REEL.CFG";
    EndsProcess(Start);
    return 0;
}
