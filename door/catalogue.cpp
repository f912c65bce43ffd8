// The catalogue lookup: the key field of a line, the search of one
// catalogue file for a typed name, and the not-found message.
#include "door/catalogue.h"

#include <string_view>

#include "door/restore.h"
#include "door/screentext.h"
#include "lintel/errors.h"
#include "lintel/output.h"
#include "lintel/screens.h"
#include "os/files.h"
#include "term/colors.h"
#include "term/doserror.h"

namespace {

// The key field: the first 13 characters of a line without their
// surrounding blanks, as a view of what was given.
std::string_view KeyOf(std::string_view head) {
    head = head.substr(0, std::min(head.size(), kKeyWidth));
    size_t b = head.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    return head.substr(b, head.find_last_not_of(' ') - b + 1);
}

// Equal keys, compared in line: a search calls this once per line, and most
// lines differ from the name within their first characters.
bool SameKey(std::string_view key, std::string_view wanted) {
    if (key.size() != wanted.size()) return false;
    for (size_t i = 0; i < key.size(); ++i)
        if (key[i] != wanted[i]) return false;
    return true;
}

}  // namespace

std::string CatalogueKey(const std::string& line) { return std::string(KeyOf(line)); }

bool CatalogueHolds(const std::string& file, const std::string& name) {
    const std::string wanted = UpperCase(name);
    TextFile f;
    TextOpen(f, file);
    // Each line's key is compared where it lies in the read buffer; the
    // rest of the line is skipped, never copied.
    std::string_view head;
    bool found = false;
    try {
        while (!found && TextNextHead(f, kKeyWidth, head)) found = SameKey(KeyOf(head), wanted);
    } catch (...) {
        TextClose(f);
        throw;
    }
    TextClose(f);
    return found;
}

void CatalogueNotFound(const std::string& name, const std::string& volume) {
    NewLines(1);
    // The caller's own text: colour-code characters show as typed.
    ColorPrint(name + " Was not found on Volume #" + VolumeShown(volume),
               {.fg = Color::Green, .centre = 1, .codesAsText = true});
    PressEnter();
    ColorPrint(std::string(59, ' '), {.fg = Color::Black, .row = 20, .centre = 1});
}

bool CatalogueLookup(const std::string& name, const std::string& volume, const DoorSettingsRecord& settings) {
    if (SettingIs(settings.CheckCatalogue, "N")) return true;
    if (SettingIs(settings.WholeVolume, "Y")) return true;
    // The volume was checked to be a plain name of a file in this directory
    // before any name is asked, so nothing typed here picks another file.
    const std::string file = SettingIs(settings.AskVolume, "N") ? "REELINDX.DAT" : volume;
    bool found = false;
    try {
        found = CatalogueHolds(file, name);
    } catch (const DoorError& e) {
        // A missing or unreadable catalogue is the sysop's to mend: every
        // name would be refused, so it is reported and logged, not hidden.
        ErrorTrap(e.number, LocCatalogue);
    }
    if (!found) CatalogueNotFound(name, volume);
    return found;
}
