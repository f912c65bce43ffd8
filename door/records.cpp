// The catalogue search, the request log line and the hand-over of a
// confirmed request to the sysop's REELREQ.BAT, which ends the door.
#include "door/records.h"

#include <string_view>

#include "door/request.h"
#include "door/screentext.h"
#include "door/settings.h"
#include "lintel/errors.h"
#include "lintel/exitcode.h"
#include "lintel/output.h"
#include "lintel/record.h"
#include "lintel/screens.h"
#include "lintel/shutdown.h"
#include "platform/clock.h"
#include "platform/colors.h"
#include "platform/doserror.h"
#include "platform/files.h"
#include "platform/interp.h"
#include "platform/process.h"
#include "platform/report.h"

namespace {

// The key field: the first 13 characters of a line without their
// surrounding blanks, as a view of what was given.
std::string_view KeyOf(std::string_view head) {
    head = head.substr(0, std::min(head.size(), kKeyWidth));
    size_t b = head.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    return head.substr(b, head.find_last_not_of(' ') - b + 1);
}

// Equal keys, compared in line: a search calls this once per line, and most
// lines differ from the name within their first characters.
bool SameKey(std::string_view key, std::string_view wanted) {
    if (key.size() != wanted.size()) return false;
    for (size_t i = 0; i < key.size(); ++i)
        if (key[i] != wanted[i]) return false;
    return true;
}

}  // namespace

std::string CatalogueKey(const std::string& line) { return std::string(KeyOf(line)); }

bool CatalogueHolds(const std::string& file, const std::string& name) {
    const std::string wanted = UpperCase(name);
    TextFile f;
    TextOpen(f, file);
    // Each line's key is compared where it lies in the read buffer; the
    // rest of the line is skipped, never copied.
    std::string_view head;
    bool found = false;
    try {
        while (!found && TextNextHead(f, kKeyWidth, head)) found = SameKey(KeyOf(head), wanted);
    } catch (...) {
        TextClose(f);
        throw;
    }
    TextClose(f);
    return found;
}

void CatalogueNotFound(const std::string& name) {
    NewLines(1);
    Output.NoColorCodes = 1;  // the caller's own text: colour-code characters show as typed
    ColorPrint(name + " Was not found on Volume #" + Request.VolumeText, {.fg = Color::Green, .centre = 1});
    PressEnter();
    ColorPrint(std::string(59, ' '), {.fg = Color::Black, .row = 20, .centre = 1});
}

bool CatalogueLookup(const std::string& name) {
    if (SettingIs(DoorSettings.CheckCatalogue, "N")) return true;
    if (SettingIs(DoorSettings.WholeVolume, "Y")) return true;
    // The volume was checked to be a plain name of a file in this directory
    // before any name is asked, so nothing typed here picks another file.
    std::string file = SettingIs(DoorSettings.AskVolume, "N") ? "REELINDX.DAT" : Trim(Request.VolumeText);
    bool found = false;
    try {
        found = CatalogueHolds(file, name);
    } catch (const DoorError& e) {
        // A missing or unreadable catalogue is the sysop's to mend: every
        // name would be refused, so it is reported and logged, not hidden.
        ErrorTrap(e.number, LocCatalogue);
    }
    if (!found) CatalogueNotFound(name);
    return found;
}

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
    SetExitCode(ExitCode::RequestSubmitted);
    ClearScreen();
    ExitDoor(Goodbye::Skip);
}
