// The status report: queue/ read file by file (a thousand small files),
// done/ only listed, keeping the latest names while the directory is read
// so memory stays flat however many there are, and only those read; the
// volumes the waiting requests need looked at without opening a tape.
#include "reelvol/status.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "reelvol/catalog.h"
#include "reelvol/doneindex.h"
#include "reelvol/fsys.h"
#include "reelvol/tape.h"

namespace {

// The length of the UTF-8 sequence at s[i], or 0 where it is not one
// (overlong forms, surrogates and code points past U+10FFFF included).
size_t Utf8Length(const std::string& s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    size_t n = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return 0;
    unsigned char d = static_cast<unsigned char>(s[i + 1]);
    if ((c == 0xe0 && d < 0xa0) || (c == 0xed && d > 0x9f) || (c == 0xf0 && d < 0x90) ||
        (c == 0xf4 && d > 0x8f))
        return 0;
    return n;
}

// Names of a directory that are not hidden; the latest `keep` by name
// (names sort by arrival) when keep is set, and the count of all.
std::vector<std::string> ListNames(const std::string& dir, size_t keep, size_t& count, bool& opened) {
    std::vector<std::string> kept;
    count = 0;
    DIR* d = opendir(dir.c_str());
    opened = d != nullptr;
    if (!d) return kept;
    while (dirent* de = readdir(d)) {
        if (de->d_name[0] == '.') continue;
        ++count;
        if (keep == 0) {
            kept.push_back(de->d_name);
            continue;
        }
        // A min-heap of the latest names: the smallest is dropped first.
        if (kept.size() < keep) {
            kept.push_back(de->d_name);
            std::push_heap(kept.begin(), kept.end(), std::greater<>());
        } else if (kept.front() < de->d_name) {
            std::pop_heap(kept.begin(), kept.end(), std::greater<>());
            kept.back() = de->d_name;
            std::push_heap(kept.begin(), kept.end(), std::greater<>());
        }
    }
    closedir(d);
    std::sort(kept.begin(), kept.end());
    return kept;
}

// Whether a volume's source can be read now.  A tape is not opened (that
// would move it): its device must be there and readable.
void LookAtSource(VolumeNeed& v) {
    TapePlace place;
    std::string why;
    std::string path = v.source;
    if (ParseTapeSource(v.source, place, why)) path = place.device;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        v.why = ErrnoText(path, errno);
        return;
    }
    if (access(path.c_str(), R_OK) != 0) {
        v.why = ErrnoText(path, errno);
        return;
    }
    v.reachable = true;
    v.why = S_ISDIR(st.st_mode) ? "directory" : S_ISCHR(st.st_mode) ? "device present" : "readable";
}

void JsonString(std::string& out, const std::string& s) {
    out += '"';
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            ++i;
        } else {
            size_t n = Utf8Length(s, i);
            if (n == 0) {
                out += "\\ufffd";  // not UTF-8: JSON text must be
                ++i;
            } else {
                out.append(s, i, n);
                i += n;
            }
        }
    }
    out += '"';
}

struct Json {
    std::string out;
    bool first = true;
    void Key(const char* k) {
        if (!first) out += ',';
        first = false;
        out += '"';
        out += k;
        out += "\":";
    }
    void Str(const char* k, const std::string& v) {
        Key(k);
        JsonString(out, v);
    }
    void Num(const char* k, int64_t v) {
        Key(k);
        out += std::to_string(v);
    }
    void Bool(const char* k, bool v) {
        Key(k);
        out += v ? "true" : "false";
    }
    void Time(const char* k, const std::string& v) {
        if (v.empty()) {
            Key(k);
            out += "null";
        } else {
            Str(k, v);
        }
    }
    void Open(const char* k, char bracket) {
        if (k)
            Key(k);
        else if (!first)
            out += ',';
        out += bracket;
        first = true;
    }
    void Close(char bracket) {
        out += bracket;
        first = false;
    }
};

