// Facts about the running process that the machine is set up with.
#pragma once

#include <string>

namespace fkmenu::host {

// The full path of the running executable (from /proc/self/exe), or empty.
std::string RunningExecutablePath();

}  // namespace fkmenu::host
