// Terminal traits for the renderer's tests: a colour mode on the Linux console or on a
// terminal of the xterm kind, with UTF-8 or ASCII stand-ins.
#pragma once

#include "host/terminal/renderer.h"

namespace fkmenu::testing {

inline host::terminal::TerminalTraits Traits(host::terminal::ColourMode colours,
                                             bool linuxConsole = false, bool utf8 = true) {
    host::terminal::TerminalTraits traits;
    traits.colours = colours;
    traits.linuxConsole = linuxConsole;
    traits.alternateScreen = !linuxConsole;
    traits.synchronizedUpdate = !linuxConsole;
    traits.utf8 = utf8;
    return traits;
}

}  // namespace fkmenu::testing
