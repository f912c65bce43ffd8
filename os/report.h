// Failure reports where a headless sysop looks: one line in the system log
// (LOG_USER, ident "reelhous") and one on standard error, unless standard
// error is the caller's line.  The local screen and LINTEL.ERR keep theirs.
#pragma once
#include <string>
#include <vector>

// The caller's line as a descriptor (standard input and output with
// --stdio, the inherited socket) or a device (the COM ports' devices):
// standard error that is one of them is never written.
void ReportCallerLineFd(int fd);
void ReportCallerLineDevice(const std::string& path);
// True when standard error is open, not silenced by ReportQuiet, and none
// of the caller's lines (the line the driver has open included).
bool ReportStandardErrorAllowed();

// Reports one failure: the text as one line (control bytes shown as "?",
// code page 437 as UTF-8, cut after 480 characters), "reelhous: " in front on standard error, where it
// is written when the process ends, after the local terminal is back in
// its own mode.
void ReportFailure(const std::string& text);
// A warning the sysop should see though the call goes on (the drop file
// rewritten in place, a request not handed over): the same one line, at
// the system log's warning level.
void ReportWarning(const std::string& text);
// Off: nothing is reported anywhere.
void ReportEnabled(bool on);
// On (--quiet): standard error is never written, whatever it is; the
// system log (and LINTEL.ERR) still are.
void ReportQuiet(bool on);
// Off in tests: the system log is not written, the lines are only kept.
void ReportToSystemLog(bool on);
// The lines reported since the last reset (tests).
const std::vector<std::string>& ReportedFailures();
void ResetReportState();
