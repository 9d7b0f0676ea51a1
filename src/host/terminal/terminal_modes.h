// The modes the terminal host switches on while the menu runs, the bytes that switch
// them off again, and the queries it sends at the start.
#pragma once

#include <string>
#include <string_view>

#include "host/terminal/renderer.h"

namespace fkmenu::host::terminal {

inline constexpr std::string_view kAlternateScreenOn = "\x1b[?1049h";
inline constexpr std::string_view kAlternateScreenOff = "\x1b[?1049l";
// No automatic wrap at the right margin.
inline constexpr std::string_view kAutoWrapOff = "\x1b[?7l";
inline constexpr std::string_view kAutoWrapOn = "\x1b[?7h";
inline constexpr std::string_view kXtermModesOn =
    "\x1b[?1004h"   // focus reports
    "\x1b[?2004h";  // pasted text marked as such
inline constexpr std::string_view kXtermModesOff = "\x1b[?2004l\x1b[?1004l";
inline constexpr std::string_view kMouseOn =
    "\x1b[?1000h"   // mouse buttons and the wheel reported ...
    "\x1b[?1006h";  // ... in the SGR form
inline constexpr std::string_view kMouseOff = "\x1b[?1006l\x1b[?1000l";
// Alt with a key as Escape and the key; the user's own setting saved and put back.
inline constexpr std::string_view kAltSendsEscapeSave = "\x1b[?1036s";
inline constexpr std::string_view kAltSendsEscapeOn = "\x1b[?1036h";
inline constexpr std::string_view kAltSendsEscapeRestore = "\x1b[?1036r";
// The kitty keyboard protocol's flags: disambiguate (1), event types (2), all keys as
// escape codes (8) and the associated text (16).
inline constexpr std::string_view kKittyPush = "\x1b[>27u";
inline constexpr std::string_view kKittyPop = "\x1b[<u";
// The kitty flags query, the cursor style request, then the primary device
// attributes, which every terminal answers: an answer to the last without one to the
// first means no kitty protocol, and no style answer means the style is left alone.
inline constexpr std::string_view kQueries = "\x1b[?u\x1bP$q q\x1b\\\x1b[c";

// The modes a terminal with `traits` is given: no automatic wrap, and where it takes
// them, focus reports, bracketed paste, mouse reports and Alt as Escape; with `save`, the user's
// setting of the last is saved first (taken again after a stop, it is not).
std::string ModesOn(const TerminalTraits& traits, bool save);
// What switches them off again, 1036 put back as it was saved, and a synchronized
// update ended in case a frame was cut short.
std::string ModesOff(const TerminalTraits& traits);
// Sets the cursor style numbered `style` (CSI n SP q), as the terminal reported it.
std::string CursorStyleSequence(int style);

}  // namespace fkmenu::host::terminal
