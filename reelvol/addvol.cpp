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

// One pass over every other volume's listing, in index order.  Each line
// is copied as an index line into before (volumes before the one added) or
// after; each alias (every alias holds a "~") that is one of ours goes
// into clashEarlier or clashLater, and with all every alias goes into its
// earlier or later set.
struct OthersPass {
    StagedFile* before = nullptr;
    StagedFile* after = nullptr;
    const NameSet* ours = nullptr;
    // The first two characters of each of ours, so most other aliases are
    // passed by without hashing them.
    const std::vector<bool>* ourStarts = nullptr;
    NameSet *clashEarlier = nullptr, *clashLater = nullptr;
    Naming* all = nullptr;
};

size_t StartOf(std::string_view name) {
    return static_cast<unsigned char>(name[0]) << 8 |
           static_cast<unsigned char>(name.size() > 1 ? name[1] : 0);
}

void StreamOthers(const AddPlan& p, const std::vector<std::string>& order, OthersPass& pass) {
    bool past = false;
    std::string out;
    for (const std::string& v : order) {
        if (v == p.number) {
            past = true;
            continue;
        }
        StagedFile* into = past ? pass.after : pass.before;
        NameSet* clash = past ? pass.clashLater : pass.clashEarlier;
        NameSet* held = pass.all ? (past ? &pass.all->later : &pass.all->earlier) : nullptr;
        const std::string prefix = IndexPrefix(v);
        LineReader r;
        std::string why;
        // A volume of VOLUME whose listing is missing or unreadable has
        // nothing to index.
        if (!LineReaderOpen(r, p.doorDir + "/" + v, why)) continue;
        std::string_view line;
        while (NextLine(r, line)) {
            std::string_view key = AppendIndexLine(line, prefix, out);
            if (key.find('~') != std::string_view::npos) {
                if (pass.ours && (*pass.ourStarts)[StartOf(key)] && NameSetHas(*pass.ours, key))
                    NameSetInsert(*clash, key);
                if (held) NameSetInsert(*held, key);
            }
            if (out.size() >= (1 << 20)) {
                if (into) StageWrite(*into, out);
                out.clear();
            }
        }
        LineReaderClose(r);
        if (into) StageWrite(*into, out);
        out.clear();
    }
}

// The lines of one member in the volume's listing, N.TAB and index.
void WriteMember(const Member& m, const std::string& prefix, StagedFile& listing, StagedFile& tab,
                 StagedFile& index, std::string& indexLines) {
    std::string line = ListingLine(m);
    StageWrite(listing, line);
    StageWrite(tab, TabLine(m));
    AppendIndexLine(std::string_view(line).substr(0, line.size() - 1), prefix, indexLines);
    if (indexLines.size() >= (1 << 16)) {
        StageWrite(index, indexLines);
        indexLines.clear();
    }
}

bool IsAlias(const Member& m) { return m.name != Upper(MemberBaseName(m.path)); }

// The last count files, scratch for parts of the index, are never renamed.
void DropScratch(std::vector<StagedFile>& files, size_t count) {
    std::vector<StagedFile> scratch(files.end() - static_cast<ptrdiff_t>(count), files.end());
    files.resize(files.size() - count);
    DropStaged(scratch);
}

}  // namespace

