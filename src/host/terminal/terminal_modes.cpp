#include "host/terminal/terminal_modes.h"

namespace fkmenu::host::terminal {

std::string ModesOn(const TerminalTraits& traits, bool save) {
    std::string bytes(kAutoWrapOff);
    if (traits.xtermModes) bytes += kXtermModesOn;
    if (traits.mouse) bytes += kMouseOn;
    if (traits.altSendsEscape) {
        if (save) bytes += kAltSendsEscapeSave;
        bytes += kAltSendsEscapeOn;
    }
    return bytes;
}

std::string ModesOff(const TerminalTraits& traits) {
    // A frame cut short by a crash would leave the terminal holding its output back.
    std::string bytes(traits.synchronizedUpdate ? "\x1b[?2026l" : "");
    if (traits.altSendsEscape) bytes += kAltSendsEscapeRestore;
    if (traits.mouse) bytes += kMouseOff;
    if (traits.xtermModes) bytes += kXtermModesOff;
    bytes += kAutoWrapOn;
    return bytes;
}

std::string CursorStyleSequence(int style) {
    return "\x1b[" + std::to_string(style) + " q";
}

}  // namespace fkmenu::host::terminal
