// The catalogue search: the pattern (wildcards as in DOS names, case
// ignored), the scan of a catalogue file block by block in the read buffer
// (a line is copied only when it matches and is shown), and the screen:
// the prompt, the results paged as the volume browser pages, the count,
// and a result taken to the request dialogue.
#include "door/search.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "door/catalogue.h"
#include "door/dosname.h"
#include "door/menu.h"
#include "door/request.h"
#include "door/screentext.h"
#include "door/settings.h"
#include "lintel/call.h"
#include "lintel/errors.h"
#include "lintel/events.h"
#include "lintel/input.h"
#include "lintel/output.h"
#include "lintel/record.h"
#include "lintel/screens.h"
#include "os/clock.h"
#include "os/folders.h"
#include "os/serial.h"
#include "term/colors.h"

namespace {

// A hang-up must end the door within 200 ms, so a scan that shows nothing
// passes a check point every this many blocks (a megabyte, well under a
// millisecond of scanning).
constexpr uint32_t kBlocksPerCheck = 16;

unsigned char Up(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

bool IsWildcard(char c) { return c == '*' || c == '?'; }

// The anchor (upper case) against p[0, size) without regard to case.
bool EqualFolded(const char* p, const std::string& anchor) {
    for (size_t i = 0; i < anchor.size(); ++i)
        if (Up(static_cast<unsigned char>(p[i])) != static_cast<unsigned char>(anchor[i])) return false;
    return true;
}

// The first place at or after from where the anchor stands, or npos.
// Sixteen places are tried at once on the anchor's first and last
// characters (a letter matched in either case); each candidate is then
// compared whole.
size_t FindAnchor(std::string_view hay, size_t from, const std::string& anchor) {
    if (hay.size() < anchor.size() || from > hay.size() - anchor.size()) return std::string_view::npos;
    const size_t last = hay.size() - anchor.size();  // the last place the anchor can start
    size_t i = from;
#if defined(__SSE2__)
    const size_t k = anchor.size() - 1;
    auto folded = [](unsigned char c, __m128i& mask) {
        bool letter = c >= 'A' && c <= 'Z';
        mask = _mm_set1_epi8(letter ? 0x20 : 0);
        return _mm_set1_epi8(static_cast<char>(letter ? (c | 0x20) : c));
    };
    __m128i firstMask, lastMask;
    const __m128i first = folded(static_cast<unsigned char>(anchor[0]), firstMask);
    const __m128i lastChar = folded(static_cast<unsigned char>(anchor[k]), lastMask);
    for (; i + 16 <= last + 1; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay.data() + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay.data() + i + k));
        __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, firstMask), first),
                                    _mm_cmpeq_epi8(_mm_or_si128(b, lastMask), lastChar));
        for (unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit)); bits != 0; bits &= bits - 1) {
            size_t p = i + static_cast<size_t>(__builtin_ctz(bits));
            if (EqualFolded(hay.data() + p, anchor)) return p;
        }
    }
#endif
    for (; i <= last; ++i)
        if (EqualFolded(hay.data() + i, anchor)) return i;
    return std::string_view::npos;
}

}  // namespace

