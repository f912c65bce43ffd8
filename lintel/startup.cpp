// Door start-up proper: InitDoor in the order start-up must run, the choice
// of the caller's line once the drop file is read, the sysop's keys bound,
// and the two screens of a start-up that cannot go on.
#include "lintel/startup.h"

#include "lintel/call.h"
#include "lintel/chat.h"
#include "lintel/commandline.h"
#include "lintel/dropread.h"
#include "lintel/errors.h"
#include "lintel/events.h"
#include "lintel/exitcode.h"
#include "lintel/hotkeys.h"
#include "lintel/input.h"
#include "lintel/record.h"
#include "lintel/screens.h"
#include "lintel/shutdown.h"
#include "lintel/status.h"
#include "lintel/trimcase.h"
#include "os/clock.h"
#include "os/files.h"
#include "os/report.h"
#include "os/serial.h"
#include "os/wait.h"
#include "term/colors.h"
#include "term/dos.h"
#include "term/doserror.h"
#include "term/keys.h"
#include "term/screen.h"

namespace {

// A start-up failure ends with 0, or under --check with the refusal code.
[[noreturn]] void EndRefused() { EndWith(Call.options.check ? ExitCode::CheckRefused : ExitCode::Done); }

// The ending when the command tail names no configuration file.
[[noreturn]] void NoConfigurationScreen() {
    ScreenClearWindow();
    ScreenBeep();
    // --check says it in a plain line.
    if (!Call.options.check) {
        BigText("ERROR!", "", 8, 20, MakeAttribute(Color::LightRed, Color::Black));
        ScreenGoto(20, 20);
    }
    ScreenWrite("No Configuration file has been specified!");
    ReportFailure("No Configuration file has been specified!");
    DelayOrKey(5);
    EndRefused();
}

// The ending when the drop file named is of no known format.
[[noreturn]] void ConfigurationErrorScreen() {
    ScreenBeep();
    ScreenNewLine();
    ScreenWrite("Configuration error!  You must specify the path to one of the following:");
    ScreenNewLine();
    ScreenWrite("USER.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS,");
    ScreenNewLine();
    ScreenWrite("DORINFOx.DEF, SFDOORS.DAT, CHAIN.TXT or DOOR32.SYS.");
    ScreenNewLine();
    ReportFailure(
        "Configuration error!  You must specify the path to one of the following: USER.SYS, PCBOARD.SYS, "
        "DOOR.SYS, CALLINFO.BBS, DORINFOx.DEF, SFDOORS.DAT, CHAIN.TXT or DOOR32.SYS. (the drop file named: " +
        Call.caller.DropFilePath + ")");
    Delay(2);
    EndRefused();
}

const EventId kHotKeys[] = {EvF3,    EvF4,    EvF5,    EvF7,    EvF8,    EvF9,    EvF10,  EvAltX1,
                            EvAltX2, EvAltX3, EvAltX4, EvAltN1, EvAltN2, EvAltN3, EvAltN4};

}  // namespace

namespace {

// The backend a line option names; a --socket descriptor that is no
// socket here is refused before anything is sent on it.
void UseLineOption() {
    // Standard input and output and the door's own stream are raw unless
    // --telnet; an inherited socket speaks telnet unless --raw.
    if (Call.options.stdio) {
        LineUseStdio(Call.options.telnet);
    } else if (Call.options.socketFd >= 0) {
        std::string fd = std::to_string(Call.options.socketFd);
        if (!DescriptorIsSocket(Call.options.socketFd))
            ErrorReport(DosError::DeviceUnavailable, LocStartup,
                        "--socket " + fd + ": descriptor " + fd + " is not a socket here");
        LineUseSocket(Call.options.socketFd, !Call.options.raw);
    } else {
        // The stream opened at the command line (none under --check).
        LineUseConnected(Call.options.connectFd, Call.options.telnet);
    }
}

// DOOR32.SYS comm types 1 and 2 hand over the caller's line itself; a
// descriptor that cannot be that line is refused before anything uses it.
void UseDoor32Handle() {
    int32_t fd = Call.caller.Door32Handle;
    auto refuse = [](DosError error, const std::string& why) {
        ErrorReport(error, LocDoor32, "DOOR32.SYS " + why + ": run with --stdio or --socket");
    };
    std::string names = "names descriptor " + std::to_string(fd);
    if (!Call.caller.Door32HandleGiven) refuse(DosError::TypeMismatch, "line 2 holds no descriptor number");
    if (!DescriptorInherited(fd)) refuse(DosError::DeviceUnavailable, names + ", which is not open here");
    if (Call.caller.Door32CommType == 2) {
        if (!DescriptorIsSocket(fd)) refuse(DosError::DeviceUnavailable, names + ", which is not a socket");
        LineUseSocket(fd, !Call.options.raw);
    } else {
        if (!DescriptorIsTerminal(fd))
            refuse(DosError::DeviceUnavailable, names + ", which is not a serial device");
        LineUseDeviceFd(fd);
    }
}

}  // namespace

void ChooseLine() {
    if (LineOptionGiven()) {
        // The BBS said where the caller is: a remote call, on the drop
        // file's port number when it names one, else 1.
        Call.caller.LocalMode = false;
        if (Call.caller.ComPort < 1) Call.caller.ComPort = 1;
        UseLineOption();
        return;
    }
    Call.caller.LocalMode = Call.caller.BaudText == "LOCAL";
    if (Call.caller.LocalMode) return;
    if (Call.caller.DropFileKind == DropKind::Door32) {
        UseDoor32Handle();
        return;
    }
    // A COM port: the device backend (chosen by default) on its device.
    if (LineBackendInUse().UsesComDevice() && Call.caller.ComPort >= 1 &&
        ComDeviceName(Call.caller.ComPort).empty()) {
        std::string n = std::to_string(Call.caller.ComPort);
        ErrorReport(DosError::DeviceUnavailable, LocStartup,
                    "COM" + n + " has no device: run with --com " + n + "=DEVICE");
    }
}

