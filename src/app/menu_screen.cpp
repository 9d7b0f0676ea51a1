/*
 * Draws the menu on the text screen: a patterned frame with a shadowed panel, and on it the title
 * and table of one page. The page shown is the shared MenuPage, which the page-turning methods set
 * before drawing; the drawing itself only reads the shared state. Each way to a page ends in
 * RedrawPage, after a zoom or a plain fill has cleared the table. DrawFrame covers the whole
 * screen, so a page has to be drawn after it.
 */
#include "app/menu_screen.h"

#include <array>
#include <string>

#include "app/menu_tables.h"
#include "common/text.h"
#include "console/menu_keys.h"

namespace fkmenu::app {

namespace {

constexpr std::string_view kNoTitle = "TITLE OF THIS MENU";

// The frame's two row patterns: up and down tees joined by horizontal lines,
// offset by two columns from one row to the next.
constexpr std::array<char, 80> kPatternA = [] {
    std::array<char, 80> row{};
    constexpr std::array<unsigned char, 4> kUnit{0xC1, 0xC4, 0xC2, 0xC4};
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<char>(kUnit[i % 4]);
    return row;
}();
constexpr std::array<char, 80> kPatternB = [] {
    std::array<char, 80> row{};
    row[0] = static_cast<char>(0xC2);
    row[1] = static_cast<char>(0xC4);
    for (size_t i = 2; i < row.size(); ++i) row[i] = kPatternA[i - 2];
    return row;
}();

// The rows hold no terminating zero, so the length goes along with the pointer.
std::string_view AsText(const std::array<char, 80>& row) {
    return {row.data(), row.size()};
}

// Display line 1..15 of a page.
std::string DisplayLine(const common::SharedState& shared, int page, int line) {
    const PageStyle& style = StyleOfPage(page);
    auto description = [](const std::string& text) {
        return common::PadTo(text, kDescriptionWidth);
    };
    if (line <= kStepCount) {
        // The two blanks in front let the cut from the right align short labels: two characters at
        // width 3 get one leading blank.
        const std::string label = common::RightOf(
            "  " + std::string(console::FunctionKeyOfPage(page, line).label), style.labelWidth);
        return std::string(style.lead) + label + " " +
               description(
                   shared.KeyDescription[static_cast<size_t>(page)][static_cast<size_t>(line)]);
    }
    using common::Special;
    const auto special = [&](Special which) {
        return description(shared.SpecialDescription[static_cast<size_t>(which)]);
    };
    if (line == 13) return std::string(style.endLead) + special(Special::End);
    if (line == 14) return std::string(style.homeLead) + special(Special::Home);
    return std::string(style.escapeLead) + special(Special::Escape);
}

}  // namespace

std::string TitleOf(const common::SharedState& shared, int page) {
    std::string title = common::Trim(shared.PageTitle[static_cast<size_t>(page)]);
    if (title.empty()) title = kNoTitle;
    return title;
}

MenuScreen::MenuScreen(console::Screen& screen, console::Keyboard& keyboard,
                       common::SharedState& shared, bool animation)
    : screen_(screen), keyboard_(keyboard), shared_(shared), animation_(animation) {}

void MenuScreen::DrawFrame() {
    screen_.FillBox(1, 1, 25, 80, kFrameBase);
    for (int row = 1; row <= 25; ++row) {
        screen_.PrintAt(AsText(row % 2 == 1 ? kPatternA : kPatternB), row, 1, kFramePattern);
    }
    // The shadow lies one row below and two columns left of the panel. The panel is filled last
    // and covers the overlap, leaving the shadow on columns 17 and 18 and on row 24.
    screen_.PaintBox(3, 17, 24, 60, kShadow);
    screen_.FillBox(2, 19, 23, 62, kPanel);
}

void MenuScreen::DrawPage() {
    ZoomBox(kTableColour);
    RedrawPage();
}

void MenuScreen::RedrawPage() {
    const int page = shared_.MenuPage;
    const PageStyle& style = StyleOfPage(page);
    for (int line = 1; line <= kDisplayLines; ++line) {
        screen_.PrintAt(DisplayLine(shared_, page, line), RowOfLine(line), kLineColumn,
                        style.descriptionColour);
    }
    // The lines were printed whole in the description colour; the label columns get theirs only
    // now, or the printing would overwrite it.
    screen_.PaintBox(RowOfLine(1), kLineColumn, RowOfLine(kDisplayLines), style.labelPaintRight,
                     style.labelColour);
    // Clears the row first, so that a shorter title leaves no ends of a longer one.
    screen_.FillBox(2, 19, 2, 62, kPanel);
    const std::string title = TitleOf(shared_, page);
    screen_.PrintCentred(title, kTitleRow, kTitleColour);
    RestCursor();
}

// Measures the title as TitleOf gives it, placeholder included, so the cursor lands on the first
// character drawn.
void MenuScreen::RestCursor() {
    const auto length = static_cast<int>(TitleOf(shared_, shared_.MenuPage).size());
    screen_.PlaceCursor(kTitleRow, console::Screen::CentredColumn(length));
}

void MenuScreen::NextPage() {
    ZoomBox(kPageTurnColour);
    shared_.MenuPage = static_cast<int16_t>(shared_.MenuPage % kPageCount + 1);
    DrawPage();
}

void MenuScreen::PrevPage() {
    ZoomBox(kPageTurnColour);
    // Adding the count before taking 2 away keeps the remainder from going negative: with four
    // pages, 1 gives 3 % 4 + 1 = 4, and 2 gives 4 % 4 + 1 = 1.
    shared_.MenuPage = static_cast<int16_t>((shared_.MenuPage + kPageCount - 2) % kPageCount + 1);
    DrawPage();
}

void MenuScreen::ZoomBox(uint8_t colour) {
    zoomColour_ = colour;
    // Without animation only the last box is filled, with no waiting for ticks.
    if (!animation_) {
        const Box& last = kZoomSteps.back().box;
        screen_.FillBox(last.top, last.left, last.bottom, last.right, zoomColour_);
        return;
    }
    for (const ZoomStep& step : kZoomSteps) {
        screen_.FillBox(step.box.top, step.box.left, step.box.bottom, step.box.right, zoomColour_);
        if (step.waitTick) keyboard_.WaitTicks(1);
    }
}

// Takes the page unchecked, and it becomes an index into the titles and descriptions: callers pass
// a valid 1-based page.
void MenuScreen::ShowPageAtOnce(int page) {
    shared_.MenuPage = static_cast<int16_t>(page);
    screen_.FillBox(kTableArea.top, kTableArea.left, kTableArea.bottom, kTableArea.right,
                    kTableColour);
    RedrawPage();
}

}  // namespace fkmenu::app
