// reelvol add's writing side: the earlier names of the volume and the
// other volumes' aliases gathered into compact sets, the other volumes'
// listing lines copied through into the new REELINDX.DAT, and each member
// named and written out as the source yields it.
#include "reelvol/addvol.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "reelvol/catalog.h"
#include "reelvol/fsys.h"
#include "reelvol/names.h"
#include "reelvol/source.h"

namespace {

// A member's name in the volume's earlier record, found again by its path
// (the n-th member of one path gets the n-th earlier name of that path).
struct Previous {
    uint64_t path;
    char name[13];
    bool taken;
};

uint64_t PathHash(std::string_view path) { return std::hash<std::string_view>{}(path); }

// Reads the volume's earlier record; its names are reserved for their
// members.  A record that cannot be read gives no earlier names.
void LoadPrevious(const std::string& doorDir, const std::string& number, Naming& n,
                  std::vector<Previous>& prev) {
    LineReader r;
    std::string why;
    if (!LineReaderOpen(r, TabPath(doorDir, number), why, true)) return;
    std::string_view line;
    bool ok = NextLine(r, line) && IsTabHeader(line);
    Volume v;
    Member m;
    while (ok && NextLine(r, line)) {
        TabLineKind kind = ParseTabLine(line, v, m);
        if (kind == TabLineKind::Damaged || m.name.size() > 12) ok = false;
        if (kind != TabLineKind::Member) continue;
        Previous p{PathHash(m.path), {}, false};
        memcpy(p.name, m.name.c_str(), m.name.size() + 1);
        prev.push_back(p);
        NameSetInsert(n.reserved, m.name);
        m.name.clear();
    }
    ok = ok && !r.failed;
    LineReaderClose(r);
    if (!ok) {
        prev.clear();
        n.reserved = NameSet{};
        return;
    }
    std::stable_sort(prev.begin(), prev.end(),
                     [](const Previous& a, const Previous& b) { return a.path < b.path; });
}

std::string PreviousName(std::vector<Previous>& prev, const std::string& path) {
    uint64_t h = PathHash(path);
    auto it = std::lower_bound(prev.begin(), prev.end(), h,
                               [](const Previous& p, uint64_t key) { return p.path < key; });
    for (; it != prev.end() && it->path == h; ++it) {
        if (it->taken) continue;
        it->taken = true;
        return it->name;
    }
    return "";
}

// The index lines of every other volume, in index order: those before the
// volume added into before, those after it into after; their aliases
// (every alias holds a "~") go into the naming's earlier and later sets.
void IndexOthers(const AddPlan& p, const std::vector<std::string>& order, Naming& n, StagedFile& before,
                 StagedFile& after) {
    bool past = false;
    std::string out;
    for (const std::string& v : order) {
        if (v == p.number) {
            past = true;
            continue;
        }
        StagedFile& into = past ? after : before;
        NameSet& held = past ? n.later : n.earlier;
        LineReader r;
        std::string why;
        // A volume of VOLUME whose listing is missing or unreadable has
        // nothing to index.
        if (!LineReaderOpen(r, p.doorDir + "/" + v, why)) continue;
        std::string_view line;
        while (NextLine(r, line)) {
            std::string_view key = AppendIndexLine(line, v, out);
            if (key.find('~') != std::string_view::npos) NameSetInsert(held, key);
            if (out.size() >= (1 << 20)) {
                StageWrite(into, out);
                out.clear();
            }
        }
        LineReaderClose(r);
        StageWrite(into, out);
        out.clear();
    }
}

}  // namespace

AddResult AddVolume(const AddPlan& p) {
    AddResult result;
    std::string volumeText, why;
    if (!ReadFile(p.volumePath, volumeText, why, true)) throw VolError{why};
    // Where the volume stands in the index: where VOLUME will list it.
    std::vector<std::string> order =
        IndexOrder(p.doorDir, VolumeFileWith(volumeText, p.number, "   Volume " + p.number), {p.number});

    Naming n;
    std::vector<Previous> prev;
    LoadPrevious(p.doorDir, p.number, n, prev);

    std::vector<StagedFile> files(5);
    StagedFile &listing = files[0], &volume = files[1], &index = files[2], &tab = files[3], &after = files[4];
    try {
        StageOpen(listing, p.listingPath);
        StageOpen(volume, p.volumePath);
        StageOpen(index, p.indexPath);
        StageOpen(tab, TabPath(p.doorDir, p.number));
        StageOpen(after, VolDir(p.doorDir) + "/REELINDX.AFTER");
        IndexOthers(p, order, n, index, after);

        Volume v;
        v.number = p.number;
        v.source = p.source;
        v.title = p.title;
        StageWrite(tab, TabHeader(v));
        std::string indexLines;
        ScanSourceEach(p.source, [&](Member&& m) {
            std::string earlier = PreviousName(prev, m.path);
            bool lost = false;
            m.name = NameMember(n, MemberBaseName(m.path), earlier, lost);
            if (m.name.empty())
                throw VolError{p.source + ": no 8.3 name is left for member \"" + Escape(m.path) +
                               "\" (every alias of its form is taken); no catalogue file was changed"};
            if (lost)
                result.notes.push_back("volume " + p.number + ": " + earlier +
                                       " is an alias on an earlier volume too; \"" + Escape(m.path) +
                                       "\" is now " + m.name);
            ++result.files;
            result.bytes += m.size;
            std::string line = ListingLine(m);
            StageWrite(listing, line);
            StageWrite(tab, TabLine(m));
            AppendIndexLine(std::string_view(line).substr(0, line.size() - 1), p.number, indexLines);
            if (indexLines.size() >= (1 << 16)) {
                StageWrite(index, indexLines);
                indexLines.clear();
            }
        });
        StageWrite(index, indexLines);
        StageAppendFile(index, after);
        StageWrite(volume, VolumeFileWith(volumeText, p.number,
                                          VolumeLineOf(p.number, p.title, result.files, result.bytes)));
    } catch (const VolError& e) {
        DropStaged(files);
        std::string what = e.what;
        if (what.find("no catalogue file was changed") == std::string::npos)
            what += "; no catalogue file was changed";
        throw VolError{what};
    } catch (...) {
        DropStaged(files);
        throw;
    }
    std::vector<StagedFile> scratch(1);
    std::swap(scratch[0], after);
    files.pop_back();
    DropStaged(scratch);
    CommitStaged(files);
    return result;
}
