// The catalogue search of main-menu choice 5: what the caller typed made
// into a pattern, the scan of a catalogue file for the lines that hold it
// (one line at a time, in the read buffer), and the screen that pages the
// results and hands a chosen one to the request dialogue.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/settings.h"
#include "os/files.h"

// The fewest characters a search may have.
constexpr size_t kSearchMinLength = 3;
// The longest search the prompt takes.
constexpr int kSearchMaxLength = 20;

// A search: the typed text upper-cased, "*" any run and "?" any one
// character, found anywhere in a line; and its longest run without
// wildcards, which every matching line holds as it stands.
struct SearchPattern {
    std::string text;
    std::string anchor;
};
SearchPattern MakeSearchPattern(const std::string& typed);
// True when the line, ASCII letters compared without regard to case,
// holds the pattern.
bool LineMatches(const SearchPattern& pattern, std::string_view line);

// One catalogue file being searched: the block of whole lines in hand and
// where the scan stands in it.
struct CatalogueScan {
    TextFile file;
    std::string_view block;
    size_t at = 0;
    uint32_t blocks = 0;  // blocks read, for the check points
};
// Opens the file; raises DoorError as TextOpen does.
void ScanOpen(CatalogueScan& scan, const std::string& file);
// The next line (without its end) that matches; false at the end of the
// file.  Empty lines never match.  Passes a check point every megabyte,
// so a hang-up or a hot key is served during a long scan.
bool ScanNext(CatalogueScan& scan, const SearchPattern& pattern, std::string_view& line);

// The listing files VOLUME names: the word after "Volume" at the start of
// a line, when it is a plain name of a regular file in the door's
// directory; each once, in VOLUME's order.
std::vector<std::string> ListedVolumes();

// Main-menu choice 5, under the door's settings, extension lines and
// texts.  Returns to the menu (which is redrawn), or ends the door inside
// the request dialogue or a called routine.
void CatalogueSearch(const DoorConfig& config);