void JsonRequest(Json& j, const QueuedEntry& e) {
    j.Open(nullptr, '{');
    j.Str("id", e.id);
    j.Time("queued", e.r.queued);
    j.Num("age_seconds", e.ageSeconds);
    j.Str("caller", e.r.caller);
    j.Str("node", e.r.node);
    j.Str("volume", e.volume);
    j.Open("names", '[');
    for (const std::string& n : e.names) {
        if (!j.first) j.out += ',';
        j.first = false;
        JsonString(j.out, n);
    }
    j.Close(']');
    j.Open("kept", '[');
    for (const KeptNote& k : e.r.kept) {
        j.Open(nullptr, '{');
        j.Time("time", k.time);
        j.Str("class", k.cls);
        j.Str("reason", k.reason);
        j.Close('}');
    }
    j.Close(']');
    if (e.r.result.empty()) {
        j.Str("state", e.inHand ? "in hand" : e.kept ? "kept" : "queued");
        j.Time("next", e.r.next);
        j.Time("retried", e.r.retried);
    } else {
        j.Str("state", e.r.state);
        j.Time("result", e.r.result);
        j.Open("files", '[');
        for (const FileResult& f : e.r.files) {
            j.Open(nullptr, '{');
            j.Str("outcome", f.outcome);
            j.Str("name", f.name);
            j.Str("detail", f.detail);
            j.Close('}');
        }
        j.Close(']');
    }
    j.Close('}');
}

std::string Pad(const std::string& s, size_t width) {
    return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

std::string AgeText(int64_t s) {
    if (s < 0) return "?";
    if (s < 120) return std::to_string(s) + "s";
    if (s < 7200) return std::to_string(s / 60) + "m";
    if (s < 2 * 86400) return std::to_string(s / 3600) + "h";
    return std::to_string(s / 86400) + "d";
}

std::string Joined(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) out += (out.empty() ? "" : " ") + s;
    return out;
}

}  // namespace

void SplitVolume(const std::string& doorDir, QueuedEntry& e) {
    e.names.assign(e.r.args.begin() + 1, e.r.args.end());
    if (!e.names.empty() && NamesVolume(doorDir, e.names[0])) {
        e.volume = Upper(e.names[0]);
        e.names.erase(e.names.begin());
    }
}

std::string ShownText(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x20 || c == 0x7f ? 0 : Utf8Length(s, i);
        if (n == 0) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
            ++i;
        } else {
            out.append(s, i, n);
            i += n;
        }
    }
    return out;
}

size_t UniquePrefixLength(const std::vector<std::string>& ids, size_t minimum) {
    std::vector<std::string> sorted(ids);
    std::sort(sorted.begin(), sorted.end());
    size_t len = minimum;
    for (size_t i = 1; i < sorted.size(); ++i) {
        const std::string &a = sorted[i - 1], &b = sorted[i];
        size_t common = 0;
        while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
        len = std::max(len, common + 1);
    }
    return len;
}

