// Events and check points: the sysop's hot keys, the 30-second timer and the
// carrier-loss event, each bound, enabled or disabled, with a pending and a
// running mark.  CheckPoint reads the keyboard and the clock, marks what
// occurred, and runs the pending handlers of enabled events, never
// re-entering a running one.
#pragma once
#include <cstdint>
#include "platform/console.h"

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
