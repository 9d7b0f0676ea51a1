// What the terminal can show, decided from its name, the colour variables and the
// terminal description: colours, the Linux console's ways, UTF-8, whether the cursor
// can be placed at all, and which of xterm's private modes it takes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/terminal/renderer.h"
#include "host/terminal/terminal_description.h"
#include "host/terminal/terminfo.h"

namespace fkmenu::host::terminal {

struct TerminalEnvironment {
    std::string term;            // $TERM
    std::string colorTerm;       // $COLORTERM
    bool noColor = false;        // $NO_COLOR is set and not empty
    std::optional<int> colours;  // the terminal description's colour count, when found
    bool utf8 = true;            // the locale's character set is UTF-8
    // From the terminal description, when found: whether it has cup and smcup, and
    // xterm's XT flag.
    std::optional<bool> cursorAddressing;
    std::optional<bool> alternateScreen;
    bool xtermFlag = false;
    bool kittyWindow = false;   // $KITTY_WINDOW_ID is set: kitty, whatever $TERM says
    bool screenWindow = false;  // $STY is set and $TMUX is not: a window of GNU screen
};

TerminalTraits DetectTraits(const TerminalEnvironment& environment);

// The environment of this process: the variables, the colour count of $TERM's
// description and the locale's character set.
TerminalEnvironment ProcessEnvironment(const std::optional<TerminalDescription>& description);
// The same with the description taken from an entry read whole.
TerminalEnvironment ProcessEnvironment(const std::optional<TerminfoEntry>& entry);

// Whether the terminal that $TERM names (its description, when one was found) can
// place the cursor, as the full screen needs: not "dumb", not an empty name, nor one
// whose description lacks cup.
bool TerminalPlacesCursor(const std::optional<TerminalDescription>& description);

// Which capabilities of an entry read whole are enough for the terminal host: what
// ProcessEnvironment looks at and the key strings (all named k...).
bool UsedCapability(std::string_view name);

}  // namespace fkmenu::host::terminal