void BindSysopKeys() {
    // Alt-X and Alt-N, once per state of Num Lock and Caps Lock.
    const unsigned char shifts[4] = {ShiftAlt, ShiftAlt | ShiftNumLock, ShiftAlt | ShiftCapsLock,
                                     ShiftAlt | ShiftNumLock | ShiftCapsLock};
    for (int16_t n = 0; n < 4; ++n) {
        DefineKey(static_cast<int16_t>(15 + n), shifts[n], ScanX);
        DefineKey(static_cast<int16_t>(19 + n), shifts[n], ScanN);
    }
    EventBind(EvF3, TogglePrinter);
    EventBind(EvF4, TogglePageBell);
    EventBind(EvF5, DosShell);
    EventBind(EvF7, ToggleAlarm);
    EventBind(EvF8, SysopDump);
    EventBind(EvF9, ToggleDisplay);
    EventBind(EvF10, SysopChat);
    for (EventId ev : {EvAltX1, EvAltX2, EvAltX3, EvAltX4}) EventBind(ev, ToggleExitFlag);
    for (EventId ev : {EvAltN1, EvAltN2, EvAltN3, EvAltN4}) EventBind(ev, ToggleNextFlag);
}

namespace {

// A DOS before 3 ends the door at once, on the local screen only.
void RequireDos3() {
    int16_t major = 0, minor = 0;
    DosVersion(major, minor);
    if (major >= 3) return;
    ScreenBeep();
    ScreenClearWindow();
    ScreenNewLine();
    ScreenWrite("This program requires the use of DOS 3.x and above!!");
    ScreenNewLine();
    ReportFailure("This program requires the use of DOS 3.x and above!!");
    ScreenBeep();
    DelayOrKey(5);
    ExitDoor(Goodbye::Skip);
}

// The configuration file's first four lines: the drop file (unless
// --dropfile names it), the BBS and the sysop.  The file stays open for the
// application's own lines.
void ReadConfigurationHead(const std::string& configPath) {
    // The one-line report of a failure here names the file.
    ErrorReportFile(configPath);
    TextOpen(Call.config, configPath, kLargestHostFile);
    std::string line[4];
    for (std::string& l : line)
        if (!TextReadLine(Call.config, l)) RaiseError(DosError::InputPastEnd);
    ErrorReportFile("");
    CallerRecord& c = Call.caller;
    c.DropFilePath = Trim(Call.options.dropFile.empty() ? line[0] : Call.options.dropFile);
    c.BbsName = Trim(line[1]);
    c.SysopFirstName = Trim(line[2]);
    c.SysopLastName = Trim(line[3]);
    c.SysopName = c.SysopFirstName + " " + c.SysopLastName;
}

// Hot keys and the 30-second time check.  A hot key pressed while the door
// was starting is not acted on: it leaves the buffer first.
void ArmHotKeysAndTimer() {
    KeyboardPoll();
    std::deque<PcKey>& keys = KeyQueue();
    for (auto it = keys.begin(); it != keys.end();) {
        EventId ev;
        it = HotKeyEvent(*it, ev) ? keys.erase(it) : it + 1;
    }
    for (EventId ev : kHotKeys) EventEnable(ev);
    EventBind(EvTimer, TimeCheck);
    TimerStart(30);
    EventEnable(EvTimer);
}

}  // namespace

void InitDoor() {
    if (Call.options.check) {
        // A refusal under --check ends with its own code and logs nothing.
        SetExitCode(ExitCode::CheckRefused);
        ErrorLogSuppressed(true);
    }
    // Until a drop file says otherwise the sysop sees the door: the start-up
    // messages and the DOS-version ending are written on the local screen.
    Call.caller.LocalDisplayOn = true;

    RequireDos3();

    // Nothing charged or given back yet.
    Call.caller.TimeAdjust = 0;

    // The Alt keys defined, the hot keys bound but not yet enabled.
    BindSysopKeys();

    // The start minute and the inactivity reference.
    Call.caller.DoorStartMinute = MinuteOfDay();
    Call.caller.InactivityStart = static_cast<float>(SecondsSinceMidnight());

    // The command tail: the configuration file and the interrupt line.
    std::string configPath;
    SplitCommandTail(Call.options.commandTail, configPath, Call.caller.ComIrq);
    if (configPath.empty()) NoConfigurationScreen();

    // From here a run-time error goes to ErrorTrap (the program's handler)
    // with the start-up location.
    SetErrorLocation(LocStartup);
    ReadConfigurationHead(configPath);

    // The drop file.
    if (ReadDropFile(Call.caller) == DropReadResult::NotRecognised) ConfigurationErrorScreen();
    SetErrorLocation(LocStartup);

    if (Call.options.node >= 0) Call.caller.NodeNumber = Call.options.node;

    // Local exactly when the speed says so, unless the command line names
    // the caller's line; and which line the open will use.
    ChooseLine();

    // The carrier-loss handler is bound in local calls too (not enabled), so
    // a hang-up signal still ends the door with the drop file written back.
    EventBind(EvCarrier, CarrierLost);

    // --check stops here: the application reads its own settings, then
    // CheckEnd lists what was read.  No key, timer or line is touched.
    if (Call.options.check) return;

    ArmHotKeysAndTimer();

    // The line, unless the caller sits at the console.
    if (!Call.caller.LocalMode) {
        LineUseUtf8(Call.options.utf8);
        ComOpen({.port = Call.caller.ComPort, .irq = Call.caller.ComIrq});
        EventEnable(EvCarrier);
    }
    ClearScreen();
}