SearchPattern MakeSearchPattern(const std::string& typed) {
    SearchPattern p{UpperCase(typed), ""};
    for (size_t i = 0; i < p.text.size();) {
        if (IsWildcard(p.text[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < p.text.size() && !IsWildcard(p.text[j])) ++j;
        if (j - i > p.anchor.size()) p.anchor = p.text.substr(i, j - i);
        i = j;
    }
    return p;
}

bool LineMatches(const SearchPattern& pattern, std::string_view line) {
    // "*" + text + "*" against the line: the greedy match that goes back
    // to the last star on a mismatch.  The leading star is implied, and
    // reaching the text's end is a match (the trailing one).
    const std::string& p = pattern.text;
    size_t pi = 0, li = 0, starP = 0, starL = 0;
    while (li < line.size()) {
        if (pi == p.size()) return true;
        if (p[pi] == '*') {
            starP = ++pi;
            starL = li;
            continue;
        }
        if (p[pi] == '?' || static_cast<unsigned char>(p[pi]) == Up(static_cast<unsigned char>(line[li]))) {
            ++pi;
            ++li;
            continue;
        }
        pi = starP;
        li = ++starL;
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

void ScanOpen(CatalogueScan& scan, const std::string& file) {
    TextOpen(scan.file, file);
    scan.block = {};
    scan.at = 0;
    scan.blocks = 0;
}

bool ScanNext(CatalogueScan& scan, const SearchPattern& pattern, std::string_view& line) {
    const std::string& anchor = pattern.anchor;
    for (;;) {
        if (scan.at >= scan.block.size()) {
            if (++scan.blocks % kBlocksPerCheck == 0) {
                // Nothing is sent while no line matches, so the line is
                // asked about its carrier here, as line input asks it.
                CheckPoint();
                if (!Call.caller.LocalMode && ComCarrierLost() != 0) CheckCarrier();
            }
            if (!TextNextLines(scan.file, scan.block)) return false;
            scan.at = 0;
            continue;
        }
        const std::string_view b = scan.block;
        size_t start = scan.at;  // always the start of a line
        size_t hit = start;
        if (!anchor.empty()) {
            hit = FindAnchor(b, start, anchor);
            if (hit == std::string_view::npos) {
                scan.at = b.size();
                continue;
            }
            // Back to the start of the line that holds it (each byte is
            // gone over once: the scan goes on after that line).
            for (start = hit; start > scan.at && b[start - 1] != '\n' && b[start - 1] != '\r';) --start;
        }
        size_t length = RunLength(b.data() + start, b.size() - start, false);
        size_t next = start + length;
        if (next < b.size()) next += b[next] == '\r' && next + 1 < b.size() && b[next + 1] == '\n' ? 2 : 1;
        scan.at = next;
        std::string_view candidate = b.substr(start, length);
        // A search without wildcards is its anchor: the hit is the match,
        // when it lies within the line (a typed line end never matches).
        const bool plain =
            !anchor.empty() && anchor.size() == pattern.text.size() && hit - start + anchor.size() <= length;
        if (!candidate.empty() && (plain || LineMatches(pattern, candidate))) {
            line = candidate;
            return true;
        }
    }
}

std::vector<std::string> ListedVolumes() {
    std::vector<std::string> volumes;
    if (!FileIsRegular("VOLUME")) return volumes;
    TextFile f;
    TextOpen(f, "VOLUME");
    std::string line;
    while (TextReadLine(f, line, true)) {
        std::string s = TrimLeft(line);
        if (s.size() < 7 || UpperCase(s.substr(0, 6)) != "VOLUME" || s[6] != ' ') continue;
        s = TrimLeft(s.substr(6));
        std::string volume = s.substr(0, s.find(' '));
        // The volume prompt takes five characters; the listing is a plain
        // name of a file in the door's directory, never VOLUME itself.
        if (volume.empty() || volume.size() > 5 || !PlainDosName(volume, false) ||
            UpperCase(volume) == "VOLUME")
            continue;
        if (!FileIsRegular(volume)) continue;
        bool seen = false;
        for (const std::string& v : volumes) seen = seen || UpperCase(v) == UpperCase(volume);
        if (!seen) volumes.push_back(volume);
    }
    TextClose(f);
    return volumes;
}

namespace {

// A result on the screen: its volume ("" from REELINDX.DAT) and its key.
struct ShownResult {
    std::string volume, key;
};

// The search in progress: what is on the screen now, and the count.
struct SearchRun {
    TextPage page;
    std::vector<ShownResult> onScreen;
    int64_t found = 0;
    bool stopped = false;
};

// The search prompt's place, as the browser's prompt stands.
constexpr int16_t kPromptRow = 22, kPromptCol = 15;

void DrawSearchIntro() {
    ClearScreen();
    // Line ends too, so a caller without ANSI gets the lines apart.
    ColorPrint("       Search the catalogue       ",
               {.fg = Color::LightGray, .bg = Color::Blue, .row = 3, .lineEnd = 1, .centre = 1});
    ColorPrint("Type part of a file's name or of its description, 3 characters or more.",
               {.fg = Color::White, .row = 6, .col = 5, .lineEnd = 1});
    ColorPrint("A * stands for any characters and a ? for any one, as in DOS names.",
               {.fg = Color::White, .row = 7, .col = 5, .lineEnd = 1});
}

// The search text, asked until it has three characters or is "Q" ("" then).
std::string AskSearchText() {
    for (;;) {
        ColorPrint("Enter ^text^ to search for? or < Q > to Quit? >",
                   {.fg = Color::LightCyan, .row = kPromptRow, .col = kPromptCol});
        GetInput({.maxLen = kSearchMaxLength, .fg = Color::Red});
        std::string typed = Trim(Call.input.InputBuffer);
        if (typed.empty()) continue;
        if (UpperCase(typed) == "Q") return "";
        if (typed.size() >= kSearchMinLength) return typed;
        ColorPrint("Sorry, a search needs ^3^ characters or more.",
                   {.fg = Color::Green, .row = 20, .centre = 1});
        PressEnter();
        ColorPrint(std::string(60, ' '), {.fg = Color::Black, .row = 20, .centre = 1});
        ColorPrint(std::string(65, ' '), {.fg = Color::Black, .row = kPromptRow, .col = kPromptCol});
    }
}

// Searches one catalogue file; false when the caller stopped with E.
bool SearchFile(SearchRun& run, const SearchPattern& pattern, const std::string& file,
                const std::string& volume) {
    CatalogueScan scan;
    ScanOpen(scan, file);
    std::string_view view;
    const std::string prefix = volume.empty() ? "" : volume + " ";
    while (ScanNext(scan, pattern, view)) {
        std::string line(view);
        ++run.found;
        run.onScreen.push_back({volume, CatalogueKey(line)});
        if (!PageLine(run.page, line, prefix)) return false;
        if (run.page.lineCount == 1) run.onScreen.clear();  // a new page: nothing shown yet
    }
    TextClose(scan.file);
    return true;
}

// The search itself over the catalogue the request search reads; false
// when there is none to read.
bool RunSearch(SearchRun& run, const SearchPattern& pattern) {
    ClearScreen();
    if (FileMissing("REELINDX.DAT") == 0) {
        run.stopped = !SearchFile(run, pattern, "REELINDX.DAT", "");
        return true;
    }
    std::vector<std::string> volumes = ListedVolumes();
    for (const std::string& volume : volumes)
        if (!SearchFile(run, pattern, volume, volume)) {
            run.stopped = true;
            break;
        }
    return !volumes.empty();
}

void ShowCount(const SearchRun& run, const std::string& typed) {
    std::string text;
    if (run.found == 0)
        text = "Nothing in the catalogue holds \"" + typed + "\".";
    else
        text = std::to_string(run.found) + (run.found == 1 ? " file" : " files") +
               (run.stopped ? " shown for \"" : " found for \"") + typed + "\"" +
               (run.stopped ? " before you stopped." : ".");
    NewLines(1);
    // The caller's own text is never interpreted.
    ColorPrint(text, {.fg = Color::Yellow, .lineEnd = 1, .centre = 1, .codesAsText = true});
}

// The volume a chosen name is requested from: that of the result on the
// screen with this key; for a result of REELINDX.DAT, when the dialogue
// asks for a volume, the first listing VOLUME names that holds it; else "".
std::string VolumeOf(const SearchRun& run, const std::string& name, const DoorSettingsRecord& settings) {
    for (const ShownResult& r : run.onScreen)
        if (!r.key.empty() && r.key == UpperCase(name) && !r.volume.empty()) return r.volume;
    if (SettingIs(settings.AskVolume, "N")) return "";
    try {
        for (const std::string& volume : ListedVolumes())
            if (CatalogueHolds(volume, name)) return volume;
    } catch (const DoorError&) {
        // An unreadable listing: the volume is asked as usual.
    }
    return "";
}

}  // namespace

void CatalogueSearch(const DoorConfig& config) {
    const DoorSettingsRecord& settings = config.settings;
    DrawSearchIntro();
    std::string typed = AskSearchText();
    if (typed.empty()) return;
    SearchRun run;
    bool searched = false;
    try {
        searched = RunSearch(run, MakeSearchPattern(typed));
    } catch (const DoorError& e) {
        // As the request's own search does: the sysop's to mend, reported.
        ErrorTrap(e.number, LocCatalogue);
    }
    if (!searched) {
        NewLines(1);
        ColorPrint("There is no catalogue to search.", {.fg = Color::LightRed, .lineEnd = 1, .centre = 1});
        PressEnter();
        return;
    }
    ShowCount(run, CallerText(typed));
    if (run.found == 0) {
        PressEnter();
        return;
    }
    for (;;) {
        // As long as the request dialogue's name prompt takes.
        ColorPrint("^File^ to request? or < Q > to Quit? >",
                   {.fg = Color::LightCyan, .row = kPromptRow, .col = kPromptCol});
        GetInput({.maxLen = 16, .fg = Color::Red});
        std::string name = Trim(Call.input.InputBuffer);
        if (name.empty()) continue;
        if (UpperCase(name) == "Q") return;
        std::string volume = VolumeOf(run, name, settings);
        DrawMainMenu(config.extras);
        RequestDialogueFor(config, volume, name);
        return;
    }
}
