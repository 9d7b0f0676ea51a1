// Facts about the running process that the machine is set up with.
#pragma once

#include <string>

namespace fkmenu::host {

// The full path of the running executable (from /proc/self/exe), or empty.
std::string RunningExecutablePath();

// Whether the user who runs this process (its real user) is root or owns the
// running executable's file: who may run the options of a kiosk copy.
bool RunByOwnerOfExecutable();

// Makes the home of the account `uid` (from the password file) the working
// directory, or / when it has none that can be entered.
void EnterHomeOf(unsigned uid);

}  // namespace fkmenu::host
