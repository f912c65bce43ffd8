// The page's HTML: the same report as the screen, every text that came from
// a caller, an archive or a file escaped twice over (control bytes and
// invalid UTF-8 shown as \xHH, then HTML's five characters as references).
#include "reelvol/page.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "reelvol/catalog.h"
#include "reelvol/fsys.h"

namespace {

const char kStyle[] =
    "body{font-family:system-ui,sans-serif;margin:0 auto;max-width:60em;padding:0.5em 1em;color:#222;"
    "background:#fdfdf8}"
    "h1{font-size:1.3em;margin:0.4em 0}h2{font-size:1.1em;margin:1.2em 0 0.3em;border-bottom:1px solid #ccc}"
    "table{border-collapse:collapse;width:100%;font-size:0.95em}"
    "th,td{text-align:left;padding:0.2em 0.5em;vertical-align:top;border-bottom:1px solid #eee}"
    "th{background:#eee}td.n{text-align:right;white-space:nowrap}td.t{white-space:nowrap}"
    "code{font-size:0.9em;word-break:break-all}"
    ".ok{color:#075e07}.warn{color:#8a4b00}.bad{color:#a00}.muted{color:#666}"
    ".box{overflow-x:auto}"
    // On a phone each row becomes a short block: its fields side by side,
    // the long ones (state, files, reasons) on lines of their own.
    "@media (max-width:40em){body{padding:0.3em}table,tbody,tr,td{display:block}tr.h{display:none}"
    "tr{border-bottom:1px solid #ddd;padding:0.3em 0}td{border:none;display:inline-block;"
    "padding:0.1em 0.6em 0.1em 0}td.f{display:block}.wide{display:none}}";

std::string Esc(const std::string& s) { return HtmlText(ShownText(s)); }

std::string Cell(const std::string& html, const char* cls = nullptr) {
    return std::string("<td") + (cls ? std::string(" class=\"") + cls + "\"" : "") + ">" + html + "</td>";
}

std::string ShortId(const std::string& id, size_t len) {
    return "<code title=\"" + Esc(id) + "\">" + Esc(id.substr(0, len)) + "</code>";
}

std::string FilesList(const std::vector<FileResult>& files) {
    std::string out;
    for (const FileResult& f : files) {
        const char* cls = f.outcome == "restored" || f.outcome == "already there" ? "ok"
                          : f.outcome == "cancelled"                              ? "muted"
                                                                                  : "bad";
        out += "<div><span class=\"" + std::string(cls) + "\">" + Esc(f.outcome) + "</span> " + Esc(f.name) +
               (f.detail.empty() ? "" : " <span class=\"muted\">(" + Esc(f.detail) + ")</span>") + "</div>";
    }
    return out;
}

std::string Joined(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) out += (out.empty() ? "" : " ") + s;
    return out;
}

}  // namespace

