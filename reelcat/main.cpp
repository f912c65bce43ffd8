// REELCAT: the sysop's catalogue tool. Looks up the file named on the command
// line and appends one catalogue line for it to the configured list file.
#include "columns.h"
#include "config.h"
#include "errors.h"
#include "findfirst.h"
#include "version.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <string>

namespace {

const char kUsage[] =
    "usage: reelcat NAME\n"
    "       reelcat --help | --version\n"
    "\n"
    "Appends one catalogue line for NAME (a file name, or a quoted DOS pattern\n"
    "such as '*.ZIP') to the list file that REELCAT.CFG in the current directory\n"
    "names: the text of its line 3 when the file is in its line 2's directory,\n"
    "else the text of its line 4.  See reelcat(1).\n";

// The command tail as DOS would hand it over: the arguments joined by blanks,
// ended at a line end, leading blanks removed.
std::string CommandTail(int argc, char** argv) {
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    tail.resize(std::min(tail.size(), tail.find_first_of("\r\n")));
    tail.erase(0, std::min(tail.size(), tail.find_first_not_of(' ')));
    return tail;
}

// The name looked up: the tail with a to z upper-cased.
std::string CommandName(std::string tail) {
    for (char& c : tail)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return tail;
}

// Writes the text to standard output, or reports why it could not.
void PrintOut(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) Abort(ErrorFromErrno(errno, true), "standard output");
        if (wrote == 0) Abort(ErrDeviceIo, "standard output");
        done += static_cast<size_t>(wrote);
    }
}

// The first part, blanks up to column 19, the second part from column 20.
// A first part of 20 characters or more gets a line of its own.
std::string CatalogueLine(const std::string& first, const std::string& second) {
    std::string line = first;
    if (first.size() > kNameColumns)
        line += "\r\n" + std::string(kNameColumns, ' ');
    else
        line.append(kNameColumns - first.size(), ' ');
    line += second;
    line += "\r\n";
    return line;
}

// The list file opened for appending, created when missing; `created` says
// this run made it.
int OpenList(const std::string& path, const std::string& listFile, bool& created) {
    for (;;) {
        created = false;
        int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            created = true;
            fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno == EEXIST) continue;  // made by another run meanwhile
        }
        if (fd < 0 && errno == EINTR) continue;
        if (fd < 0) Abort(ErrorFromErrno(errno, true), listFile);
        return fd;
    }
}

// One write of the whole line, so a reader or another REELCAT never sees half
// of it; under a lock, so that what a full disk let through of a line can be
// cut off again before another run appends. A list file this run made and
// could not fill is removed again: a failed run leaves the list as it was.
void AppendLine(int fd, bool created, const std::string& path, const std::string& line,
                const std::string& listFile) {
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat st;
    if (fstat(fd, &st) != 0) Abort(ErrorFromErrno(errno, true), listFile);
    ssize_t wrote;
    do {
        wrote = write(fd, line.data(), line.size());
    } while (wrote < 0 && errno == EINTR);
    if (wrote >= 0 && static_cast<size_t>(wrote) == line.size()) return;
    int16_t number = wrote < 0 ? ErrorFromErrno(errno, true) : ErrDiskFull;
    (void)!ftruncate(fd, st.st_size);
    if (created && st.st_size == 0) unlink(path.c_str());
    Abort(number, listFile);
}

}  // namespace

int main(int argc, char** argv) {
    // A tail of exactly --help or --version asks what any Linux tool is
    // asked; every other tail, a bare one included, is a name as it always was.
    std::string tail = CommandTail(argc, argv);
    if (tail == "--help" || tail == "--version") {
        PrintOut(tail == "--help" ? kUsage : "reelcat (Reelhouse) " REEL_VERSION "\n");
        return 0;
    }

    ReelcatConfig config = ReadConfig();
    std::string name = CommandName(tail);
    std::string searchPath = config.SearchDir + name;
    searchPath.push_back('\0');

    if (config.ListFile.empty()) Abort(ErrBadFileName, config.ListFile);
    std::string listPath = ResolveCase(config.ListFile);
    bool created = false;
    int fd = OpenList(listPath, config.ListFile, created);

    std::string line;
    FindRecord found;
    if (name.empty()) {
        line = CatalogueLine("SYSOP!!!", "ERROR NO COMMAND LINE GIVEN");
    } else if (FindFirst(searchPath, 0, found) == 0) {
        found.Name.erase(found.Name.find_last_not_of(' ') + 1);
        line = CatalogueLine(found.Name, config.FoundText);
    } else {
        line = CatalogueLine(name, config.MissingText);
    }
    AppendLine(fd, created, listPath, line, config.ListFile);
    if (close(fd) != 0) Abort(ErrorFromErrno(errno, true), config.ListFile);
    return 0;
}
