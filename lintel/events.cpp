// Events and check points.  Hot keys, the 30-second timer and the
// carrier-loss event are marked when they occur and their handlers run at
// the next check point, one at a time: a running handler's own event is
// held (and run once more if it came again), the others stay live.  Waits
// register their deadlines here; WaitForEvents polls until the nearest.
#include "lintel/events.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lintel/errors.h"
#include "os/clock.h"
#include "os/serial.h"
#include "os/wait.h"
#include "term/keys.h"

namespace {

struct Event {
    EventHandler handler = nullptr;
    bool enabled = false;
    bool pending = false;
    bool running = false;
};

struct KeyDefinition {
    bool defined = false;
    unsigned char shift = 0, scan = 0;
};

// Every binding and mark, the key definitions, the timer, the registered
// deadlines and the hold.
struct EventsState {
    Event table[EvCount];
    KeyDefinition userKeys[23];  // key numbers 15-22 are used
    int64_t timerPeriod = 0;     // ms; 0 = no timer
    int64_t timerNext = -1;
    // The tick a wait has already woken for: a loop that passes no check
    // point is not woken for it again.
    int64_t timerWoken = -1;
    std::vector<Deadline*> deadlines;
    bool held = false;
};

EventsState Events;

// The bound function keys and their events.
struct FunctionKey {
    unsigned char scan;
    EventId ev;
};
const FunctionKey kFunctionKeys[] = {{ScanF3, EvF3}, {ScanF4, EvF4}, {ScanF5, EvF5},  {ScanF7, EvF7},
                                     {ScanF8, EvF8}, {ScanF9, EvF9}, {ScanF10, EvF10}};

int64_t Nearest(int64_t a, int64_t b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return a < b ? a : b;
}

int64_t NearestDeadline() {
    int64_t due = TimerDeadline();
    if (due == Events.timerWoken) due = -1;
    for (const Deadline* d : Events.deadlines)
        if (d->Armed()) due = Nearest(due, d->At());
    return due;
}

void Mark(EventId ev) {
    if (Events.table[ev].handler != nullptr && Events.table[ev].enabled) Events.table[ev].pending = true;
}

}  // namespace

void DefineKey(int16_t keyNumber, unsigned char shift, unsigned char scan) {
    if (keyNumber < 15 || keyNumber > 22) return;
    Events.userKeys[keyNumber] = {true, shift, scan};
}

void EventBind(EventId ev, EventHandler handler) { Events.table[ev].handler = handler; }

void EventEnable(EventId ev) { Events.table[ev].enabled = true; }

void EventDisable(EventId ev) {
    Events.table[ev].enabled = false;
    Events.table[ev].pending = false;
}

bool EventEnabled(EventId ev) { return Events.table[ev].enabled; }

void TimerStart(int32_t seconds) {
    Events.timerPeriod = static_cast<int64_t>(seconds) * 1000;
    Events.timerNext = MonoMillis() + Events.timerPeriod;
}

int64_t TimerDeadline() {
    return (Events.timerPeriod > 0 && Events.table[EvTimer].enabled) ? Events.timerNext : -1;
}

Deadline::Deadline() { Events.deadlines.push_back(this); }

Deadline::~Deadline() {
    auto& all = Events.deadlines;
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void Deadline::In(double seconds) {
    int64_t now = MonoMillis();
    at_ = seconds <= 0 ? now + 1 : now + static_cast<int64_t>(std::ceil(seconds * 1000.0)) + 1;
    armed_ = true;
}

void Deadline::AfterMillis(int64_t ms) {
    at_ = MonoMillis() + ms;
    armed_ = true;
}

void Deadline::Now() {
    at_ = MonoMillis();
    armed_ = true;
}

void Deadline::Clear() { armed_ = false; }

bool Deadline::Passed() const { return at_ >= 0 && MonoMillis() >= at_; }

void WaitForEvents(int sources) {
    WaitForInput(NearestDeadline(), sources);
    int64_t now = MonoMillis();
    for (Deadline* d : Events.deadlines)
        if (d->Armed() && d->At() <= now) d->Fire();
    int64_t tick = TimerDeadline();
    if (tick >= 0 && tick <= now) Events.timerWoken = tick;
}

bool HotKeyEvent(const PcKey& key, EventId& ev) {
    if (key.ascii != 0) return false;
    if (key.shift == 0) {
        for (const FunctionKey& f : kFunctionKeys) {
            if (f.scan == key.scan && Events.table[f.ev].handler != nullptr) {
                ev = f.ev;
                return true;
            }
        }
    }
    for (int16_t n = 15; n <= 22; ++n) {
        const KeyDefinition& d = Events.userKeys[n];
        EventId id = static_cast<EventId>(EvAltX1 + (n - 15));
        if (d.defined && d.shift == key.shift && d.scan == key.scan && Events.table[id].handler != nullptr) {
            ev = id;
            return true;
        }
    }
    return false;
}

bool TakeHotKey(const PcKey& key) {
    EventId ev;
    if (!HotKeyEvent(key, ev)) return false;
    Mark(ev);
    return true;
}

void CheckPoint() {
    if (Events.held || ErrorHandlingActive()) return;

    // Hot keys leave the keyboard buffer; a key of a disabled event is dropped.
    KeyboardPoll();
    auto& queue = KeyQueue();
    for (auto it = queue.begin(); it != queue.end();) {
        if (TakeHotKey(*it)) {
            it = queue.erase(it);
        } else {
            ++it;
        }
    }

    if (Events.timerPeriod > 0 && Events.table[EvTimer].enabled && MonoMillis() >= Events.timerNext) {
        Mark(EvTimer);
        int64_t now = MonoMillis();
        while (Events.timerNext <= now) Events.timerNext += Events.timerPeriod;
    }

    if (ComTakeCarrierEvent()) Mark(EvCarrier);
    // A hang-up signal ends the call like a lost carrier, local calls too;
    // the caller is gone, so nothing more is sent (a send to a caller who
    // stopped reading would hold up the end).  Left for later when no
    // handler is bound yet, so it is never lost.
    if (Events.table[EvCarrier].handler != nullptr && TakeHangup()) {
        ComDropOutput();
        Events.table[EvCarrier].pending = true;
    }

    for (bool ran = true; ran;) {
        ran = false;
        for (int i = 0; i < EvCount; ++i) {
            Event& e = Events.table[i];
            bool wanted = e.pending && (e.enabled || i == EvCarrier);
            if (!wanted || e.running || e.handler == nullptr) continue;
            e.pending = false;
            e.running = true;
            e.handler();
            e.running = false;
            ran = true;
            break;  // look again from the start: handlers may have marked others
        }
        if (Events.held || ErrorHandlingActive()) return;
    }
}

void EventsHold(bool on) { Events.held = on; }

void ResetEvents() { Events = EventsState{}; }
