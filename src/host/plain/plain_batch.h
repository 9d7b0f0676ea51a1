// A key's batch file as the plain line mode runs it: with no screen, CLS has
// nothing to clear, and the lines the user has read (or a braille display
// shows) stay where they are.
#pragma once

#include "host/shell/handover.h"

namespace fkmenu::host::plain {

// Leaves the batch file's CLS lines out; the other lines run as they stand.
void LeaveOutScreenClears(shell::BatchScript& batch);

}  // namespace fkmenu::host::plain
