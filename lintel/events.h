// Events and check points: the sysop's hot keys, the 30-second timer and the
// carrier-loss event, each bound, enabled or disabled, with a pending and a
// running mark.  CheckPoint reads the keyboard and the clock, marks what
// occurred, and runs the pending handlers of enabled events, never
// re-entering a running one.  The deadlines that waits register, and the
// wait that blocks until the nearest of them.
#pragma once
#include <cstdint>

#include "os/console.h"

enum EventId : int16_t {
    EvF3,
    EvF4,
    EvF5,
    EvF7,
    EvF8,
    EvF9,
    EvF10,
    EvAltX1,
    EvAltX2,
    EvAltX3,
    EvAltX4,  // key numbers 15-18
    EvAltN1,
    EvAltN2,
    EvAltN3,
    EvAltN4,  // key numbers 19-22
    EvTimer,
    EvCarrier,
    EvCount
};

using EventHandler = void (*)();

// Key definitions for user keys 15-22: shift-state byte and scan code.
void DefineKey(int16_t keyNumber, unsigned char shift, unsigned char scan);
void EventBind(EventId ev, EventHandler handler);
void EventEnable(EventId ev);
void EventDisable(EventId ev);
bool EventEnabled(EventId ev);
// The timer: ticks every seconds from now on (first tick one period later).
void TimerStart(int32_t seconds);
// MonoMillis() of the next timer tick, or -1.
int64_t TimerDeadline();

// A moment a wait must wake for, registered with the event module for as
// long as it lives, as ae.c keeps its time events.  WaitForEvents wakes for
// the nearest armed deadline and the timer's next tick; each fires once:
// the wait that returns at or after it disarms it until it is armed again.
class Deadline {
   public:
    Deadline();
    ~Deadline();
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    // Due when seconds more have passed, a millisecond after, so that the
    // comparison that follows the wait finds the moment passed (a
    // millisecond from now when none are left).
    void In(double seconds);
    // Due ms milliseconds from now.
    void AfterMillis(int64_t ms);
    // Due at once: the next wait only looks.
    void Now();
    void Clear();
    bool Armed() const { return armed_; }
    int64_t At() const { return at_; }  // MonoMillis() it was armed for; -1 never
    // True once the moment it was armed for has come.
    bool Passed() const;
    // The wait found it due.
    void Fire() { armed_ = false; }

   private:
    int64_t at_ = -1;
    bool armed_ = false;
};
// Blocks in poll on the sources (wait.h: WaitBoth, WaitKeyboard,
// WaitNewBytes ...) until input arrives, a hang-up signal comes or the
// nearest deadline falls due.
void WaitForEvents(int sources);

// Which event a key raises, if any (bound hot keys only).
bool HotKeyEvent(const PcKey& key, EventId& ev);
// For line input: a hot key that reached it between two check points is
// marked (when its event is enabled) for the next one, never typed.
bool TakeHotKey(const PcKey& key);

// The check point: hot keys are taken out of the keyboard buffer (a key of
// a disabled event is dropped), the timer, the carrier-loss event and a
// hang-up signal are marked, then pending handlers run.
void CheckPoint();
// No handler runs while held (the sysop's shell), nor once error
// reporting has begun (ErrorHandlingActive).
void EventsHold(bool on);
// Puts the events' state back to its start-up value: no binding, mark, key
// definition, timer or hold (tests).
void ResetEvents();
