// The fuzz targets' shared set-up, runs and fault report.
#include "fuzz/harness.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

std::string Dir;

void RemoveDir() {
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
}

// Bytes shown in a report: printable ones as they are, others as \xNN.
std::string Shown(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 32 && c < 127 && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

void FuzzSetUp(int* argc, char*** argv) {
    if (!Dir.empty()) return;
    // libFuzzer wants its own argv[0] back.
    static std::vector<std::string> args;
    static std::vector<char*> pointers{(*argv)[0]};
    const std::string cwd = std::filesystem::current_path().string() + "/";
    for (int i = 1; i < *argc; ++i) {
        std::string a = (*argv)[i];
        if (!a.empty() && a[0] != '-' && a[0] != '/') a = cwd + a;
        for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict="}) {
            std::string f = flag;
            if (a.compare(0, f.size(), f) == 0 && a.size() > f.size() && a[f.size()] != '/')
                a = f + cwd + a.substr(f.size());
        }
        args.push_back(a);
    }
    // Without a prefix a failing input would be written in the temporary
    // directory, which a crash leaves behind: it goes where libFuzzer puts it.
    bool prefixed = false;
    for (const std::string& a : args) prefixed = prefixed || a.rfind("-artifact_prefix=", 0) == 0;
    if (!prefixed) args.push_back("-artifact_prefix=" + cwd);
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    *argc = static_cast<int>(pointers.size() - 1);
    *argv = pointers.data();
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/reelfuzz.XXXXXX";
    if (!mkdtemp(tmpl.data()) || chdir(tmpl.c_str()) != 0) Fault("no temporary directory in " + tmpl);
    Dir = tmpl;
    atexit(RemoveDir);
}

std::vector<std::string> Parts(const uint8_t* data, size_t size, size_t n) {
    std::string all(reinterpret_cast<const char*>(data), size);
    std::string mark = kPartMark;
    std::vector<std::string> parts;
    size_t pos = 0;
    while (parts.size() + 1 < n) {
        size_t at = all.find(mark, pos);
        if (at == std::string::npos) break;
        parts.push_back(all.substr(pos, at - pos));
        pos = at + mark.size();
    }
    parts.push_back(all.substr(pos));
    parts.resize(n);
    return parts;
}

void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Pieces(const std::string& bytes, unsigned char seed) {
    std::vector<std::string> out;
    size_t step = 1 + seed % 7;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t n = std::min(step, bytes.size() - pos);
        out.push_back(bytes.substr(pos, n));
        pos += n;
        step = 1 + (step * 5 + seed) % 11;
    }
    return out;
}

void Fault(const std::string& what, const std::string& a, const std::string& b) {
    fprintf(stderr, "FAULT: %s\n", what.c_str());
    if (!a.empty() || !b.empty())
        fprintf(stderr, "  first:  %s\n  second: %s\n", Shown(a).c_str(), Shown(b).c_str());
    RemoveDir();  // abort skips the exit handlers; libFuzzer keeps the input itself
    abort();
}
