// Text helpers on byte strings of code page 437. NUL counts as a blank wherever
// a text is trimmed or tested for blankness.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fkmenu::common {

// True when the text is empty or holds only blanks (32) and NULs (0).
bool IsBlank(std::string_view text);
// The text without blanks and NULs at both ends.
std::string Trim(std::string_view text);
// The first or last min(n, length) characters; nothing for n <= 0.
std::string LeftOf(std::string_view text, int n);
std::string RightOf(std::string_view text, int n);
// Up to n characters from the 1-based position start (0 counts as 1); empty
// when start lies beyond the end.
std::string MidOf(std::string_view text, int start, int n);
// Decimal text, "-" before a negative value, no leading blank.
std::string IntText(int32_t n);
// Leading blanks skipped, an optional "-", then decimal digits with blanks
// between them passed over; the first other character ends the number.
int32_t TextToInt(std::string_view text);
// a to z turned to A to Z in place.
void UpperCase(std::string& text);
// n blanks; empty when n <= 0.
std::string Spaces(int n);
// The text padded with blanks and cut to exactly `width` characters.
std::string PadTo(std::string_view text, int width);

}  // namespace fkmenu::common
