// The key strings of a terminal description, as BIOS key words.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/terminal/terminfo.h"
#include "pc/types.h"

namespace fkmenu::host::terminal {

// kf1..kf12, the cursor and editing keys with their Shift, Ctrl and Alt forms, and, where
// kf13 is Shift-F1 in the modifier style, kf13..kf24 as Shift, kf25..kf36 as Ctrl and
// kf49..kf60 as Alt with F1..F12. Only strings that start with Escape are taken. A
// decoder given them prefers them to its built-in forms.
std::vector<std::pair<std::string, pc::KeyWord>> TerminfoKeySequences(const TerminfoEntry& entry);

}  // namespace fkmenu::host::terminal
