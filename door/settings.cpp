// The door's six settings, read as fields from the configuration file that
// start-up leaves open, and the port and file-count texts derived from them.
#include "door/settings.h"

#include "door/screentext.h"
#include "lintel/record.h"
#include "term/doserror.h"

namespace {

// The leading-number rule finds a number here: after blanks, an optional
// sign, then digits (with at most one point among them).
bool HoldsNumber(const std::string& field) {
    size_t i = field.find_first_not_of(' ');
    if (i == std::string::npos) return false;
    if (field[i] == '+' || field[i] == '-') ++i;
    bool point = false;
    for (; i < field.size(); ++i) {
        char c = field[i];
        if (c >= '0' && c <= '9') return true;
        if (c != '.' || point) return false;
        point = true;
    }
    return false;
}

struct FieldReader {
    TextFile& file;
    int16_t line;      // the configuration line the last field came from
    std::string rest;  // what followed a comma, still to be read
    bool haveRest = false;

    bool Next(std::string& field) {
        std::string src;
        if (haveRest) {
            src.swap(rest);
            haveRest = false;
        } else {
            if (!TextReadLine(file, src)) {
                ++line;  // the line that is missing
                return false;
            }
            ++line;
        }
        size_t start = src.find_first_not_of(' ');
        if (start == std::string::npos) start = src.size();
        size_t comma = src.find(',', start);
        if (comma != std::string::npos) {
            rest = src.substr(comma + 1);
            haveRest = true;
            src.resize(comma);
        }
        size_t end = src.find_last_not_of(' ');
        field = end == std::string::npos || end < start ? "" : src.substr(start, end - start + 1);
        return true;
    }
};

}  // namespace

SettingsFault ReadDoorSettings(TextFile& f, DoorConfig& config, int16_t firstLine) {
    FieldReader r{f, static_cast<int16_t>(firstLine - 1), {}, false};
    DoorSettingsRecord s;
    std::string maxFiles;
    std::string* fields[] = {&s.LogRequests, &s.AskVolume,      &s.WholeVolume,
                             &maxFiles,      &s.AllowWildcards, &s.CheckCatalogue};
    for (std::string* field : fields) {
        if (!r.Next(*field)) return SettingsFault{ErrorNumber(DosError::InputPastEnd), r.line};
        if (field == &maxFiles) {
            if (!HoldsNumber(maxFiles)) return SettingsFault{ErrorNumber(DosError::TypeMismatch), r.line};
            s.MaxFiles = ToInt16(LeadingNumber(maxFiles));
        }
    }
    config.settings = s;
    // Lines 11 and 12 are optional: a file that ends earlier is today's.
    DoorExtrasRecord extras;
    if (r.Next(extras.Extensions) && SettingIs(extras.Extensions, "Y")) r.Next(extras.DownloadArea);
    config.extras = extras;
    return SettingsFault{};
}

bool DeriveSettingTexts(DoorConfig& config, const CallerRecord& caller) {
    DoorSettingsRecord& s = config.settings;
    bool lowered = s.MaxFiles > kMaxNames;
    if (lowered) s.MaxFiles = kMaxNames;
    config.texts.PortText = caller.LocalMode ? "0" : std::to_string(caller.ComPort);
    int16_t m = s.MaxFiles;
    config.texts.MaxFilesText = m < 0 ? std::to_string(m) : " " + std::to_string(m);
    return lowered;
}

bool SettingIs(const std::string& value, const char* letter) { return UpperCase(value) == letter; }

bool ExtensionsOn(const DoorExtrasRecord& extras) { return SettingIs(extras.Extensions, "Y"); }
