// The bottom row's notice: one line of white on red across the whole of row 25,
// where the menu and programming mode say why something did not happen. It stays
// until the screen is next drawn.
#pragma once

#include <string>
#include <string_view>

#include "console/screen.h"

namespace fkmenu::console {

inline constexpr int kNoticeRow = 25;
inline constexpr int kNoticeAttribute = 0x4F;  // white on red

enum class NoticePlace {
    Centred,  // about the menu screen, under its centred panel
    Left,     // about a dialog's changes, as a status line
};

// Fills row 25 with the notice colour and writes `text` into it, cut to the
// row's 80 columns.
void ShowNotice(Screen& screen, std::string_view text, NoticePlace place);

// The text of the notice that row 25 shows, trimmed; empty when it shows none.
std::string NoticeShown(Screen& screen);

}  // namespace fkmenu::console