StatusReport GatherStatus(const std::string& doorDir, size_t doneShown, StatusCache* cache) {
    StatusReport s;
    s.doorDir = doorDir;
    s.now = UtcStamp();
    int64_t now = UtcStampSeconds(s.now);
    std::string queueDir = QueueDir(doorDir);
    int queueFd = open(queueDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (queueFd < 0) {
        int e = errno;
        if (e == ENOENT)
            throw VolError{queueDir + ": no queue (no request was queued in " + doorDir + " yet)"};
        throw VolError{ErrnoText(queueDir, e)};
    }
    s.workerRunning = ReadRunningWorker(doorDir, s.worker);

    size_t count = 0;
    bool opened = false;
    for (const std::string& id : ListNames(queueDir, 0, count, opened)) {
        QueuedEntry e;
        e.id = id;
        std::string text, why;
        if (!ReadRequestAt(queueFd, id, text, why)) {
            if (!why.empty()) s.bad.push_back({id, why, true});
            continue;  // gone meanwhile
        }
        if (!ParseRequest(text, e.r, why)) {
            s.bad.push_back({id, why, true});
            continue;
        }
        SplitVolume(doorDir, e);
        e.inHand = s.workerRunning && s.worker.request == id;
        e.kept = !e.r.kept.empty() && e.r.retried.empty();
        int64_t queued = UtcStampSeconds(e.r.queued);
        e.ageSeconds = queued < 0 ? -1 : now - queued;
        s.queue.push_back(std::move(e));
    }
    close(queueFd);

    // The volumes the waiting requests need: named, or found by name in
    // REELINDX.DAT (read once, for the names asked only).
    std::map<std::string, std::set<std::string>> needs;  // volume -> ids
    std::unordered_map<std::string, std::vector<std::string>> byName;
    for (const QueuedEntry& e : s.queue) {
        if (!e.volume.empty()) {
            needs[e.volume].insert(e.id);
            continue;
        }
        for (const std::string& n : e.names) byName[Upper(n)].push_back(e.id);
    }
    if (!byName.empty()) {
        std::string index, why;
        ReadFile(doorDir + "/REELINDX.DAT", index, why, true);
        std::unordered_set<std::string> found;
        for (const std::string& line : Lines(index)) {
            std::string key = LineKey(line);
            auto it = byName.find(key);
            if (it == byName.end() || found.count(key)) continue;
            std::string vol = IndexLineVolume(line);
            if (vol.empty()) continue;
            found.insert(key);
            for (const std::string& id : it->second) needs[vol].insert(id);
        }
    }
    for (const auto& [number, ids] : needs) {
        VolumeNeed v;
        v.number = number;
        v.requests = static_cast<int>(ids.size());
        if (ReadVolumeSource(doorDir, number, v.source, v.why)) LookAtSource(v);
        s.volumes.push_back(v);
    }
    std::sort(s.volumes.begin(), s.volumes.end(),
              [](const VolumeNeed& a, const VolumeNeed& b) { return VolumeBefore(a.number, b.number); });

    std::string doneDir = DoneDir(doorDir);
    int doneFd = open(doneDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The done index names the latest in the order they were filed; without
    // one, done/ is listed (ids sort by arrival).
    std::vector<std::string> latest;
    if (!LatestFinished(doorDir, doneShown, latest, s.doneTotal))
        latest = ListNames(doneDir, doneShown, s.doneTotal, opened);
    // A finished request's file never changes: one read before serves again.
    std::map<std::string, QueuedEntry> seen;
    for (auto it = latest.rbegin(); doneShown > 0 && doneFd >= 0 && it != latest.rend(); ++it) {
        auto hit = cache ? cache->done.find(*it) : std::map<std::string, QueuedEntry>::iterator{};
        if (cache && hit != cache->done.end()) {
            s.done.push_back(hit->second);
            seen.insert(*hit);
            continue;
        }
        QueuedEntry e;
        e.id = *it;
        std::string text, why;
        if (!ReadRequestAt(doneFd, e.id, text, why) || !ParseRequest(text, e.r, why) || e.r.result.empty())
            continue;
        SplitVolume(doorDir, e);
        if (cache) seen[e.id] = e;
        s.done.push_back(std::move(e));
    }
    if (cache) cache->done = std::move(seen);
    if (doneFd >= 0) close(doneFd);

    std::string badDir = BadDir(doorDir);
    for (const std::string& n : ListNames(badDir, 0, count, opened)) {
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".why") == 0) continue;
        std::string why, err;
        ReadFile(badDir + "/" + n + ".why", why, err, true);
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
        s.bad.push_back({n, why, false});
    }

    bool kept = std::any_of(s.queue.begin(), s.queue.end(), [](const QueuedEntry& e) { return e.kept; });
    bool unreachable =
        std::any_of(s.volumes.begin(), s.volumes.end(), [](const VolumeNeed& v) { return !v.reachable; });
    s.bits = (kept ? StatusKept : 0) | (s.bad.empty() ? 0 : StatusBad) |
             (s.workerRunning ? 0 : StatusNoWorker) | (unreachable ? StatusUnreachable : 0);
    return s;
}

