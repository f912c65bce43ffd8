// Shared set-up of the door's own tests: a caller on the fake line in a
// temporary door directory, the door's settings, and a way to run a piece
// of the door until it ends the process.
#pragma once
#include <functional>
#include <string>

#include "door/settings.h"
#include "lintel/input.h"
#include "lintel/output.h"
#include "lintel/record.h"
#include "lintel/shutdown.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/serial.h"
#include "testenv.h"

// A REELREQ.BAT that records each argument on its own line in args.txt.
inline const char* kRecordingBatch = "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.txt\n";

class DoorCall : public ::testing::Test {
   protected:
    TempDir dir{TempDir::Enter};

    void SetUp() override {
        ResetDoorForTest();
        Caller.UserName = "JOHN DOE";
        Caller.BbsName = "The Reel Board";
        Caller.ProductName = "Reelhouse";
        Caller.VersionText = " \xae\xae Ver 4.2 \xaf\xaf";
        Caller.LocalDisplayOn = true;
        Caller.DoorStartMinute = MinuteOfDay();
        Caller.LogonMinute = MinuteOfDay();
        Caller.TimeLeftAtStart = 60;
        Caller.InactivityStart = static_cast<float>(SecondsSinceMidnight());
        Caller.DropFileKind = DropKind::None;  // nothing to write back
        Remote(true);
        Door.settings = DoorSettingsRecord{"Y", "Y", "N", 7, "N", "Y"};
        DeriveSettingTexts(Door, Caller);
    }

    static void Remote(bool ansi) {
        Caller.LocalMode = false;
        Caller.ComPort = 1;
        Caller.BaudText = "9600";
        Caller.AnsiDetected = ansi;
        Caller.GraphicsMode = ansi;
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
