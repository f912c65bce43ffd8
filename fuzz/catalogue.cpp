// The catalogue search over a catalogue the sysop wrote: the first line of
// the input is the name looked for, the rest the catalogue.  The search
// never fails on any catalogue, and a name on a line of its own added at
// the end is always found.
#include <string>

#include "door/catalogue.h"
#include "fuzz/doorfuzz.h"
#include "lintel/trimcase.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzSetUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts = Parts(data, size, 2);
    const std::string& name = parts[0];
    const std::string& catalogue = parts[1];
    FuzzReset();
    WriteFile("REELINDX.DAT", catalogue);
    bool found = false;
    if (EndsProcess([&] { found = CatalogueHolds("REELINDX.DAT", name); }))
        Fault("the search fails on a catalogue that is there");
    if (found) {
        std::string upper = UpperCase(name);
        if (upper.empty() ? false : UpperCase(catalogue).find(upper) == std::string::npos)
            Fault("a name is found that the catalogue does not hold", name);
    }

    // A name as a typed one arrives: 1 to 12 characters, no blank at its
    // edges, no line end.
    if (name.empty() || name.size() > 12 || name.front() == ' ' || name.back() == ' ' ||
        name.find_first_of("\r\n") != std::string::npos)
        return 0;
    if (CatalogueKey(UpperCase(name) + std::string(kKeyWidth - name.size(), ' ') + "x") != UpperCase(name))
        Fault("a key is not the name it holds", name);
    WriteFile("REELINDX.DAT", catalogue + "\r\n" + UpperCase(name) + "\r\n");
    if (EndsProcess([&] { found = CatalogueHolds("REELINDX.DAT", name); }) || !found)
        Fault("a name on a line of its own is not found", name);
    return 0;
}
