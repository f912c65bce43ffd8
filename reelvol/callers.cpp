// The callers' index: a key per caller and lines appended under flock in
// one write each, so the door, reelvol queue and the worker never
// interleave a line.
#include "reelvol/callers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "reelvol/catalog.h"
#include "reelvol/fsys.h"

std::string CallerKey(const std::string& caller) {
    static const char hex[] = "0123456789abcdef";
    std::string key;
    for (size_t i = 0; i < caller.size() && i < kCallerKeyBytes; ++i) {
        unsigned char c = static_cast<unsigned char>(caller[i]);
        key += hex[c >> 4];
        key += hex[c & 15];
    }
    return key;
}

std::string CallersDir(const std::string& doorDir) { return VolDir(doorDir) + "/callers"; }

bool AppendCallerEvent(const std::string& doorDir, const std::string& caller, const std::string& id,
                       const std::string& event, const std::vector<std::string>& fields, std::string& why) {
    // A request queued outside the door has no caller to tell.
    if (caller.empty()) return true;
    std::string dir = CallersDir(doorDir), path = dir + "/" + CallerKey(caller);
    try {
        MakeDirs(dir);
    } catch (const VolError& e) {
        why = e.what;
        return false;
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = ErrnoText(path, errno);
        return false;
    }
    std::string line = UtcStamp() + "\t" + Escape(id) + "\t" + event;
    for (const std::string& f : fields) line += "\t" + Escape(f);
    line += "\n";
    bool ok = flock(fd, LOCK_EX) == 0;
    struct stat st;
    if (ok && fstat(fd, &st) == 0 && st.st_size == 0)
        line = "reelvol caller 1\ncaller " + Escape(caller) + "\n" + line;
    // One write of the whole line: O_APPEND puts it after every other.
    ok = ok && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (!ok) why = ErrnoText(path, errno);
    close(fd);
    return ok;
}

bool NoteRequestEnd(const std::string& doorDir, const std::string& id, const Request& r, std::string& why) {
    if (r.result.empty()) {
        const KeptNote k = r.kept.empty() ? KeptNote{"", "other", ""} : r.kept.back();
        return AppendCallerEvent(doorDir, r.caller, id, "kept", {k.cls, k.reason}, why);
    }
    if (r.state == "cancelled")
        return AppendCallerEvent(doorDir, r.caller, id, "cancelled", {"by the sysop"}, why);
    return AppendCallerEvent(doorDir, r.caller, id, r.state, {OutcomeCounts(r.files)}, why);
}
