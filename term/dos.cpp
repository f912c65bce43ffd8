// The DOS version the door reports: 7.10 on the POSIX build, another
// one when a test sets it.
#include "term/dos.h"

namespace {

constexpr int16_t kMajor = 7, kMinor = 10;  // the POSIX build's version
int16_t VersionMajor = kMajor, VersionMinor = kMinor;

}  // namespace

void DosVersion(int16_t& major, int16_t& minor) {
    major = VersionMajor;
    minor = VersionMinor;
}

void ResetDosVersion() {
    VersionMajor = kMajor;
    VersionMinor = kMinor;
}

void SetDosVersion(int16_t major, int16_t minor) {
    // DOS 1 reported a major version of 0; it counts as 1.
    VersionMajor = major == 0 ? 1 : major;
    VersionMinor = minor;
}
