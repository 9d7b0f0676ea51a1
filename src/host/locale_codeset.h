// The character set of the user's locale, as the C library reads it from LC_ALL,
// LC_CTYPE and LANG: the one the terminal and the shell expect text in.
#pragma once

#include <string>
#include <string_view>

namespace fkmenu::host {

// The locale's character set by the C library's name for it ("UTF-8",
// "ISO-8859-1", "ANSI_X3.4-1968" for the C locale). A locale that is not
// installed counts as the C locale, as it does for every other program.
std::string LocaleCodeset();

// Whether a character set name stands for UTF-8, in any of its spellings.
bool IsUtf8Codeset(std::string_view codeset);

// Whether a name stands for ISO-8859-1 (Latin-1), or for ASCII, in any of their
// spellings: the character sets text is converted into without iconv, whose
// converters for them a statically linked C library would load from shared files.
bool IsLatin1Codeset(std::string_view codeset);
bool IsAsciiCodeset(std::string_view codeset);

}  // namespace fkmenu::host
