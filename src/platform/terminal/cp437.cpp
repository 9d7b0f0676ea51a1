/*
 * Each conversion gives one fixed answer whatever its argument: a blank, or no value from Unicode.
 */
#include "platform/terminal/cp437.h"

namespace fkmenu::platform::terminal {

std::string_view Cp437ToUtf8(uint8_t) {
    return " ";
}
char32_t Cp437ToUnicode(uint8_t) {
    return U' ';
}
char Cp437ToAscii(uint8_t) {
    return ' ';
}
std::optional<uint8_t> Cp437FromUnicode(char32_t) {
    return std::nullopt;
}

}  // namespace fkmenu::platform::terminal
