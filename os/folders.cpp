// Directories, file kinds and processes: the listing of a directory's
// names, the regular-file test and the liveness of a process, for what the
// door reads but other programs keep.
#include "os/folders.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>

#include <algorithm>

#include "os/files.h"

bool ListDirectory(const std::string& dir, std::vector<std::string>& names) {
    names.clear();
    DIR* d = opendir(DosResolve(dir).c_str());
    if (d == nullptr) return false;
    while (const dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return true;
}

bool FileIsRegular(const std::string& name) {
    struct stat st;
    return !name.empty() && stat(DosResolve(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ProcessRunning(long pid) {
    if (pid <= 0) return false;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}
