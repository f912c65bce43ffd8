// The tests' caller line: a serial-line backend over strings, with counts
// of the door's opens, closes and writes.  Reads cost nothing, so the
// driver looks at it every time rather than only after a wait.
#include "tests/support/doubles/fake_line.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace {

class Fake : public LineBackend {
   public:
    const char* Name() const override { return "fake"; }
    bool Open(const LineSettings& settings) override {
        ++opens;
        return settings.port != 0;  // port 0 is no port
    }
    void Close(bool) override { ++closes; }
    ptrdiff_t Read(std::string& data, size_t max) override {
        if (!ended && endWhen && endWhen()) {
            ended = true;
            endWhen = nullptr;
        }
        if (ended) return 0;  // what the caller sent last is lost with the line
        if (pending.empty()) {
            errno = EAGAIN;
            return -1;
        }
        size_t n = std::min(max, pending.size());
        data.append(pending, 0, n);
        pending.erase(0, n);
        return static_cast<ptrdiff_t>(n);
    }
    LineWrite Write(const std::string& bytes) override {
        if (dropped) return LineWrite::HungUp;
        sent += bytes;
        ++writes;
        return LineWrite::Sent;
    }
    bool CarrierDown() override { return dropped; }
    bool KnownGone() const override { return dropped; }
    bool ReadsFree() const override { return true; }
    bool HasArrived() const override { return !pending.empty(); }
    bool Reopens() const override { return true; }

    std::string sent, pending;
    bool dropped = false;
    std::function<bool()> endWhen;  // asked at each read until it answers true
    bool ended = false;             // a read found the end of the caller's side
    int opens = 0, closes = 0, writes = 0;
};

Fake F;

// What the door has gathered goes out first when the fake line is in use.
void SendIfInUse() {
    if (&LineBackendInUse() == &F) ComSendPending();
}

}  // namespace

LineBackend& FakeLine() { return F; }
void LineUseFake() { LineUseBackend(F); }
std::string& FakeLineSent() {
    SendIfInUse();
    return F.sent;
}
int FakeLineWriteCount() {
    SendIfInUse();
    return F.writes;
}
void FakeLineFeed(const std::string& bytes) { F.pending += bytes; }
void FakeLineDropCarrier() { F.dropped = true; }
void FakeLineEndWhen(std::function<bool()> ended) { F.endWhen = std::move(ended); }
void FakeLineReset() {
    ComClose();
    ComTakeCarrierEvent();
    F.sent.clear();
    F.pending.clear();
    F.dropped = false;
    F.endWhen = nullptr;
    F.ended = false;
    F.opens = F.closes = F.writes = 0;
}
int FakeLineOpenCount() { return F.opens; }
int FakeLineCloseCount() { return F.closes; }
