// One drop-file format read, written back and read again: the read must
// end cleanly or end the door, never crash, and once a file has been read
// its written form must read back to the same written form (a fixed
// point).  The format is chosen at build time: DROP_PATH is the path the
// configuration names, DROP_PARTS the files the input holds, in the
// order of kFiles.
#include <string>
#include <vector>

#include "fuzz/doorfuzz.h"
#include "lintel/call.h"
#include "lintel/dropread.h"
#include "lintel/dropwrite.h"
#include "lintel/record.h"

namespace {

#if defined(DROP_PCBOARD)
const std::vector<std::string> kFiles = {"PCBOARD.SYS", "PCBOARD.DAT", "USERS"};
#elif defined(DROP_USERS)
const std::vector<std::string> kFiles = {"USERS.SYS", "PCBOARD.SYS", "PCBOARD.DAT", "USERS"};
#else
const std::vector<std::string> kFiles = {DROP_PATH};
#endif

bool IsPcb() { return kFiles.size() > 1; }

// What start-up and the first time update give when no time has passed,
// so the written time left is the time read.
void AsIfNoTimePassed() {
    Call.caller.LocalMode = Call.caller.BaudText == "LOCAL";
    Call.caller.MinutesInDoor = 0;
    Call.caller.MinutesLeft = Call.caller.TimeLeftAtStart;
}

// Reads the drop file; true when it was read.
bool Read() {
    FuzzReset();
    Call.caller.DropFilePath = DROP_PATH;
    DropReadResult result = DropReadResult::NotRecognised;
    if (EndsProcess([&] { result = ReadDropFile(Call.caller); })) return false;
    if (result != DropReadResult::Recognised) Fault("the format's own name is not recognised");
    AsIfNoTimePassed();
    return true;
}

// Writes the drop file back; the bytes of the files written.
std::string WriteBack() {
    if (!IsPcb()) {
        std::string text = DropFileText(Call.caller);
        WriteFile(DROP_PATH, text);
        return text;
    }
    if (EndsProcess([] { WriteDropFile(Call.caller); })) Fault("the write-back failed");
    std::string all = ReadFile(DROP_PATH);
#if defined(DROP_USERS)
    all += kPartMark + ReadFile("PCBOARD.SYS");
#endif
    return all;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t e = text.find("\r\n", pos);
        if (e == std::string::npos) e = text.size();
        out.push_back(text.substr(pos, e - pos));
        pos = e + 2;
    }
    return out;
}

void Compare(const std::string& first, const std::string& second) {
    if (first == second) return;
    std::vector<std::string> a = Lines(first), b = Lines(second);
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            Fault("the written drop file changes when read and written again: line " + std::to_string(i + 1),
                  a[i], b[i]);
    Fault("the written drop file changes when read and written again: " + std::to_string(a.size()) +
          " lines, then " + std::to_string(b.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzSetUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts = Parts(data, size, kFiles.size());
    // PCBOARD.DAT names the user file: only a name in this directory is
    // taken, so no input makes the reader open a file elsewhere.
    if (IsPcb() && parts[kFiles.size() - 2].find_first_of("/\\") != std::string::npos) return -1;
    for (size_t i = 0; i < kFiles.size(); ++i) WriteFile(kFiles[i], parts[i]);

    if (!Read()) return 0;
    std::string first = WriteBack();
    if (!Read()) Fault("the written drop file is refused when read again", first);
    std::string second = WriteBack();
    Compare(first, second);
    return 0;
}
