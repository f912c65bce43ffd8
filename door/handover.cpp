// The request log line and the hand-over of a confirmed request to the
// sysop's REELREQ.BAT, which ends the door.
#include "door/handover.h"

#include "lintel/errors.h"
#include "lintel/exitcode.h"
#include "lintel/screens.h"
#include "lintel/shutdown.h"
#include "os/clock.h"
#include "os/files.h"
#include "os/interp.h"
#include "os/process.h"
#include "os/report.h"
#include "term/doserror.h"

std::string RequestLogLine(const RestoreRequest& r, const CallerRecord& caller) {
    std::string line = caller.UserName + " Restored";
    for (const std::string& slot : NameSlots(r)) line += slot;
    return line + " vol#" + VolumeShown(r.volume) + " on " + ClockDateText() + " " + ClockTimeText();
}

std::vector<std::string> RequestArguments(const RestoreRequest& r, const DoorSettingTexts& texts) {
    std::vector<std::string> args{texts.PortText};
    if (!r.volume.empty()) args.push_back(r.volume);
    if (r.wholeVolume) args.push_back("*.*");
    args.insert(args.end(), r.names.begin(), r.names.end());
    return args;
}

std::vector<std::string> RequestEnvironment(const CallerRecord& caller) {
    return {"REEL_CALLER=" + caller.UserName, "REEL_NODE=" + std::to_string(caller.NodeNumber),
            "REEL_DROPFILE=" + AbsolutePath(caller.DropFilePath), "REEL_DOORDIR=" + AbsolutePath("")};
}

void SubmitRequest(const RestoreRequest& r, const DoorSettingsRecord& settings, const DoorSettingTexts& texts,
                   const CallerRecord& caller) {
    const bool logged = SettingIs(settings.LogRequests, "Y");
    if (logged) {
        try {
            AppendLine("log.inf", RequestLogLine(r, caller) + "\r\n");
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
    int status = RunBatch("./" + batch, RequestArguments(r, texts), RequestEnvironment(caller));
    if (!present || status == -1)
        ReportWarning(
            std::string("the request was ") + (logged ? "logged in log.inf but " : "") + "not handed over: " +
            (present ? batch + " could not be started" : "REELREQ.BAT not found in " + AbsolutePath("")));
    SetExitCode(ExitCode::RequestSubmitted);
    ClearScreen();
    ExitDoor(Goodbye::Skip);
}