// The members are named against the volume alone as the source is read
// (the common case needs nothing more); the pass over the other volumes
// then finds which of its aliases they hold too, and only then are the
// volume's own lines written again with those aliases renamed.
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
    NameSet keptAliases;  // earlier aliases kept for their members
    std::vector<bool> starts(1 << 16);

    std::vector<StagedFile> files(6);
    StagedFile &listing = files[0], &volume = files[1], &index = files[2], &tab = files[3], &after = files[4],
               &ours = files[5];
    const std::string prefix = IndexPrefix(p.number);
    try {
        StageOpen(listing, p.listingPath);
        StageOpen(volume, p.volumePath);
        StageOpen(index, p.indexPath);
        StageOpen(tab, TabPath(p.doorDir, p.number));
        StageOpen(after, VolDir(p.doorDir) + "/REELINDX.AFTER");
        StageOpen(ours, VolDir(p.doorDir) + "/REELINDX.OURS");

        Volume v;
        v.number = p.number;
        v.source = p.source;
        v.title = p.title;
        StageWrite(tab, TabHeader(v));
        std::string indexLines;
        ScanSourceEach(p.source, p.checksum, [&](Member&& m) {
            std::string earlier = PreviousName(prev, m.path);
            bool lost = false;
            m.name = NameMember(n, MemberBaseName(m.path), earlier, lost);
            if (m.name.empty())
                throw VolError{p.source + ": no 8.3 name is left for member \"" + Escape(m.path) +
                               "\" (every alias of its form is taken); no catalogue file was changed"};
            if (m.name == earlier && IsAlias(m)) NameSetInsert(keptAliases, m.name);
            starts[StartOf(m.name)] = true;
            ++result.files;
            result.bytes += m.size;
            WriteMember(m, prefix, listing, tab, ours, indexLines);
        });
        StageWrite(ours, indexLines);
        indexLines.clear();

        NameSet clashEarlier, clashLater;
        OthersPass pass{&index, &after, &n.used, &starts, &clashEarlier, &clashLater, nullptr};
        StreamOthers(p, order, pass);
        if (clashEarlier.count + clashLater.count > 0) {
            // Every other volume's aliases, then the volume's lines again:
            // a new alias for each that clashes, but an earlier alias that
            // only a later volume holds too stays (the first volume keeps it).
            OthersPass all{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &n};
            StreamOthers(p, order, all);
            std::vector<StagedFile> again(3);
            StageOpen(again[0], p.listingPath);
            StageOpen(again[1], TabPath(p.doorDir, p.number));
            StageOpen(again[2], VolDir(p.doorDir) + "/REELINDX.OURS");
            StageWrite(again[1], TabHeader(v));
            StageFlush(tab);
            LineReader r;
            if (!LineReaderOpen(r, DirName(tab.path) + "/" + tab.temp, why)) throw VolError{why};
            std::string_view line;
            Volume ignored;
            Member m;
            while (NextLine(r, line)) {
                if (ParseTabLine(line, ignored, m) != TabLineKind::Member) continue;
                bool kept = NameSetHas(keptAliases, m.name);
                if (IsAlias(m) &&
                    (NameSetHas(clashEarlier, m.name) || (!kept && NameSetHas(clashLater, m.name)))) {
                    std::string was = m.name;
                    bool lost = false;
                    m.name = NameMember(n, MemberBaseName(m.path), "", lost);
                    if (m.name.empty())
                        throw VolError{
                            p.source + ": no 8.3 name is left for member \"" + Escape(m.path) +
                            "\" (every alias of its form is taken); no catalogue file was changed"};
                    if (kept)
                        result.notes.push_back("volume " + p.number + ": " + was +
                                               " is an alias on an earlier volume too; \"" + Escape(m.path) +
                                               "\" is now " + m.name);
                }
                WriteMember(m, prefix, again[0], again[1], again[2], indexLines);
            }
            LineReaderClose(r);
            StageWrite(again[2], indexLines);
            for (size_t k = 0; k < 3; ++k) std::swap(again[k], k == 0 ? listing : k == 1 ? tab : ours);
            DropStaged(again);
        }
        StageAppendFile(index, ours);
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
    DropScratch(files, 2);
    CommitStaged(files);
    return result;
}

void RemoveVolume(const AddPlan& p) {
    std::string volumeText, why;
    if (!ReadFile(p.volumePath, volumeText, why, true)) throw VolError{why};
    std::string newVolume = VolumeFileWith(volumeText, p.number, "");
    std::vector<StagedFile> files(5);
    try {
        StageOpen(files[0], p.listingPath, true);
        StageOpen(files[1], p.volumePath);
        StageOpen(files[2], p.indexPath);
        StageOpen(files[3], TabPath(p.doorDir, p.number), true);
        StageOpen(files[4], VolDir(p.doorDir) + "/REELINDX.AFTER");
        OthersPass pass{&files[2], &files[4], nullptr, nullptr, nullptr, nullptr, nullptr};
        StreamOthers(p, IndexOrder(p.doorDir, newVolume, {}), pass);
        StageAppendFile(files[2], files[4]);
        StageWrite(files[1], newVolume);
    } catch (...) {
        DropStaged(files);
        throw;
    }
    DropScratch(files, 1);
    CommitStaged(files);
}
