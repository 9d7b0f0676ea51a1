// What the terminal can show, decided from its name, the colour variables and the
// terminal description: colours, the Linux console's ways, UTF-8.
#pragma once

#include <optional>
#include <string>

#include "platform/terminal/renderer.h"
#include "platform/terminal/terminfo.h"

namespace fkmenu::platform::terminal {

struct TerminalEnvironment {
    std::string term;            // $TERM
    std::string colorTerm;       // $COLORTERM
    bool noColor = false;        // $NO_COLOR is set and not empty
    std::optional<int> colours;  // the terminal description's colour count, when found
    bool utf8 = true;            // the locale's character set is UTF-8
};

TerminalTraits DetectTraits(const TerminalEnvironment& environment);

// The environment of this process: the variables, the colour count of $TERM's
// description and the locale (LC_CTYPE is set from the environment here).
TerminalEnvironment ProcessEnvironment(const std::optional<TerminfoEntry>& description);

}  // namespace fkmenu::platform::terminal
