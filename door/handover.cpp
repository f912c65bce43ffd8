// The request log line and the hand-over of a confirmed request to the
// sysop's REELREQ.BAT, which ends the door.
#include "door/handover.h"

#include "door/request.h"
#include "door/settings.h"
#include "door/text.h"
#include "lintel/errors.h"
#include "lintel/record.h"
#include "lintel/screens.h"
#include "lintel/shutdown.h"
#include "platform/clock.h"
#include "platform/doserror.h"
#include "platform/files.h"
#include "platform/interp.h"
#include "platform/process.h"
#include "platform/report.h"

std::string RequestLogLine() {
    std::string line = Caller.UserName + " Restored";
    for (const std::string& slot : Request.NameSlots) line += slot;
    return line + " vol#" + Request.VolumeText + " on " + ClockDateText() + " " + ClockTimeText();
}

std::vector<std::string> RequestArguments() {
    std::vector<std::string> args{Trim(DoorTexts.PortText)};
    if (!Trim(Request.VolumeText).empty()) args.push_back(Trim(Request.VolumeText));
    for (const std::string& slot : Request.NameSlots)
        if (!Trim(slot).empty()) args.push_back(Trim(slot));
    return args;
}

std::vector<std::string> RequestEnvironment() {
    return {"REEL_CALLER=" + Caller.UserName, "REEL_NODE=" + std::to_string(Caller.NodeNumber),
            "REEL_DROPFILE=" + AbsolutePath(Caller.DropFilePath), "REEL_DOORDIR=" + AbsolutePath("")};
}

void SubmitRequest() {
    if (SettingIs(DoorSettings.LogRequests, "Y")) {
        try {
            AppendLine("log.inf", RequestLogLine() + "\r\n");
        } catch (const DoorError& e) {
            ErrorReportContext("the request was not logged and REELREQ.BAT not run");
            ErrorTrap(e.number, LocRequestLog);
        }
    }
    // Each piece of the request is one argument, never a command line, so
    // "*.*" or anything else the caller typed reaches the batch file as
    // typed and cannot become a command.  Who asked and from where goes in
    // the batch file's environment.  Its result is not looked at.
    // The wait ends early when the caller hangs up; the batch then finishes
    // on its own.  The exit code is set before anything else is sent, so the
    // hang-up's own ending (at the next check point) reports the request too.
    // The caller's screen and the exit code are the same whether or not
    // the batch file ran; the sysop is told when the request went nowhere.
    std::string batch = DosResolve("REELREQ.BAT");
    bool present = FileMissing(batch) == 0;
    int status = RunBatch("./" + batch, RequestArguments(), RequestEnvironment());
    if (!present || status == -1)
        ReportWarning(
            std::string("the request was ") +
            (SettingIs(DoorSettings.LogRequests, "Y") ? "logged in log.inf but " : "") + "not handed over: " +
            (present ? batch + " could not be started" : "REELREQ.BAT not found in " + AbsolutePath("")));
    SetExitCode(254);
    ClearScreen();
    ExitDoor("N");
}
