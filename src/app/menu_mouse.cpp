/*
 * Turns the driver's button counts and wheel movement into at most one key per poll, by mapping
 * screen cells back to the lines of the menu table. Reading the driver uses up its counts, so a
 * press still waiting for its release stays in pressedAt_ and unused notches in wheel_ from one
 * Poll to the next. Discard empties the driver and both fields, so earlier input cannot act on a
 * new screen.
 */
#include "app/menu_mouse.h"

#include <array>

#include "app/menu_tables.h"

namespace fkmenu::app {

namespace {

namespace key_code = console::key_code;

// The keys of display lines 13 to 15, the same on every page.
constexpr std::array<console::KeyCode, 3> kSpecialLineKeys = {key_code::kEnd, key_code::kHome,
                                                              key_code::kEscape};
constexpr int kFunctionKeyLines = 12;

// The line of the table drawn in a 1-based screen row; 0 for none.
int LineOfRow(int row) {
    for (int line = 1; line <= kDisplayLines; ++line) {
        if (RowOfLine(line) == row) return line;
    }
    return 0;
}

// Mouse cells count from 0, screen cells from 1: cell row 3, column 20 is the table's top left at
// 4, 21.
std::optional<console::KeyCode> KeyOfCell(int page, pc::MouseCell cell) {
    return KeyOfLine(page, cell.row + 1, cell.column + 1);
}

int Sign(int n) {
    return (n > 0) - (n < 0);
}

}  // namespace

std::optional<console::KeyCode> KeyOfLine(int page, int row, int column) {
    if (page < 1 || page > kPageCount) return std::nullopt;
    if (column < kTableArea.left || column > kTableArea.right) return std::nullopt;
    const int line = LineOfRow(row);
    if (line == 0) return std::nullopt;
    if (line > kFunctionKeyLines) {
        return kSpecialLineKeys[static_cast<size_t>(line - kFunctionKeyLines - 1)];
    }
    return console::FunctionKeyOfPage(page, line).code;
}

MenuMouse::MenuMouse(pc::Machine& machine)
    : machine_(machine), present_(machine.MouseDriver().Reset().installed) {}

void MenuMouse::Discard() {
    if (!present_) return;
    pc::Mouse& mouse = machine_.MouseDriver();
    // Called only for their side effect: each read clears what the driver has gathered.
    mouse.GetStatus();
    for (const pc::MouseButton button :
         {pc::MouseButton::Left, pc::MouseButton::Right, pc::MouseButton::Middle}) {
        mouse.GetPressData(button);
        mouse.GetReleaseData(button);
    }
    pressedAt_.reset();
    wheel_ = 0;
}

MouseInput MenuMouse::Poll(int page) {
    if (!present_) return {};
    pc::Mouse& mouse = machine_.MouseDriver();
    MouseInput input;
    const int turned = mouse.GetStatus().wheel;
    wheel_ += turned;
    const pc::Mouse::ButtonEvents press = mouse.GetPressData(pc::MouseButton::Left);
    const pc::Mouse::ButtonEvents release = mouse.GetReleaseData(pc::MouseButton::Left);
    int others = 0;
    // These buttons give no key, but their use still counts as activity.
    for (const pc::MouseButton button : {pc::MouseButton::Right, pc::MouseButton::Middle}) {
        others += mouse.GetPressData(button).count + mouse.GetReleaseData(button).count;
    }
    input.activity = turned != 0 || press.count > 0 || release.count > 0 || others > 0;

    // The driver counts presses and releases and keeps the cell of the last of each;
    // whether the button is down now tells which came last.
    const bool held = pc::HasButton(release.buttons, pc::MouseButton::Left);
    // With press and release both counted and the button up, the click lies within this poll.
    // Otherwise a release ends the press remembered from an earlier poll, even if the button is
    // down again.
    std::optional<pc::MouseCell> clickFrom;
    if (press.count > 0 && release.count > 0 && !held) {
        clickFrom = press.cell;
    } else if (release.count > 0) {
        clickFrom = pressedAt_;
    }
    // Comes after clickFrom is chosen, since a new press overwrites the remembered one.
    if (held) {
        if (press.count > 0) pressedAt_ = press.cell;
    } else {
        pressedAt_.reset();
    }
    if (clickFrom) {
        const std::optional<console::KeyCode> from = KeyOfCell(page, *clickFrom);
        // A drag from one key's line to another's gives no key.
        if (from && from == KeyOfCell(page, release.cell)) input.key = from;
    }

    // A click goes first and leaves the notches waiting. With wheel_ at 3, this poll gives PgUp
    // and leaves 2.
    if (!input.key && wheel_ != 0) {
        input.key = wheel_ > 0 ? key_code::kPgUp : key_code::kPgDn;
        wheel_ -= Sign(wheel_);
        input.activity = true;
    }
    return input;
}

}  // namespace fkmenu::app
