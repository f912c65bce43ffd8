// The door's catalogue files as reelvol writes them: a volume's listing file
// N, its line in VOLUME, REELINDX.DAT rebuilt from every volume, and the
// volume's own record REELVOL/N.TAB (listed name -> member path, and the
// source).  Lines are in the door's catalogue format: the name in upper
// case blank-padded to column 19, the text from column 20, CR LF.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reelvol/source.h"

// A volume as REELVOL/N.TAB holds it.
struct Volume {
    std::string number;  // N, upper case
    std::string source;  // an absolute path, or tape:DEVICE#FILE
    std::string title;
    std::vector<Member> members;
};

// One to five letters or digits (the door asks for at most five).
bool ValidVolumeNumber(const std::string& n);
std::string VolDir(const std::string& doorDir);
std::string TabPath(const std::string& doorDir, const std::string& number);

std::string TabText(const Volume& v);
bool ParseTab(const std::string& text, Volume& v, std::string& why);
// The record's parts, for reading and writing it as a stream: its first
// lines (header, source, title), one member's line, and one line read back
// (a member into m, or the source or title into v).
std::string TabHeader(const Volume& v);
std::string TabLine(const Member& m);
bool IsTabHeader(std::string_view line);
enum class TabLineKind { Header, Member, Damaged };
TabLineKind ParseTabLine(std::string_view line, Volume& v, Member& m);
// False with why when the volume has no record or it cannot be read.
bool LoadVolume(const std::string& doorDir, const std::string& number, Volume& v, std::string& why);
// The argument after a request's port is the volume when it names one: a
// volume with a record, or another listing file (a door that asks for no
// volume passes names straight after the port, and names carry a dot or are
// listed).
bool NamesVolume(const std::string& doorDir, const std::string& arg);
// The source line of a volume's record alone (the members left unread).
bool ReadVolumeSource(const std::string& doorDir, const std::string& number, std::string& source,
                      std::string& why);
// The numbers of the volumes with a record, in volume order.
std::vector<std::string> RecordedVolumes(const std::string& doorDir);
// Volume order: numbers by value, then the rest by text.
bool VolumeBefore(const std::string& a, const std::string& b);

// A catalogue line: the name padded to column 19, the text from column 20.
std::string CatalogueLine(const std::string& name, const std::string& text);
// The first 13 characters of a line without surrounding blanks (the door's key).
std::string LineKey(const std::string& line);
// "12.3M"-style size, at most six characters.
std::string SizeText(int64_t bytes);

// The listing file N, and its line for one member.
std::string ListingText(const Volume& v);
std::string ListingLine(const Member& m);
// The volume's line in VOLUME.
std::string VolumeLine(const Volume& v);
std::string VolumeLineOf(const std::string& number, const std::string& title, int64_t files, int64_t total);
// True when the line of VOLUME is the one of volume number ("Volume N ...").
bool IsVolumeLineFor(const std::string& line, const std::string& number);
// VOLUME with the line of number replaced by line (or taken out when line is
// empty); a new volume's line goes after the last volume line.  Every other
// line is kept byte for byte.
std::string VolumeFileWith(const std::string& old, const std::string& number, const std::string& line);
// The volume numbers VOLUME has lines for, in its order.
std::vector<std::string> VolumesInVolumeFile(const std::string& text);

// REELINDX.DAT from every volume: each named line of each volume's listing,
// with "vol N" opening its text.  listings: listing texts that replace (or,
// when empty optionals, remove) those on disk.
std::string BuildIndex(const std::string& doorDir, const std::string& volumeFile,
                       const std::map<std::string, std::optional<std::string>>& listings);
// The volumes REELINDX.DAT holds, in its order: those of VOLUME, then the
// other recorded ones and extra by number.
std::vector<std::string> IndexOrder(const std::string& doorDir, const std::string& volumeFile,
                                    const std::vector<std::string>& extra);
// Appends the index line of one listing line to out, prefix (IndexPrefix of
// the volume's number, "vol N  ") opening its text; its key (empty, and
// nothing appended, for a line without a name).
std::string IndexPrefix(const std::string& number);
std::string_view AppendIndexLine(std::string_view line, const std::string& prefix, std::string& out);
// The volume an index line names ("vol N" at the start of its text), or empty.
std::string IndexLineVolume(const std::string& line);
