// The addresses this host has, as the login daemon's test mode takes them: the
// places a second user of the host may connect from.
#pragma once

#include <string>
#include <vector>

namespace fkmenu::host {

// The loopback addresses first (127.0.0.1, ::1), then every other IPv4 and IPv6
// address of the host's interfaces once each, in numeric form; link-local IPv6
// addresses are left out, as they name no place without their interface.
std::vector<std::string> HostAddresses();

}  // namespace fkmenu::host
