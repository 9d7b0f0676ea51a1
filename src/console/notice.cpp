#include "console/notice.h"

#include <string>
#include <vector>

#include "common/text.h"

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

std::string NoticeShown(Screen& screen) {
    std::vector<pc::Cell> row(kColumns);
    screen.SaveRegion(kNoticeRow, 1, kNoticeRow, kColumns, row);
    std::string text;
    for (const pc::Cell& cell : row) {
        if (cell.attribute != kNoticeAttribute) return {};
        text += static_cast<char>(cell.character);
    }
    return common::Trim(text);
}

}  // namespace fkmenu::console
