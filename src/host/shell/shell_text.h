// Text of code page 437, as the menu keeps it, in the character set of the user's
// locale: the form in which a key's steps reach the shell.
#pragma once

#include <string>
#include <string_view>

namespace fkmenu::host::shell {

// Bytes below 80h stay as they are (a step's tabs and control characters are the
// shell's to read); every other byte becomes the character a PC shows for it, in
// `codeset` (a name the C library knows, "UTF-8", "ISO-8859-1"), or "?" where that
// character set has no form of it.
std::string Cp437ToCodeset(std::string_view text, std::string_view codeset);

}  // namespace fkmenu::host::shell
