/*
 * Prints a notice as one full 80-column row in a single call, so that it covers every cell of an
 * earlier, longer one.
 */
#include "console/notice.h"

#include <string>

namespace fkmenu::console {

namespace {

constexpr int kColumns = 80;

}  // namespace

void ShowNotice(Screen& screen, std::string_view text, NoticePlace place) {
    const std::string_view shown = text.substr(0, kColumns);
    const int length = static_cast<int>(shown.size());
    const int column = place == NoticePlace::Centred ? Screen::CentredColumn(length) : 1;
    std::string row(kColumns, ' ');
    // The column counts from 1, the string from 0.
    row.replace(static_cast<size_t>(column - 1), shown.size(), shown);
    screen.PrintAt(row, kNoticeRow, 1, kNoticeAttribute);
}

}  // namespace fkmenu::console
