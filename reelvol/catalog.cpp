// Catalogue files: listing lines, the VOLUME file's lines, REELINDX.DAT and
// the N.TAB records.  Only text is formed here; fsys writes it.
#include "reelvol/catalog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <set>
#include <string_view>

#include "reelvol/columns.h"
#include "reelvol/fsys.h"
#include "reelvol/names.h"

namespace {

const char kTabHeader[] = "=reelvol volume 1";
// A member line's optional fields follow its six fixed ones as KEY:VALUE
// (readers pass over keys they do not know, and readers before them over
// any field after the sixth); the checksum is the one known.
const char kSha256Field[] = "sha256:";
constexpr size_t kMemberFields = 6, kMostFields = 16;

// Text of the archive shown in a listing: no control bytes (no escape
// sequence reaches a caller's terminal) and no colour-code characters.
std::string Shown(const std::string& s, bool keepColourCodes) {
    std::string out;
    for (unsigned char c : s) {
        bool code = strchr("@^|~`{}", c) != nullptr && c != 0;
        out += (c < 0x20 || c == 0x7f || (code && !keepColourCodes)) ? '?' : static_cast<char>(c);
    }
    return out;
}

std::string Ltrim(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    return b == std::string::npos ? "" : s.substr(b);
}

std::string DateText(int64_t mtime) {
    // Members of one archive mostly share a few dates.
    static int64_t lastTime = -1;
    static std::string lastText;
    if (mtime == lastTime) return lastText;
    lastTime = mtime;
    time_t t = static_cast<time_t>(mtime);
    struct tm tm;
    char buf[32] = "00-00-0000";
    if (localtime_r(&t, &tm))
        snprintf(buf, sizeof buf, "%02d-%02d-%04d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
    lastText = buf;
    return lastText;
}

std::string RightAligned(const std::string& s, size_t width) {
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

bool AllDigits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

bool ValidVolumeNumber(const std::string& n) {
    if (n.empty() || n.size() > 5) return false;
    for (unsigned char c : n)
        if (!isalnum(c) || c >= 0x80) return false;
    return true;
}

std::string VolDir(const std::string& doorDir) { return doorDir + "/REELVOL"; }
std::string TabPath(const std::string& doorDir, const std::string& number) {
    return VolDir(doorDir) + "/" + number + ".TAB";
}

std::string TabHeader(const Volume& v) {
    return std::string(kTabHeader) + "\n=source\t" + Escape(v.source) + "\n=title\t" + Escape(v.title) + "\n";
}

std::string TabLine(const Member& m) {
    return m.name + "\t" + Escape(m.path) + "\t" + std::to_string(m.size) + "\t" + std::to_string(m.mtime) +
           "\t" + std::to_string(m.index) + "\t" + std::to_string(m.offset) +
           (m.sha256.empty() ? "" : "\t" + std::string(kSha256Field) + m.sha256) + "\n";
}

std::string TabText(const Volume& v) {
    std::string out = TabHeader(v);
    for (const Member& m : v.members) out += TabLine(m);
    return out;
}

TabLineKind ParseTabLine(std::string_view line, Volume& v, Member& m) {
    std::string_view f[kMostFields];
    size_t n = SplitFields(line, '\t', f, kMostFields);
    auto number64 = [](std::string_view s, int64_t& out) {
        if (s.empty() || s.size() > 19) return false;
        bool negative = s[0] == '-';
        if (negative) s.remove_prefix(1);
        if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return false;
        out = 0;
        for (char c : s) {
            if (out > (INT64_MAX - (c - '0')) / 10) return false;
            out = out * 10 + (c - '0');
        }
        if (negative) out = -out;
        return true;
    };
    if (n == 2 && f[0] == "=source") {
        v.source = Unescape(std::string(f[1]));
        return TabLineKind::Header;
    }
    if (n == 2 && f[0] == "=title") {
        v.title = Unescape(std::string(f[1]));
        return TabLineKind::Header;
    }
    if (n >= kMemberFields && IsDosName(std::string(f[0]))) {
        m = Member{};
        m.name = f[0];
        m.path = Unescape(std::string(f[1]));
        if (!number64(f[2], m.size) || m.size < 0 || !number64(f[3], m.mtime) || !number64(f[4], m.index) ||
            !number64(f[5], m.offset))
            return TabLineKind::Damaged;
        for (size_t i = kMemberFields; i < n; ++i) {
            if (f[i].substr(0, strlen(kSha256Field)) != kSha256Field) continue;
            std::string_view hex = f[i].substr(strlen(kSha256Field));
            if (hex.size() != 64 || hex.find_first_not_of("0123456789abcdef") != std::string_view::npos)
                return TabLineKind::Damaged;
            m.sha256 = hex;
        }
        return TabLineKind::Member;
    }
    return line.empty() ? TabLineKind::Header : TabLineKind::Damaged;
}

bool ParseTab(const std::string& text, Volume& v, std::string& why) {
    v.members.clear();
    v.source.clear();
    v.title.clear();
    std::string_view rest(text);
    auto nextLine = [&rest]() {
        size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        return line;
    };
    if (nextLine() != kTabHeader) {
        why = "not a reelvol volume record";
        return false;
    }
    for (size_t number = 2; !rest.empty(); ++number) {
        Member m;
        TabLineKind kind = ParseTabLine(nextLine(), v, m);
        if (kind == TabLineKind::Member) {
            v.members.push_back(std::move(m));
        } else if (kind == TabLineKind::Damaged) {
            why = "line " + std::to_string(number) + " is damaged";
            return false;
        }
    }
    if (v.source.empty()) {
        why = "it names no source";
        return false;
    }
    return true;
}

bool IsTabHeader(std::string_view line) { return line == kTabHeader; }

bool LoadVolume(const std::string& doorDir, const std::string& number, Volume& v, std::string& why) {
    std::string text;
    std::string path = TabPath(doorDir, number);
    if (!ReadFile(path, text, why)) return false;
    v = Volume{};
    v.number = number;
    if (!ParseTab(text, v, why)) {
        why = path + ": " + why;
        return false;
    }
    return true;
}

bool NamesVolume(const std::string& doorDir, const std::string& arg) {
    std::string n = Upper(arg);
    if (!ValidVolumeNumber(n)) return false;
    struct stat st;
    if (stat(TabPath(doorDir, n).c_str(), &st) == 0) return true;
    return stat((doorDir + "/" + arg).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadVolumeSource(const std::string& doorDir, const std::string& number, std::string& source,
                      std::string& why) {
    std::string path = TabPath(doorDir, number);
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = errno == ENOENT ? "not added with reelvol add" : ErrnoText(path, errno);
        return false;
    }
    // The header and the source come first; a few kilobytes hold them.
    char buf[8192];
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    std::vector<std::string> lines = Lines(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0));
    if (lines.size() < 2 || lines[0] != kTabHeader || lines[1].rfind("=source\t", 0) != 0) {
        why = path + ": not a reelvol volume record";
        return false;
    }
    source = Unescape(lines[1].substr(8));
    return true;
}

bool VolumeBefore(const std::string& a, const std::string& b) {
    bool da = AllDigits(a), db = AllDigits(b);
    if (da != db) return da;
    if (da && a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

std::vector<std::string> RecordedVolumes(const std::string& doorDir) {
    std::vector<std::string> out;
    DIR* d = opendir(VolDir(doorDir).c_str());
    if (!d) return out;
    while (dirent* de = readdir(d)) {
        std::string n = de->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".TAB") == 0 &&
            ValidVolumeNumber(n.substr(0, n.size() - 4)) && Upper(n) == n)
            out.push_back(n.substr(0, n.size() - 4));
    }
    closedir(d);
    std::sort(out.begin(), out.end(), VolumeBefore);
    return out;
}

std::string CatalogueLine(const std::string& name, const std::string& text) {
    std::string line = name;
    if (line.size() < kNameColumns) line.append(kNameColumns - line.size(), ' ');
    return line + text + "\r\n";
}

std::string LineKey(const std::string& line) {
    std::string key = line.substr(0, std::min(line.size(), kKeyWidth));
    size_t b = key.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return key.substr(b, key.find_last_not_of(' ') - b + 1);
}

std::string SizeText(int64_t bytes) {
    char buf[32];
    if (bytes < 1000) return std::to_string(bytes);
    double k = bytes / 1024.0;
    if (k < 999.5) {
        snprintf(buf, sizeof buf, "%.0fk", k < 1 ? 1.0 : k);
        return buf;
    }
    double m = k / 1024.0;
    if (m < 999.5) {
        snprintf(buf, sizeof buf, m < 9.95 ? "%.1fM" : "%.0fM", m);
        return buf;
    }
    snprintf(buf, sizeof buf, "%.1fG", m / 1024.0);
    return buf;
}

std::string ListingLine(const Member& m) {
    std::string text = RightAligned(SizeText(m.size), 6) + "  " + DateText(m.mtime);
    // An alias says which file it stands for; the line stays within 79
    // columns so the browser shows it on one row.
    if (m.name != Upper(MemberBaseName(m.path))) {
        std::string path = Shown(m.path, false);
        if (path.size() > 40) path = "..." + path.substr(path.size() - 37);
        text += "  " + path;
    }
    return CatalogueLine(m.name, text);
}

std::string ListingText(const Volume& v) {
    std::string out;
    for (const Member& m : v.members) out += ListingLine(m);
    return out;
}

std::string VolumeLine(const Volume& v) {
    int64_t total = 0;
    for (const Member& m : v.members) total += m.size;
    return VolumeLineOf(v.number, v.title, static_cast<int64_t>(v.members.size()), total);
}

std::string VolumeLineOf(const std::string& number, const std::string& title, int64_t files, int64_t total) {
    std::string count = std::to_string(files) + (files == 1 ? " file, " : " files, ");
    std::string size = total < 1000 ? std::to_string(total) + " bytes" : SizeText(total);
    return "   Volume " + RightAligned(number, 2) + "   " + Shown(title, true) + "  (" + count + size + ")";
}

bool IsVolumeLineFor(const std::string& line, const std::string& number) {
    std::string s = Ltrim(line);
    if (s.size() < 7 || Upper(s.substr(0, 6)) != "VOLUME" || s[6] != ' ') return false;
    s = Ltrim(s.substr(6));
    std::string token = s.substr(0, s.find(' '));
    return Upper(token) == Upper(number);
}

std::vector<std::string> VolumesInVolumeFile(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& line : Lines(text)) {
        std::string s = Ltrim(line);
        if (s.size() < 7 || Upper(s.substr(0, 6)) != "VOLUME" || s[6] != ' ') continue;
        s = Ltrim(s.substr(6));
        std::string token = Upper(s.substr(0, s.find(' ')));
        if (ValidVolumeNumber(token) && std::find(out.begin(), out.end(), token) == out.end())
            out.push_back(token);
    }
    return out;
}

std::string VolumeFileWith(const std::string& old, const std::string& number, const std::string& line) {
    // Lines are cut with their own ends, so every line not touched is kept
    // byte for byte.
    std::vector<std::string> pieces;
    for (size_t start = 0; start < old.size();) {
        size_t nl = old.find('\n', start);
        size_t end = nl == std::string::npos ? old.size() : nl + 1;
        pieces.push_back(old.substr(start, end - start));
        start = end;
    }
    auto body = [](const std::string& piece) {
        std::string b = piece;
        while (!b.empty() && (b.back() == '\n' || b.back() == '\r')) b.pop_back();
        return b;
    };
    std::string out;
    bool placed = false;
    size_t lastVolume = std::string::npos;
    for (size_t i = 0; i < pieces.size(); ++i) {
        std::string b = body(pieces[i]);
        if (!VolumesInVolumeFile(b).empty()) lastVolume = i;
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (IsVolumeLineFor(body(pieces[i]), number)) {
            if (!placed && !line.empty()) out += line + "\r\n";
            placed = true;
            continue;
        }
        out += pieces[i];
        if (i == lastVolume && !placed && !line.empty()) {
            if (out.back() != '\n') out += "\r\n";
            out += line + "\r\n";
            placed = true;
        }
    }
    if (!placed && !line.empty()) {
        if (!out.empty() && out.back() != '\n') out += "\r\n";
        out += line + "\r\n";
    }
    return out;
}

std::vector<std::string> IndexOrder(const std::string& doorDir, const std::string& volumeFile,
                                    const std::vector<std::string>& extra) {
    std::vector<std::string> order = VolumesInVolumeFile(volumeFile);
    std::vector<std::string> rest = RecordedVolumes(doorDir);
    rest.insert(rest.end(), extra.begin(), extra.end());
    std::sort(rest.begin(), rest.end(), VolumeBefore);
    for (const std::string& n : rest)
        if (std::find(order.begin(), order.end(), n) == order.end()) order.push_back(n);
    return order;
}

std::string IndexPrefix(const std::string& number) { return "vol " + number + "  "; }

std::string_view AppendIndexLine(std::string_view line, const std::string& prefix, std::string& out) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The line as reelvol and REELCAT write it (the key from column 1, the
    // text from column 20) keeps its first 19 columns as they are.
    if (line.size() >= kNameColumns && line[0] != ' ' &&
        line.find_first_not_of(' ', kKeyWidth) >= kNameColumns) {
        std::string_view key = line.substr(0, kKeyWidth);
        key.remove_suffix(kKeyWidth - (key.find_last_not_of(' ') + 1));
        out.append(line.data(), kNameColumns)
            .append(prefix)
            .append(line.data() + kNameColumns, line.size() - kNameColumns)
            .append("\r\n");
        return key;
    }
    std::string_view key = line.substr(0, std::min(kKeyWidth, line.size()));
    size_t b = key.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    key = key.substr(b, key.find_last_not_of(' ') - b + 1);
    // Text from column 20 keeps its columns; a shorter pad is trimmed.
    std::string_view text;
    if (line.size() > kNameColumns && line.find_first_not_of(' ', kKeyWidth) >= kNameColumns) {
        text = line.substr(kNameColumns);
    } else if (line.size() > kKeyWidth) {
        text = line.substr(kKeyWidth);
        text.remove_prefix(std::min(text.size(), text.find_first_not_of(' ')));
    }
    out.append(key);
    if (key.size() < kNameColumns) out.append(kNameColumns - key.size(), ' ');
    out.append(prefix).append(text).append("\r\n");
    return key;
}

std::string BuildIndex(const std::string& doorDir, const std::string& volumeFile,
                       const std::map<std::string, std::optional<std::string>>& listings) {
    std::vector<std::string> extra;
    for (const auto& [n, text] : listings) extra.push_back(n);
    std::string out;
    for (const std::string& n : IndexOrder(doorDir, volumeFile, extra)) {
        std::string listing;
        auto it = listings.find(n);
        if (it != listings.end()) {
            if (!it->second) continue;
            listing = *it->second;
        } else {
            std::string why;
            // A volume of VOLUME whose listing is missing or unreadable has
            // nothing to index.
            if (!ReadFile(doorDir + "/" + n, listing, why)) continue;
        }
        for (size_t start = 0; start < listing.size();) {
            size_t nl = listing.find('\n', start);
            size_t end = nl == std::string::npos ? listing.size() : nl;
            AppendIndexLine(std::string_view(listing.data() + start, end - start), IndexPrefix(n), out);
            start = end + 1;
        }
    }
    return out;
}

std::string IndexLineVolume(const std::string& line) {
    std::string text = line.size() > kKeyWidth ? Ltrim(line.substr(kKeyWidth)) : "";
    if (text.rfind("vol ", 0) != 0) return "";
    text = text.substr(4);
    std::string n = text.substr(0, text.find(' '));
    return ValidVolumeNumber(n) ? Upper(n) : "";
}
