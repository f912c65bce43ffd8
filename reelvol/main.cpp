// reelvol: the sysop's volume tool.  Builds the door's catalogue files from
// archives, directories and tapes (add, list, remove), takes confirmed
// requests from REELREQ.BAT into a queue (queue), and restores them into
// the BBS's download directory (restore).
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "reelvol/addvol.h"
#include "reelvol/callers.h"
#include "reelvol/catalog.h"
#include "reelvol/expire.h"
#include "reelvol/fsys.h"
#include "reelvol/names.h"
#include "reelvol/notify.h"
#include "reelvol/page.h"
#include "reelvol/progress.h"
#include "reelvol/queue.h"
#include "reelvol/restore.h"
#include "reelvol/source.h"
#include "reelvol/status.h"
#include "reelvol/steer.h"
#include "version.h"

namespace {

const char kUsage[] =
    "usage: reelvol add [--checksum] DOORDIR N SOURCE [TITLE]\n"
    "       reelvol list DOORDIR\n"
    "       reelvol remove DOORDIR N\n"
    "       reelvol queue DOORDIR PORT [VOLUME] NAME...\n"
    "       reelvol restore DOORDIR --to DOWNLOADDIR [--watch] [--max-bytes BYTES] [--retry SECONDS]\n"
    "                       [--notify COMMAND] [--notify-timeout SECONDS] [--html FILE] [--show-callers]\n"
    "       reelvol status DOORDIR [--json] [--html FILE] [--show-callers] [--done N]\n"
    "       reelvol retry DOORDIR ID... | --kept\n"
    "       reelvol cancel DOORDIR ID...\n"
    "       reelvol expire DOORDIR --to DOWNLOADDIR --days N [--dry-run]\n"
    "\n"
    "SOURCE is an archive file (tar, pax, cpio, zip, 7z, ISO 9660, compressed or not),\n"
    "a directory, or tape:DEVICE#FILE.  See reelvol(1).\n";

int Usage(const char* why = nullptr) {
    if (why) fprintf(stderr, "reelvol: %s\n", why);
    fputs(kUsage, stderr);
    return ExitUsage;
}

int Fail(const std::string& why) {
    fprintf(stderr, "reelvol: %s\n", Printable(why).c_str());
    return ExitFailed;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True when the path is a directory; else says why not: it does not exist
// (or cannot be looked at), in the system's words, or it is something else.
bool CheckDirectory(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        Fail(ErrnoText(path, errno));
        return false;
    }
    if (S_ISDIR(st.st_mode)) return true;
    Fail(path + ": not a directory");
    return false;
}

// The door finds its files without regard to case; so does reelvol, writing
// a file under the spelling it already has.
std::string DoorFile(const std::string& doorDir, const std::string& name) {
    std::string found = name;
    if (DIR* d = opendir(doorDir.c_str())) {
        while (dirent* de = readdir(d)) {
            if (strcmp(de->d_name, name.c_str()) == 0) {
                found = name;
                break;
            }
            if (strcasecmp(de->d_name, name.c_str()) == 0) found = de->d_name;
        }
        closedir(d);
    }
    return doorDir + "/" + found;
}

bool ReadDoorFile(const std::string& path, std::string& text) {
    std::string why;
    if (ReadFile(path, text, why, true)) return true;
    Fail(why);
    return false;
}

// The first use of a door directory keeps the REELINDX.DAT it had, since
// reelvol writes that file anew from the volumes from then on.
void KeepFirstIndex(const std::string& doorDir) {
    if (IsDirectory(VolDir(doorDir))) return;
    MakeDirs(VolDir(doorDir));
    std::string old, why;
    if (ReadFile(DoorFile(doorDir, "REELINDX.DAT"), old, why) && !old.empty())
        ReplaceFiles({{VolDir(doorDir) + "/REELINDX.OLD", old}});
}

int Add(const std::string& doorDir, const std::string& numberArg, const std::string& sourceArg,
        const std::string& title, bool checksum) {
    std::string number = Upper(numberArg);
    if (!ValidVolumeNumber(number)) return Usage("a volume number is one to five letters or digits");
    if (!CheckDirectory(doorDir)) return ExitFailed;
    std::string source = sourceArg.rfind("tape:", 0) == 0 ? sourceArg : Absolute(sourceArg);
    AddPlan plan;
    plan.doorDir = doorDir;
    plan.number = number;
    plan.source = source;
    plan.title = title.empty() ? BaseName(sourceArg) : title;
    plan.checksum = checksum;
    AddResult added;
    try {
        KeepFirstIndex(doorDir);
        plan.listingPath = DoorFile(doorDir, number);
        plan.volumePath = DoorFile(doorDir, "VOLUME");
        plan.indexPath = DoorFile(doorDir, "REELINDX.DAT");
        added = AddVolume(plan);
    } catch (const VolError& e) {
        return Fail(e.what);
    }
    for (const std::string& note : added.notes) fprintf(stderr, "reelvol: %s\n", Printable(note).c_str());
    printf("volume %s: %lld files, %lld bytes, from %s%s\n", number.c_str(),
           static_cast<long long>(added.files), static_cast<long long>(added.bytes),
           Printable(source).c_str(), checksum ? ", checksums recorded" : "");
    return ExitOk;
}

int List(const std::string& doorDir) {
    if (!CheckDirectory(doorDir)) return ExitFailed;
    std::vector<std::string> recorded = RecordedVolumes(doorDir);
    int rc = ExitOk;
    for (const std::string& n : recorded) {
        Volume v;
        std::string why;
        if (!LoadVolume(doorDir, n, v, why)) {
            rc = Fail(why);
            continue;
        }
        int64_t total = 0;
        for (const Member& m : v.members) total += m.size;
        printf("%-5s %7zu files %14lld bytes  %s  %s\n", n.c_str(), v.members.size(),
               static_cast<long long>(total), Printable(v.source).c_str(), Printable(v.title).c_str());
    }
    std::string volumeText;
    if (!ReadDoorFile(DoorFile(doorDir, "VOLUME"), volumeText)) return ExitFailed;
    for (const std::string& n : VolumesInVolumeFile(volumeText)) {
        bool has = false;
        for (const std::string& r : recorded) has = has || r == n;
        if (!has)
            printf("%-5s listed in VOLUME only (no source; its requests are not restored)\n", n.c_str());
    }
    return rc;
}

int Remove(const std::string& doorDir, const std::string& numberArg) {
    std::string number = Upper(numberArg);
    if (!ValidVolumeNumber(number)) return Usage("a volume number is one to five letters or digits");
    if (!CheckDirectory(doorDir)) return ExitFailed;
    std::string volumePath = DoorFile(doorDir, "VOLUME");
    std::string volumeText;
    if (!ReadDoorFile(volumePath, volumeText)) return ExitFailed;
    struct stat st;
    bool recorded = stat(TabPath(doorDir, number).c_str(), &st) == 0;
    bool listed = false;
    for (const std::string& n : VolumesInVolumeFile(volumeText)) listed = listed || n == number;
    if (!recorded && !listed) return Fail("no volume " + number + " in " + doorDir);
    try {
        KeepFirstIndex(doorDir);
        AddPlan plan;
        plan.doorDir = doorDir;
        plan.number = number;
        plan.listingPath = DoorFile(doorDir, number);
        plan.volumePath = volumePath;
        plan.indexPath = DoorFile(doorDir, "REELINDX.DAT");
        RemoveVolume(plan);
    } catch (const VolError& e) {
        return Fail(e.what);
    }
    printf("volume %s removed\n", number.c_str());
    return ExitOk;
}

std::string Env(const char* name) {
    const char* v = getenv(name);
    return v ? v : "";
}

int Queue(const std::string& doorDir, const std::vector<std::string>& args) {
    if (args.empty()) return Usage("queue needs the arguments REELREQ.BAT received (the port first)");
    if (!CheckDirectory(doorDir)) return ExitFailed;
    Request r;
    r.queued = UtcStamp();
    r.caller = Env("REEL_CALLER");
    r.node = Env("REEL_NODE");
    r.dropFile = Env("REEL_DROPFILE");
    r.doorDir = Env("REEL_DOORDIR");
    r.args = args;
    try {
        std::string name = QueueRequest(doorDir, r);
        fprintf(stderr, "reelvol: request queued as %s\n", name.c_str());
        std::string asked, why;
        for (size_t i = 1; i < args.size(); ++i) asked += (i > 1 ? " " : "") + args[i];
        if (!AppendCallerEvent(doorDir, r.caller, name, "queued", {asked}, why))
            fprintf(stderr, "reelvol: %s (the callers' index; the request is queued)\n", why.c_str());
    } catch (const VolError& e) {
        return Fail(e.what + ": the request was not queued");
    }
    return ExitOk;
}

// The suffixes of a --max-bytes value, in either case, and the powers of
// two they stand for.
struct ByteSuffix {
    char letter;
    int shift;
};
const ByteSuffix kByteSuffixes[] = {{'K', 10}, {'M', 20}, {'G', 30}, {'T', 40}};

// "suffixes K, M, G, T", as the README and reelvol(1) name them.
std::string ByteSuffixText() {
    std::string text = "suffixes ";
    for (const ByteSuffix& b : kByteSuffixes) {
        if (&b != kByteSuffixes) text += ", ";
        text += b.letter;
    }
    return text;
}

// 4294967296, 4G, 512M, 64k.
bool ParseBytes(const std::string& s, int64_t& out) {
    char* end = nullptr;
    errno = 0;
    long long v = strtoll(s.c_str(), &end, 10);
    if (errno || end == s.c_str() || v < 0) return false;
    std::string unit = Upper(end);
    int shift = unit.empty() ? 0 : -1;
    for (const ByteSuffix& b : kByteSuffixes)
        if (unit.size() == 1 && unit[0] == b.letter) shift = b.shift;
    if (shift < 0 || v > (INT64_MAX >> shift)) return false;
    out = static_cast<int64_t>(v) << shift;
    return true;
}

// A whole non-negative decimal number that fits an int.
bool ParseCount(const std::string& s, int& out) {
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    out = atoi(s.c_str());
    return true;
}

int Status(const std::string& doorDir, const std::vector<std::string>& opts) {
    bool json = false, showCallers = false;
    std::string html;
    int done = static_cast<int>(kDoneShown);
    for (size_t i = 0; i < opts.size(); ++i) {
        const std::string& a = opts[i];
        bool hasValue = i + 1 < opts.size();
        if (a == "--json")
            json = true;
        else if (a == "--show-callers")
            showCallers = true;
        else if (a == "--html" && hasValue)
            html = opts[++i];
        else if (a == "--done" && hasValue) {
            if (!ParseCount(opts[++i], done)) return Usage("--done takes a number of requests");
        } else
            return Usage(("status: unknown option " + a).c_str());
    }
    if (!IsDirectory(doorDir)) return Fail(doorDir + ": not a directory");
    std::string why;
    if (!html.empty() && !PageTargetUsable(html, why)) return Fail(why + "; no page was written");
    StatusReport s;
    try {
        s = GatherStatus(doorDir, static_cast<size_t>(done));
    } catch (const VolError& e) {
        return Fail(e.what);
    }
    if (!html.empty()) {
        if (!WritePage(html, StatusHtml(s, showCallers), why)) return Fail(why);
    } else {
        fputs((json ? StatusJson(s) : StatusScreen(s)).c_str(), stdout);
    }
    return s.bits;
}

int Retry(const std::string& doorDir, const std::vector<std::string>& opts) {
    bool kept = opts.size() == 1 && opts[0] == "--kept";
    if (opts.empty()) return Usage("retry needs request ids, or --kept");
    if (!kept)
        for (const std::string& o : opts)
            if (o.rfind("-", 0) == 0) return Usage(("retry: unknown option " + o).c_str());
    if (!IsDirectory(QueueDir(doorDir))) return Fail(QueueDir(doorDir) + ": no queue");
    return RetryRequests(doorDir, kept ? std::vector<std::string>{} : opts, kept);
}

int Cancel(const std::string& doorDir, const std::vector<std::string>& opts) {
    if (opts.empty()) return Usage("cancel needs request ids");
    for (const std::string& o : opts)
        if (o.rfind("-", 0) == 0) return Usage(("cancel: unknown option " + o).c_str());
    if (!IsDirectory(QueueDir(doorDir))) return Fail(QueueDir(doorDir) + ": no queue");
    return CancelRequests(doorDir, opts);
}

int Expire(const std::string& doorDir, const std::vector<std::string>& opts) {
    ExpireOptions o;
    o.doorDir = doorDir;
    bool days = false;
    for (size_t i = 0; i < opts.size(); ++i) {
        const std::string& a = opts[i];
        bool hasValue = i + 1 < opts.size();
        if (a == "--to" && hasValue)
            o.downloadDir = opts[++i];
        else if (a == "--days" && hasValue) {
            if (!ParseCount(opts[++i], o.days)) return Usage("--days takes a whole number of days");
            days = true;
        } else if (a == "--dry-run")
            o.dryRun = true;
        else
            return Usage(("expire: unknown option " + a).c_str());
    }
    if (o.downloadDir.empty() || !days) return Usage("expire needs --to DOWNLOADDIR and --days N");
    if (!IsDirectory(doorDir)) return Fail(doorDir + ": not a directory");
    if (!IsDirectory(o.downloadDir)) return Fail(o.downloadDir + ": not a directory");
    return RunExpire(o);
}

int Restore(const std::string& doorDir, const std::vector<std::string>& opts) {
    RestoreOptions o;
    o.doorDir = doorDir;
    for (size_t i = 0; i < opts.size(); ++i) {
        const std::string& a = opts[i];
        bool hasValue = i + 1 < opts.size();
        if (a == "--to" && hasValue)
            o.downloadDir = opts[++i];
        else if (a == "--watch")
            o.watch = true;
        else if (a == "--max-bytes" && hasValue) {
            if (!ParseBytes(opts[++i], o.maxBytes))
                return Usage(("--max-bytes takes a number of bytes (" + ByteSuffixText() + ")").c_str());
        } else if (a == "--retry" && hasValue) {
            if (!ParseCount(opts[++i], o.retrySeconds) || o.retrySeconds <= 0)
                return Usage("--retry takes a number of seconds");
        } else if (a == "--notify" && hasValue) {
            // An empty command is none (a unit's setting left empty).
            std::string why, command = opts[++i];
            o.notifyArgv.clear();
            if (command.find_first_not_of(" \t") != std::string::npos &&
                !SplitCommand(command, o.notifyArgv, why))
                return Usage(("--notify: " + why).c_str());
        } else if (a == "--notify-timeout" && hasValue) {
            if (!ParseCount(opts[++i], o.notifySeconds) || o.notifySeconds <= 0)
                return Usage("--notify-timeout takes a number of seconds");
        } else if (a == "--html" && hasValue) {
            o.htmlPath = opts[++i];
            std::string why;
            if (!o.htmlPath.empty() && !PageTargetUsable(o.htmlPath, why)) return Fail(why);
        } else if (a == "--show-callers") {
            o.showCallers = true;
        } else {
            return Usage(("restore: unknown option " + a).c_str());
        }
    }
    if (o.downloadDir.empty()) return Usage("restore needs --to DOWNLOADDIR");
    if (!CheckDirectory(doorDir)) return ExitFailed;
    if (!CheckDirectory(o.downloadDir)) return ExitFailed;
    return RunRestore(o);
}

}  // namespace

