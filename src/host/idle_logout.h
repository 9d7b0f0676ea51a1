// How a host ends the menu at the idle logout: IdleLogoutReached, thrown out of
// the host's wait or question once its user has given no input for the idle
// logout's time, so that the menu ends wherever it waits. Whoever shows the menu
// catches it once the host has put its terminal back.
#pragma once

namespace fkmenu::host {

struct IdleLogoutReached {};

}  // namespace fkmenu::host
