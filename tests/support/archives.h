// Test archives built at test time with libarchive's writer: regular files,
// directories, links, devices and FIFOs, in tar, pax, zip, ISO 9660, 7z or
// cpio, compressed or not.  Shared by reelvol's unit and end-to-end tests.
#pragma once
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <stdexcept>
#include <string>
#include <vector>

struct TestEntry {
    enum Kind { File, Dir, Symlink, Hardlink, CharDevice, Fifo };
    std::string path;
    std::string data;
    Kind kind = File;
    std::string target;        // of a link
    time_t mtime = 786240000;  // 1994-12-01
};

inline TestEntry FileEntry(const std::string& path, const std::string& data) {
    TestEntry e;
    e.path = path;
    e.data = data;
    return e;
}
// A directory, link, device or FIFO; target for links.
inline TestEntry OtherEntry(TestEntry::Kind kind, const std::string& path, const std::string& target = "") {
    TestEntry e;
    e.kind = kind;
    e.path = path;
    e.target = target;
    return e;
}

// format: "ustar", "pax", "gnutar", "zip", "iso9660", "7zip", "cpio";
// filter: "", "gzip", "bzip2", "xz", "zstd"; options: libarchive's writer
// options ("zip:compression=store").
inline void WriteTestArchive(const std::string& file, const std::string& format, const std::string& filter,
                             const std::vector<TestEntry>& entries, const std::string& options = "") {
    archive* a = archive_write_new();
    if (archive_write_set_format_by_name(a, format.c_str()) != ARCHIVE_OK)
        throw std::runtime_error("format " + format + ": " + archive_error_string(a));
    if (!options.empty() && archive_write_set_options(a, options.c_str()) != ARCHIVE_OK)
        throw std::runtime_error("options " + options + ": " + archive_error_string(a));
    if (!filter.empty() && archive_write_add_filter_by_name(a, filter.c_str()) != ARCHIVE_OK)
        throw std::runtime_error("filter " + filter + ": " + archive_error_string(a));
    if (format == "iso9660") archive_write_set_option(a, "iso9660", "rockridge", "1");
    if (archive_write_open_filename(a, file.c_str()) != ARCHIVE_OK)
        throw std::runtime_error(file + ": " + archive_error_string(a));
    for (const TestEntry& t : entries) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, t.path.c_str());
        archive_entry_set_mtime(e, t.mtime, 0);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, 0);
        switch (t.kind) {
            case TestEntry::File:
                archive_entry_set_filetype(e, AE_IFREG);
                archive_entry_set_size(e, static_cast<la_int64_t>(t.data.size()));
                break;
            case TestEntry::Dir:
                archive_entry_set_filetype(e, AE_IFDIR);
                archive_entry_set_perm(e, 0755);
                break;
            case TestEntry::Symlink:
                archive_entry_set_filetype(e, AE_IFLNK);
                archive_entry_set_symlink(e, t.target.c_str());
                break;
            case TestEntry::Hardlink:
                archive_entry_set_filetype(e, AE_IFREG);
                archive_entry_set_hardlink(e, t.target.c_str());
                archive_entry_set_size(e, 0);
                break;
            case TestEntry::CharDevice:
                archive_entry_set_filetype(e, AE_IFCHR);
                archive_entry_set_rdev(e, makedev(1, 3));
                break;
            case TestEntry::Fifo: archive_entry_set_filetype(e, AE_IFIFO); break;
        }
        if (archive_write_header(a, e) < ARCHIVE_WARN)
            throw std::runtime_error(t.path + ": " + archive_error_string(a));
        if (t.kind == TestEntry::File && !t.data.empty() &&
            archive_write_data(a, t.data.data(), t.data.size()) != static_cast<la_ssize_t>(t.data.size()))
            throw std::runtime_error(t.path + ": " + archive_error_string(a));
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

// Some bytes that differ from member to member.
inline std::string TestBytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return s;
}
