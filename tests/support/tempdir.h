// A temporary directory for a test or benchmark, removed with its contents
// afterwards, and reading whole files and directories.
#pragma once
#include <string>
#include <vector>

struct TempDir {
    // Enter: the directory is the current directory while it lives.
    enum Use { Stay, Enter };
    std::string path;  // empty when it could not be made
    explicit TempDir(Use use = Stay);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string File(const std::string& name) const { return path + "/" + name; }
    void Write(const std::string& name, const std::string& bytes) const;
    std::string Read(const std::string& name) const;  // empty when missing
    // Copies a file of tests/fixtures/<sub>/ into the directory.
    void CopyFixture(const std::string& sub, const std::string& name) const;

   private:
    std::string previous;  // the current directory before, when entered
};

// The names in a directory (without "." and ".."), sorted; none when it
// cannot be read.
std::vector<std::string> DirNames(const std::string& path);
// Whether anything is at the path (a link counts, wherever it leads).
bool Exists(const std::string& path);
// The bytes of a file; empty when it is missing.
std::string ReadFileBytes(const std::string& path);
// The bytes of tests/fixtures/<sub>/<name>.
std::string FixtureBytes(const std::string& sub, const std::string& name);
