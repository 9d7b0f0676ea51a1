// The bytes xterm sends for a key named as a user names it: "F5", "Alt-F3",
// "Ctrl-Insert", "Shift-F12", "PgUp", "Enter", "Escape", "Alt-c", or one character
// typed as itself. The names of the menu text's keys are among them.
#pragma once

#include <string>
#include <string_view>

namespace fkmenu::testing {

// Fails the test (and gives nothing) for a name it does not know.
std::string XtermKeyBytes(std::string_view name);

}  // namespace fkmenu::testing