int main(int argc, char** argv) {
    // With TZ unset the C library looks at /etc/localtime again on every
    // time conversion (zip entries have local times, two per member); the
    // same zone named once is read once.
    if (!getenv("TZ")) setenv("TZ", ":/etc/localtime", 0);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage();
    const std::string& cmd = args[0];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        fputs(kUsage, stdout);
        return ExitOk;
    }
    if (cmd == "--version") {
        puts("reelvol (Reelhouse) " REEL_VERSION);
        return ExitOk;
    }
    if (args.size() < 2) return Usage();
    const std::string& doorDir = args[1];
    if (cmd == "add") {
        // add [--checksum] DOORDIR N SOURCE [TITLE]
        bool checksum = args[1] == "--checksum";
        std::vector<std::string> rest(args.begin() + (checksum ? 2 : 1), args.end());
        if (rest.size() == 3 || rest.size() == 4)
            return Add(rest[0], rest[1], rest[2], rest.size() == 4 ? rest[3] : "", checksum);
        return Usage();
    }
    if (cmd == "list" && args.size() == 2) return List(doorDir);
    if (cmd == "remove" && args.size() == 3) return Remove(doorDir, args[2]);
    if (cmd == "queue") return Queue(doorDir, std::vector<std::string>(args.begin() + 2, args.end()));
    std::vector<std::string> rest(args.begin() + 2, args.end());
    if (cmd == "restore") return Restore(doorDir, rest);
    if (cmd == "status") return Status(doorDir, rest);
    if (cmd == "retry") return Retry(doorDir, rest);
    if (cmd == "cancel") return Cancel(doorDir, rest);
    if (cmd == "expire") return Expire(doorDir, rest);
    return Usage();
}
