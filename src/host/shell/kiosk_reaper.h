// What a kiosk's steps leave running ends with them. The kiosk is the subreaper
// of everything it starts, so that a process that detaches (setsid, nohup, a
// double fork, a daemon) is reparented to the kiosk rather than to init, and so
// stays within reach; when the steps end, every process left below the kiosk gets
// SIGTERM and, after a short grace, SIGKILL.
#pragma once

#include <chrono>

namespace fkmenu::host::shell {

// How long a process left behind has between SIGTERM and SIGKILL.
inline constexpr std::chrono::milliseconds kEndingGrace{500};

// Makes this process the subreaper of all it starts from now on; false when the
// kernel refuses.
bool BecomeSubreaper();

// Ends every process below this one: SIGTERM (with SIGCONT, so that a stopped one
// acts on it), then SIGKILL to what is left once `grace` has passed, and reaps
// them. Returns at once when this process has no children, as after most keys.
// A process that cannot be signalled (a set-user-ID program) is left after a few
// rounds; the number of such processes is returned.
int EndEverythingBelow(std::chrono::milliseconds grace = kEndingGrace);

}  // namespace fkmenu::host::shell
