// Shared set-up of the door's own tests: a caller on the fake line in a
// temporary door directory, the door's settings, and a way to run a piece
// of the door until it ends the process.
#pragma once
#include <functional>
#include <string>

#include "door/settings.h"
#include "lintel/call.h"
#include "lintel/input.h"
#include "lintel/output.h"
#include "lintel/record.h"
#include "lintel/shutdown.h"
#include "os/clock.h"
#include "os/process.h"
#include "os/serial.h"
#include "testenv.h"

// A REELREQ.BAT that records each argument on its own line in args.txt.
inline const char* kRecordingBatch = "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.txt\n";

class DoorCall : public ::testing::Test {
   protected:
    TempDir dir{TempDir::Enter};

    void SetUp() override {
        ResetDoorForTest();
        Call.caller.UserName = "JOHN DOE";
        Call.caller.BbsName = "The Reel Board";
        Call.caller.ProductName = "Reelhouse";
        Call.caller.VersionText = " \xae\xae Ver 4.2 \xaf\xaf";
        Call.caller.LocalDisplayOn = true;
        Call.caller.DoorStartMinute = MinuteOfDay();
        Call.caller.LogonMinute = MinuteOfDay();
        Call.caller.TimeLeftAtStart = 60;
        Call.caller.InactivityStart = static_cast<float>(SecondsSinceMidnight());
        Call.caller.DropFileKind = DropKind::None;  // nothing to write back
        Remote(true);
        Door.settings = DoorSettingsRecord{"Y", "Y", "N", 7, "N", "Y"};
        DeriveSettingTexts(Door, Call.caller);
    }

    static void Remote(bool ansi) {
        Call.caller.LocalMode = false;
        Call.caller.ComPort = 1;
        Call.caller.BaudText = "9600";
        Call.caller.AnsiDetected = ansi;
        Call.caller.GraphicsMode = ansi;
        ComOpen({.port = 1});
    }

    // Runs f until the door ends; its exit code, or -1 when f returned.
    static int EndCode(const std::function<void()>& f) {
        try {
            f();
        } catch (const DoorEnd& e) {
            return e.code;
        }
        return -1;
    }
};
