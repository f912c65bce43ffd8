// The call's state record and the run time's reset.
#include "lintel/call.h"

#include <memory>

#include "lintel/errors.h"
#include "lintel/events.h"
#include "lintel/output.h"
#include "lintel/shutdown.h"

CallState Call;

void ResetCall() {
    // The configuration file cannot be copied over, so the record is made
    // anew in place; the old one's file closes as it goes.
    std::destroy_at(&Call);
    std::construct_at(&Call);
    ResetOutputState();
    ResetEvents();
    ResetErrorState();
    ResetShutdownState();
}
