// The call's state record and the run time's reset.
#include "lintel/call.h"

#include "lintel/errors.h"
#include "lintel/events.h"
#include "lintel/output.h"
#include "lintel/shutdown.h"

CallState Call;

void ResetCall() {
    // The open file cannot be copied over; closed, it is as at start.
    TextClose(Call.config);
    Call.caller = CallerRecord{};
    Call.options = DoorOptions{};
    Call.input = InputState{};
    Call.status = StatusBarState{};
    Call.chat = ChatState{};
    ResetOutputState();
    ResetEvents();
    ResetErrorState();
    ResetShutdownState();
}
