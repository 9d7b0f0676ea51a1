// Text of the plain line mode at its edge: code page 437 out in the locale's
// character set with no control character at all, and a typed line back in as
// code page 437.
#pragma once

#include <string>
#include <string_view>

namespace fkmenu::host::plain {

// `text` (code page 437) in `codeset`, every byte a character to read: the control
// range 00h-1Fh and 7Fh shown as a PC draws it (a stand-in where the character set
// lacks the form), so that a description can carry no escape sequence to the
// terminal, and no byte of the C1 range where the set is not UTF-8.
std::string PlainText(std::string_view text, std::string_view codeset);

// A line typed in `codeset` as code page 437: control characters dropped, and "?"
// for a character the PC's set lacks.
std::string TypedText(std::string_view typed, std::string_view codeset);

}  // namespace fkmenu::host::plain
