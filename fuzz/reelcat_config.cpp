// REELCAT.CFG as REELCAT reads it: any file ends in four settings or the
// tool's error, and the settings written out as lines read back the same.
// The tool's Abort is built here as ReelcatFuzzAbort (see CMakeLists.txt),
// which throws where the tool would end.
#include <string>

#include "fuzz/harness.h"
#include "reelcat/config.h"

namespace {

struct ToolEnded {
    int16_t number;
};

void CheckValue(const std::string& v) {
    if (v.find_first_of("\r\n\x1a") != std::string::npos) Fault("a setting holds a line end or Ctrl-Z", v);
}

}  // namespace

[[noreturn]] void ReelcatFuzzAbort(int16_t number, const std::string&) { throw ToolEnded{number}; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzSetUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteFile("REELCAT.CFG", std::string(reinterpret_cast<const char*>(data), size));
    ReelcatConfig c;
    try {
        c = ReadConfig();
    } catch (const ToolEnded& e) {
        if (e.number != 62) Fault("a readable REELCAT.CFG ends with error " + std::to_string(e.number));
        return 0;
    }
    for (const std::string* v : {&c.ListFile, &c.SearchDir, &c.FoundText, &c.MissingText}) CheckValue(*v);
    if (!c.SearchDir.empty() && c.SearchDir.front() == ' ')
        Fault("the search directory keeps a leading blank");
    if (c.SearchDir.find(',') != std::string::npos) Fault("the search directory keeps a comma");

    WriteFile("REELCAT.CFG",
              c.ListFile + "\r\n" + c.SearchDir + "\r\n" + c.FoundText + "\r\n" + c.MissingText + "\r\n");
    ReelcatConfig again;
    try {
        again = ReadConfig();
    } catch (const ToolEnded& e) {
        Fault("settings written out are refused: error " + std::to_string(e.number));
    }
    if (again.ListFile != c.ListFile || again.SearchDir != c.SearchDir || again.FoundText != c.FoundText ||
        again.MissingText != c.MissingText)
        Fault("settings written out read back otherwise");
    return 0;
}