std::string HtmlText(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string StatusHtml(const StatusReport& s, bool showCallers) {
    std::vector<std::string> ids;
    for (const QueuedEntry& e : s.queue) ids.push_back(e.id);
    for (const QueuedEntry& e : s.done) ids.push_back(e.id);
    size_t idLen = UniquePrefixLength(ids, 15);
    auto caller = [&](const Request& r) { return showCallers ? Esc(r.caller.empty() ? "-" : r.caller) : ""; };

    std::string h =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>Restore queue</title>\n<style>" +
        std::string(kStyle) + "</style>\n</head>\n<body>\n";
    h += "<h1>Restore queue</h1>\n<p class=\"muted\">As of <time>" + Esc(s.now) + "</time></p>\n";

    h += "<h2>Worker</h2>\n<p>";
    if (s.workerRunning) {
        h += "<span class=\"ok\">Running</span> since <time>" + Esc(s.worker.started) + "</time>";
        if (!s.worker.file.empty())
            h += ": restoring <b>" + Esc(s.worker.file) + "</b>, " + SizeText(s.worker.bytes) + " of " +
                 SizeText(s.worker.total) + " at " + SizeText(s.worker.rate) + "/s";
        else if (s.worker.request.empty())
            h += ", waiting for requests";
    } else {
        h += "<span class=\"bad\">Not running</span>";
    }
    h += "</p>\n";

    size_t kept = std::count_if(s.queue.begin(), s.queue.end(), [](const QueuedEntry& e) { return e.kept; });
    h += "<h2>Waiting: <span class=\"n\">" + std::to_string(s.queue.size()) + "</span>";
    if (kept) h += ", <span class=\"warn\">" + std::to_string(kept) + " kept back</span>";
    h += "</h2>\n";
    if (!s.queue.empty()) {
        h += "<div class=\"box\"><table>\n<tr class=\"h\"><th>Request</th><th>Queued</th>" +
             std::string(showCallers ? "<th>Caller</th>" : "") +
             "<th class=\"wide\">Node</th><th>Volume</th><th>Files</th><th>State</th></tr>\n";
        for (const QueuedEntry& e : s.queue) {
            std::string state = e.inHand ? "<span class=\"ok\">in hand</span>"
                                : e.kept ? "<span class=\"warn\">kept back</span>: " +
                                               Esc(e.r.kept.back().cls + ": " + e.r.kept.back().reason) +
                                               (e.r.next.empty() ? "" : "; next try " + Esc(e.r.next))
                                         : "waiting";
            h += "<tr>" + Cell(ShortId(e.id, idLen), "t") + Cell(Esc(e.r.queued), "t") +
                 (showCallers ? Cell(caller(e.r)) : "") + Cell(Esc(e.r.node), "n wide") +
                 Cell(Esc(e.volume.empty() ? "-" : e.volume)) + Cell(Esc(Joined(e.names))) +
                 Cell(state, "f") + "</tr>\n";
        }
        h += "</table></div>\n";
    }

    if (!s.volumes.empty()) {
        h += "<h2>Volumes needed</h2>\n<div class=\"box\"><table>\n<tr "
             "class=\"h\"><th>Volume</th><th>Ready</th>"
             "<th>Requests</th><th class=\"wide\">Source</th></tr>\n";
        for (const VolumeNeed& v : s.volumes)
            h += "<tr>" + Cell(Esc(v.number)) +
                 Cell(v.reachable
                          ? "<span class=\"ok\">yes</span>"
                          : "<span class=\"bad\">no</span> <span class=\"muted\">" + Esc(v.why) + "</span>") +
                 Cell(std::to_string(v.requests), "n") + Cell("<code>" + Esc(v.source) + "</code>", "wide") +
                 "</tr>\n";
        h += "</table></div>\n";
    }

    h += "<h2>Finished: <span class=\"n\">" + std::to_string(s.doneTotal) + "</span></h2>\n";
    if (!s.done.empty()) {
        h += "<div class=\"box\"><table>\n<tr class=\"h\"><th>Request</th><th>Finished</th>" +
             std::string(showCallers ? "<th>Caller</th>" : "") + "<th>Result</th><th>Files</th></tr>\n";
        for (const QueuedEntry& e : s.done) {
            const char* cls = e.r.state == "done" ? "ok" : e.r.state == "cancelled" ? "muted" : "bad";
            h += "<tr>" + Cell(ShortId(e.id, idLen), "t") + Cell(Esc(e.r.result), "t") +
                 (showCallers ? Cell(caller(e.r)) : "") +
                 Cell("<span class=\"" + std::string(cls) + "\">" + Esc(e.r.state) + "</span>") +
                 Cell(FilesList(e.r.files), "f") + "</tr>\n";
        }
        h += "</table></div>\n";
    }

    if (!s.bad.empty()) {
        h += "<h2 class=\"bad\">Not requests: " + std::to_string(s.bad.size()) +
             "</h2>\n<div class=\"box\"><table>\n<tr class=\"h\"><th>File</th><th>Why</th></tr>\n";
        for (const BadEntry& b : s.bad)
            h += "<tr>" + Cell("<code>" + Esc(b.id) + "</code>" + (b.inQueue ? " (in the queue)" : "")) +
                 Cell(Esc(b.why), "f") + "</tr>\n";
        h += "</table></div>\n";
    }
    h += "<p class=\"muted\">reelvol status</p>\n</body>\n</html>\n";
    return h;
}

bool PageTargetUsable(const std::string& path, std::string& why) {
    std::string dir = DirName(Absolute(path));
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        why = ErrnoText(dir, errno) + " (the page's directory)";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = dir + ": not a directory (the page's)";
        return false;
    }
    if (path.empty() || path.back() == '/' || (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        why = path + ": a directory, not a page file";
        return false;
    }
    return true;
}

bool WritePage(const std::string& path, const std::string& html, std::string& why) {
    // A page is made again at the next change; it needs no sync.
    return ReplaceFileQuickly(path, html, why);
}
