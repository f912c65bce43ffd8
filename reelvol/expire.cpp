// expire: placed.log streamed for the latest event of every name in the
// download directory; a name whose latest event is "placed" long enough
// ago is removed only while lstat still shows the very file placed.
#include "reelvol/expire.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "reelvol/fsys.h"
#include "reelvol/placed.h"
#include "reelvol/restore.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;

}  // namespace

int RunExpire(const ExpireOptions& o) {
    std::string dir = Absolute(o.downloadDir);
    std::vector<PlacedEvent> latest;
    std::string why;
    if (!LatestPlaced(o.doorDir, dir, {}, latest, why)) {
        fprintf(stderr, "reelvol: %s; nothing was removed\n", why.c_str());
        return ExitFailed;
    }
    int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        fprintf(stderr, "reelvol: %s\n", ErrnoText(dir, errno).c_str());
        return ExitFailed;
    }
    int64_t cutoff = static_cast<int64_t>(time(nullptr)) - static_cast<int64_t>(o.days) * kSecondsPerDay;
    std::vector<PlacedEvent> removed;
    int rc = ExitOk;
    size_t count = 0;
    for (const PlacedEvent& e : latest) {
        if (e.removed) continue;
        int64_t at = UtcStampSeconds(e.stamp);
        if (at < 0 || at > cutoff) continue;
        const std::string shown = Escape(e.name);
        struct stat st;
        if (fstatat(dirFd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && !o.dryRun) removed.push_back(RemovedNow(dir, e.name, "gone"));
            continue;
        }
        if (!StillAsPlaced(e, st)) {
            printf("kept %s: changed since it was restored on %s\n", shown.c_str(), e.stamp.c_str());
            continue;
        }
        ++count;
        if (o.dryRun) {
            printf("would remove %s (restored %s)\n", shown.c_str(), e.stamp.c_str());
            continue;
        }
        if (unlinkat(dirFd, e.name.c_str(), 0) != 0) {
            fprintf(stderr, "reelvol: %s\n", ErrnoText(dir + "/" + shown, errno).c_str());
            rc = ExitFailed;
            continue;
        }
        removed.push_back(RemovedNow(dir, e.name, "expired after " + std::to_string(o.days) + " days"));
        printf("removed %s (restored %s)\n", shown.c_str(), e.stamp.c_str());
    }
    if (!removed.empty()) {
        SyncDir(dirFd);
        try {
            AppendPlaced(o.doorDir, removed);
        } catch (const VolError& e) {
            fprintf(stderr, "reelvol: %s\n", e.what.c_str());
            rc = ExitFailed;
        }
    }
    close(dirFd);
    if (count == 0) printf("nothing to remove in %s\n", Escape(dir).c_str());
    return rc;
}
