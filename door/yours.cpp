// The caller's own requests: the callers' index file read and checked to be
// this caller's, each request's state put in a caller's words (the queue's
// order, the worker's file in hand, the result file of a finished one), the
// screen that pages them, and the news line of the menu.
#include "door/yours.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "door/screentext.h"
#include "door/settings.h"
#include "lintel/output.h"
#include "lintel/record.h"
#include "lintel/screens.h"
#include "os/clock.h"
#include "os/files.h"
#include "os/folders.h"
#include "term/colors.h"

namespace {

// The index's first line, and the longest name its file name holds whole.
constexpr const char* kIndexHeader = "reelvol caller 1";
constexpr size_t kKeyNameBytes = 100;
// Requests of one caller held at most; an index edited into a flood of
// ids is cut there.
constexpr size_t kMaxOwnRequests = 10000;

const std::string kVolDir = "REELVOL";
constexpr const char* kWorkerHeader = "reelvol worker 1";
// A queue longer than this is taken in the order of its names alone,
// without reading each request for the sysop's retry mark.
constexpr size_t kMaxQueueRead = 500;

// Reads a file another program keeps, line by line, only when it is a
// regular file; false when it is not there or cannot be read.  A last line
// without its end is still being written (appends are read without a lock)
// and is left out.
bool ReadLines(const std::string& name, std::vector<std::string>& lines, size_t maxLines) {
    lines.clear();
    if (!FileIsRegular(name)) return false;
    try {
        TextFile f;
        TextOpen(f, name);
        std::string_view block;
        while (lines.size() < maxLines && TextNextLines(f, block)) {
            for (size_t start = 0; start < block.size() && lines.size() < maxLines;) {
                size_t nl = block.find('\n', start);
                if (nl == std::string_view::npos) break;  // unfinished
                std::string_view line = block.substr(start, nl - start);
                if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                lines.emplace_back(line);
                start = nl + 1;
            }
        }
        TextClose(f);
    } catch (const DoorError&) {
        return false;
    }
    return true;
}

std::vector<std::string> SplitTabs(const std::string& s) {
    std::vector<std::string> out;
    for (size_t start = 0;;) {
        size_t tab = s.find('\t', start);
        out.push_back(s.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return out;
        start = tab + 1;
    }
}

// An id names a file inside REELVOL/done/, never anything else.
bool SoundId(const std::string& id) { return PlainFileName(id) && id[0] != '.' && id.size() <= 200; }

std::string TwoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// "12-21-2026 06:40" in the door's local time, as log.inf writes dates.
std::string WhenText(const std::string& utc) {
    ClockTime t;
    if (!LocalFromUtc(utc, t)) return "(no date)";
    return TwoDigits(t.month) + "-" + TwoDigits(t.day) + "-" + std::to_string(t.year) + " " +
           TwoDigits(t.hour) + ":" + TwoDigits(t.minute);
}

// Why a request was kept back, in a caller's words; the sysop's reason
// itself (paths, device names) is never shown.
std::string KeptWords(const std::string& cls) {
    if (cls == "source") return "the tape is not mounted";
    if (cls == "space") return "the download area is full";
    if (cls == "error") return "a fault the sysop has been told of";
    return "the sysop has to see to it";
}

// One file's outcome in a finished request.
struct FileWords {
    const char* outcome;
    const char* words;
    bool offered;  // the file is in the download area
};
const FileWords kFileWords[] = {
    {"restored", "restored", true},
    {"already there", "already there", true},
    {"not found", "not on the tape", false},
    {"refused", "refused", false},
    {"not overwritten", "not restored: another file of that name is there", false},
    {"failed", "could not be restored", false},
    {"cancelled", "cancelled", false},
    {"none", "no file was named", false},
};

std::string Offered(const DoorExtrasRecord& extras) {
    std::string area = CallerText(Trim(extras.DownloadArea));
    return area.empty() ? "" : ", in " + area;
}

// The volume and names as the caller knows them.
std::string WhatText(const std::string& what, const DoorSettingsRecord& settings) {
    std::string w = CallerText(Trim(what));
    if (w.empty()) return "(no file named)";
    if (SettingIs(settings.AskVolume, "N")) return w;
    size_t sp = w.find(' ');
    std::string volume = w.substr(0, sp), names = sp == std::string::npos ? "" : TrimLeft(w.substr(sp + 1));
    if (names == "*.*") names = "the whole volume";
    return "Volume " + volume + ": " + (names.empty() ? "(no file named)" : names);
}

}  // namespace

std::string CallerIndexKey(const std::string& name) {
    static const char kHex[] = "0123456789abcdef";
    std::string key;
    for (size_t i = 0; i < name.size() && i < kKeyNameBytes; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        key += kHex[c >> 4];
        key += kHex[c & 15];
    }
    return key;
}

std::string UnescapeField(const std::string& s) {
    std::string out;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        if (c == 't')
            out += '\t';
        else if (c == 'r')
            out += '\r';
        else if (c == 'n')
            out += '\n';
        else if (c == 'x' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

OwnRead ReadOwnRequests(const std::string& caller, std::vector<OwnRequest>& newestFirst) {
    newestFirst.clear();
    if (!FileIsDirectory(kVolDir)) return OwnRead::NoReelvol;
    std::vector<std::string> callers;
    if (!ListDirectory(kVolDir + "/callers", callers)) {
        // No index yet (nobody's request has reached reelvol), unless
        // REELVOL/ itself cannot be read or the index is no directory.
        std::vector<std::string> top;
        if (!ListDirectory(kVolDir, top) || FileMissing(kVolDir + "/callers") == 0)
            return OwnRead::Unreadable;
        return OwnRead::Read;
    }
    const std::string key = CallerIndexKey(caller);
    if (caller.empty() || !std::binary_search(callers.begin(), callers.end(), key)) return OwnRead::Read;
    std::vector<std::string> lines;
    if (!ReadLines(kVolDir + "/callers/" + key, lines, 4 * kMaxOwnRequests)) return OwnRead::Unreadable;
    if (lines.size() < 2 || lines[0] != kIndexHeader || lines[1].rfind("caller ", 0) != 0 ||
        UnescapeField(lines[1].substr(7)) != caller)
        return OwnRead::Read;  // another caller's (a longer name with the same first bytes), or nonsense

    std::map<std::string, size_t> at;  // id -> place in the list
    std::vector<OwnRequest> list;
    for (size_t i = 2; i < lines.size(); ++i) {
        std::vector<std::string> f = SplitTabs(lines[i]);
        if (f.size() < 3) continue;
        f[1] = UnescapeField(f[1]);
        if (!SoundId(f[1])) continue;
        const std::string& event = f[2];
        static const char* const kEvents[] = {"queued", "kept", "done", "cancelled", "failed", "retried"};
        if (std::find(std::begin(kEvents), std::end(kEvents), event) == std::end(kEvents)) continue;
        auto it = at.find(f[1]);
        if (it == at.end()) {
            if (list.size() >= kMaxOwnRequests) continue;
            it = at.emplace(f[1], list.size()).first;
            list.push_back(OwnRequest{f[1], f[0], "", "", "", "", ""});
        }
        OwnRequest& r = list[it->second];
        if (event == "queued") {
            r.queued = f[0];
            if (f.size() > 3) r.what = UnescapeField(f[3]);
        }
        r.state = event;
        r.stateAt = f[0];
        r.detail = f.size() > 3 ? UnescapeField(f[3]) : "";
        if (event == "kept") r.keptClass = r.detail;
    }
    // Newest first; stamps of one form sort as text, the id breaks ties.
    std::stable_sort(list.begin(), list.end(), [](const OwnRequest& a, const OwnRequest& b) {
        return a.queued != b.queued ? a.queued > b.queued : a.id > b.id;
    });
    newestFirst = std::move(list);
    return OwnRead::Read;
}

QueueView ReadQueueView() {
    QueueView q;
    std::vector<std::string> names;
    ListDirectory(kVolDir + "/queue", names);
    // Requests the sysop retried are taken first, in the order of their
    // ids, then the rest in theirs.
    std::vector<std::string> retried, rest, lines;
    for (const std::string& name : names) {
        bool again = false;
        if (names.size() <= kMaxQueueRead && ReadLines(kVolDir + "/queue/" + name, lines, 200))
            for (const std::string& l : lines) again = again || l.rfind("retried ", 0) == 0;
        (again ? retried : rest).push_back(name);
    }
    q.queued = std::move(retried);
    q.queued.insert(q.queued.end(), rest.begin(), rest.end());
    // The worker's request counts only while its process lives.
    if (ReadLines(kVolDir + "/worker.state", lines, 64) && !lines.empty() && lines[0] == kWorkerHeader) {
        std::string request;
        long pid = 0;
        for (const std::string& l : lines) {
            size_t sp = l.find(' ');
            if (sp == std::string::npos) continue;
            std::string key = l.substr(0, sp), value = UnescapeField(l.substr(sp + 1));
            if (key == "request") request = value;
            if (key == "pid") pid = std::atol(value.c_str());
        }
        if (ProcessRunning(pid)) q.working = request;
    }
    return q;
}

std::vector<ShownLine> RequestLines(const OwnRequest& r, const QueueView& queue, const DoorConfig& config) {
    std::vector<ShownLine> out{
        {WhenText(r.queued) + "  " + WhatText(r.what, config.settings), Color::Yellow}};
    const std::string indent = "     ";
    const std::string& s = r.state;
    if (s == "queued" || s == "retried" || s == "kept") {
        auto place = std::find(queue.queued.begin(), queue.queued.end(), r.id);
        if (place != queue.queued.end() && queue.working == r.id) {
            out.push_back({indent + "being restored now", Color::LightGreen});
        } else if (s == "kept") {
            out.push_back({indent + "kept back: " + KeptWords(r.keptClass) + "; it will be tried again",
                           Color::LightRed});
        } else if (place != queue.queued.end()) {
            out.push_back({indent + "waiting, number " + std::to_string(place - queue.queued.begin() + 1) +
                               " in the queue",
                           Color::White});
        } else {
            out.push_back({indent + "waiting", Color::White});
        }
    } else if (s == "cancelled") {
        out.push_back({indent + "cancelled", Color::LightRed});
    } else {
        std::vector<std::string> lines;
        size_t files = 0;
        if (ReadLines(kVolDir + "/done/" + r.id, lines, 1024)) {
            for (const std::string& l : lines) {
                if (l.rfind("file ", 0) != 0) continue;
                std::vector<std::string> f = SplitTabs(l.substr(5));
                if (f.size() < 2) continue;
                const FileWords* w = nullptr;
                for (const FileWords& fw : kFileWords)
                    if (f[0] == fw.outcome) w = &fw;
                // An outcome this door does not know is shown as it is.
                std::string words = w == nullptr ? CallerText(UnescapeField(f[0])) : w->words;
                std::string text = f[0] == "none" ? words : CallerText(UnescapeField(f[1])) + ": " + words;
                const bool offered = w != nullptr && w->offered;
                out.push_back({indent + text + (offered ? Offered(config.extras) : ""),
                               offered ? int16_t{Color::LightGreen} : int16_t{Color::LightRed}});
                ++files;
            }
        }
        if (files == 0)
            out.push_back({indent + (s == "failed" ? "could not be restored" : "finished") +
                               (r.detail.empty() ? "" : ": " + CallerText(r.detail)),
                           Color::White});
    }
    return out;
}

std::string RequestNews(const CallerRecord& caller) {
    std::vector<OwnRequest> list;
    if (ReadOwnRequests(caller.UserName, list) != OwnRead::Read || list.empty()) return "";
    const std::string& latest = list.front().queued;  // when the caller's latest request was made
    size_t restored = 0, changed = 0;
    for (const OwnRequest& r : list) {
        // Stamps are to the second: an event in the same second as the latest
        // request came after it (a request cannot end before it is made).
        if (r.state == "queued" || r.state == "retried" || r.stateAt < latest) continue;
        ++changed;
        if (r.state == "done") ++restored;
    }
    if (changed == 0) return "";
    std::string what = restored == changed ? (changed == 1 ? " has been restored" : " have been restored")
                                           : (changed == 1 ? " has news" : " have news");
    return std::to_string(changed) + " of your requests" + what + ": see (6) Your requests";
}

void YourRequests(const DoorConfig& config, const CallerRecord& caller) {
    ClearScreen();
    std::vector<OwnRequest> list;
    OwnRead read = ReadOwnRequests(caller.UserName, list);
    TextPage page;
    ColorPrint("       Your requests       ",
               {.fg = Color::LightGray, .bg = Color::Blue, .lineEnd = 1, .centre = 1});
    ++page.lineCount;
    if (read == OwnRead::NoReelvol) {
        PageText(page, "Requests on this board are handled by the sysop by hand.", Color::White);
    } else if (read == OwnRead::Unreadable) {
        PageText(page, "Your requests cannot be read just now.", Color::LightRed);
    } else if (list.empty()) {
        PageText(page, "You have no requests.", Color::White);
    } else {
        QueueView queue = ReadQueueView();
        bool more = true;
        for (size_t i = 0; more && i < list.size(); ++i)
            for (const ShownLine& line : RequestLines(list[i], queue, config))
                if (!(more = PageText(page, line.text, line.fg))) break;
    }
    PressEnter();
}
