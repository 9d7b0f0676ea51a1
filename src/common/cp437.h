// Code page 437, the PC character set, against Unicode: every one of the 256 bytes
// has a drawn form, the control range 00h-1Fh and 7Fh included.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace fkmenu::common {

// The character drawn for a byte, as UTF-8 (00h as a blank, 01h as ☺, ..., 7Fh as ⌂).
std::string_view Cp437ToUtf8(uint8_t byte);

// The Unicode character drawn for a byte.
char32_t Cp437ToUnicode(uint8_t byte);

// A plain ASCII stand-in for a byte, for terminals that cannot show Unicode.
char Cp437ToAscii(uint8_t byte);

// The byte for a Unicode character, including the graphic forms of 01h-1Fh and 7Fh and a
// few look-alikes (Greek beta for ß, the ohm sign for Ω); empty when the set lacks it.
std::optional<uint8_t> Cp437FromUnicode(char32_t character);

}  // namespace fkmenu::common
