// The text attributes that the menu and its dialogs share (background in the
// high nibble, foreground in the low one); each dialog's own stay with it.
#pragma once

#include <cstdint>

namespace fkmenu::console::colour {

inline constexpr uint8_t kYellowOnBlue = 0x1E;      // the panel, the prompt and title rows
inline constexpr uint8_t kLightGreenOnBlue = 0x1A;  // a page title, an edited title
inline constexpr uint8_t kBlueOnBlue = 0x11;        // the key question's hidden cursor
inline constexpr uint8_t kGreenOnGreen = 0x22;      // the zoom of a page turn or a chosen key

}  // namespace fkmenu::console::colour
