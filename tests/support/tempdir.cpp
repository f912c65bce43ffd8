// The temporary directory of the tests and benchmarks, and reading files
// and directories back.
#include "tempdir.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

TempDir::TempDir(Use use) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/reeltest-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) return;
    path = buffer.data();
    if (use == Enter) {
        previous = std::filesystem::current_path();
        std::filesystem::current_path(path);
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!previous.empty()) std::filesystem::current_path(previous, ec);
    if (!path.empty()) std::filesystem::remove_all(path, ec);
}

void TempDir::Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(File(name), std::ios::binary) << bytes;
}

std::string TempDir::Read(const std::string& name) const { return ReadFileBytes(File(name)); }

void TempDir::CopyFixture(const std::string& sub, const std::string& name) const {
    Write(name, FixtureBytes(sub, name));
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string FixtureBytes(const std::string& sub, const std::string& name) {
    return ReadFileBytes(std::string(SOURCE_DIR) + "/tests/fixtures/" + sub + "/" + name);
}

std::vector<std::string> DirNames(const std::string& path) {
    std::vector<std::string> out;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* de = readdir(d))
            if (std::string(de->d_name) != "." && std::string(de->d_name) != "..") out.push_back(de->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}