std::string StatusScreen(const StatusReport& s) {
    std::vector<std::string> ids;
    for (const QueuedEntry& e : s.queue) ids.push_back(e.id);
    for (const QueuedEntry& e : s.done) ids.push_back(e.id);
    size_t idLen = UniquePrefixLength(ids, 15);
    auto shortId = [&](const std::string& id) { return ShownText(id.substr(0, idLen)); };

    std::string out = "reelvol status of " + ShownText(s.doorDir) + " at " + s.now + "\n\n";
    if (s.workerRunning) {
        out += "Worker: running (pid " + std::to_string(s.worker.pid) + ") since " + s.worker.started + "\n";
        if (!s.worker.request.empty()) {
            out += "  in hand: " + shortId(s.worker.request);
            if (!s.worker.file.empty())
                out += "  " + ShownText(s.worker.file) + "  " + SizeText(s.worker.bytes) + "/" +
                       SizeText(s.worker.total) + " at " + SizeText(s.worker.rate) + "/s";
            out += "\n";
        } else {
            out += "  waiting for requests\n";
        }
    } else {
        out += "Worker: not running\n";
    }

    size_t keptCount =
        std::count_if(s.queue.begin(), s.queue.end(), [](const QueuedEntry& e) { return e.kept; });
    out += "\nQueue: " + std::to_string(s.queue.size()) + " waiting";
    if (keptCount) out += ", " + std::to_string(keptCount) + " kept back";
    out += "\n";
    if (!s.queue.empty())
        out += "  " + Pad("ID", idLen) + "  " + Pad("AGE", 4) + "  " + Pad("CALLER", 20) +
               "  NODE  VOL    NAMES\n";
    for (const QueuedEntry& e : s.queue) {
        out += "  " + shortId(e.id) + "  " + Pad(AgeText(e.ageSeconds), 4) + "  " +
               Pad(ShownText(e.r.caller.empty() ? "-" : e.r.caller), 20) + "  " +
               Pad(ShownText(e.r.node.empty() ? "-" : e.r.node), 4) + "  " +
               Pad(ShownText(e.volume.empty() ? "-" : e.volume), 5) + "  " + ShownText(Joined(e.names)) +
               (e.inHand ? "  (in hand)" : "") + "\n";
    }
    if (keptCount) {
        out += "\nKept back:\n";
        for (const QueuedEntry& e : s.queue) {
            if (!e.kept) continue;
            const KeptNote& k = e.r.kept.back();
            out += "  " + shortId(e.id) + "  " + k.cls + ": " + ShownText(k.reason) + "\n";
            out += "  " + std::string(idLen, ' ') + "  kept " + std::to_string(e.r.kept.size()) + " time" +
                   (e.r.kept.size() == 1 ? "" : "s") + ", last " + k.time +
                   (e.r.next.empty() ? "" : ", next try " + e.r.next) + "\n";
        }
    }
    if (!s.volumes.empty()) {
        out += "\nVolumes needed:\n";
        for (const VolumeNeed& v : s.volumes) {
            out += "  " + Pad(ShownText(v.number), 5) + "  " + Pad(v.reachable ? "ready" : "NOT READY", 9) +
                   "  " + std::to_string(v.requests) + (v.requests == 1 ? " request   " : " requests  ") +
                   ShownText(v.source.empty() ? "" : v.source) +
                   (v.reachable ? "" : "  (" + ShownText(v.why) + ")") + "\n";
        }
    }
    out += "\nDone: " + std::to_string(s.doneTotal) + " in all";
    if (!s.done.empty()) out += ", the latest " + std::to_string(s.done.size());
    out += "\n";
    for (const QueuedEntry& e : s.done) {
        out += "  " + shortId(e.id) + "  " + e.r.state + " " + e.r.result + "  " +
               ShownText(e.r.caller.empty() ? "-" : e.r.caller) + " (node " + ShownText(e.r.node) + ")\n";
        for (const FileResult& f : e.r.files)
            out += "      " + Pad(f.outcome, 15) + " " + Pad(ShownText(f.name), 12) + "  " +
                   ShownText(f.detail) + "\n";
    }
    if (!s.bad.empty()) {
        out += "\nBad: " + std::to_string(s.bad.size()) + "\n";
        for (const BadEntry& b : s.bad)
            out +=
                "  " + ShownText(b.id) + (b.inQueue ? " (in queue/)" : "") + ": " + ShownText(b.why) + "\n";
    }
    return out;
}

std::string StatusJson(const StatusReport& s) {
    Json j;
    j.Open(nullptr, '{');
    j.Str("doordir", s.doorDir);
    j.Time("now", s.now);
    j.Open("worker", '{');
    j.Bool("running", s.workerRunning);
    if (s.workerRunning) {
        j.Num("pid", s.worker.pid);
        j.Time("started", s.worker.started);
        j.Time("updated", s.worker.updated);
        j.Str("request", s.worker.request);
        j.Str("file", s.worker.file);
        j.Num("bytes", s.worker.bytes);
        j.Num("total", s.worker.total);
        j.Num("rate", s.worker.rate);
    }
    j.Close('}');
    j.Open("queue", '[');
    for (const QueuedEntry& e : s.queue) JsonRequest(j, e);
    j.Close(']');
    j.Open("volumes", '[');
    for (const VolumeNeed& v : s.volumes) {
        j.Open(nullptr, '{');
        j.Str("volume", v.number);
        j.Str("source", v.source);
        j.Bool("reachable", v.reachable);
        j.Str("why", v.why);
        j.Num("requests", v.requests);
        j.Close('}');
    }
    j.Close(']');
    j.Num("done_total", static_cast<int64_t>(s.doneTotal));
    j.Open("done", '[');
    for (const QueuedEntry& e : s.done) JsonRequest(j, e);
    j.Close(']');
    j.Open("bad", '[');
    for (const BadEntry& b : s.bad) {
        j.Open(nullptr, '{');
        j.Str("id", b.id);
        j.Str("why", b.why);
        j.Bool("in_queue", b.inQueue);
        j.Close('}');
    }
    j.Close(']');
    j.Num("exit", s.bits);
    j.Close('}');
    return j.out + "\n";
}
