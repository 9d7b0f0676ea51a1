/*
 * Keeps the state a driver would hold between calls. Interrupt turns each report into a pointer
 * cell, button edges and wheel notches; the driver's services read that state back. GetStatus
 * clears the wheel and the press and release queries clear their own count, so a second call
 * reports only what came since.
 */
#include "pc/mouse.h"

#include <algorithm>
#include <limits>

namespace fkmenu::pc {

namespace {

// The driver's counters are registers: a count of 16 bits, the wheel's a signed byte.
constexpr int kMaxCount = std::numeric_limits<uint16_t>::max();
constexpr int kMinWheel = -128;
constexpr int kMaxWheel = 127;

constexpr uint8_t kAllButtons = 0x07;
constexpr std::array<MouseButton, 3> kButtons = {MouseButton::Left, MouseButton::Right,
                                                 MouseButton::Middle};

}  // namespace

// Centre() reads rows_ and columns_, so both must stay declared before cell_ in the class.
Mouse::Mouse(bool installed, int rows, int columns)
    : installed_(installed), rows_(rows), columns_(columns), cell_(Centre()) {}

MouseCell Mouse::Centre() const {
    return {rows_ / 2, columns_ / 2};
}

std::size_t Mouse::IndexOf(MouseButton button) {
    switch (button) {
        case MouseButton::Left:
            return 0;
        case MouseButton::Right:
            return 1;
        case MouseButton::Middle:
            return 2;
    }
    return 0;
}

Mouse::ResetResult Mouse::Reset() {
    if (!installed_) return {};
    // A 25 by 80 screen puts the pointer at row 12, column 40. buttons_ is left alone, so a button
    // held across a reset isn't counted as a new press.
    cell_ = Centre();
    wheel_ = 0;
    counts_ = {};
    return {true, static_cast<int>(kButtons.size())};
}

Mouse::Status Mouse::GetStatus() {
    const Status status{buttons_, cell_, wheel_};
    wheel_ = 0;
    return status;
}

Mouse::ButtonEvents Mouse::GetPressData(MouseButton button) {
    ButtonCounts& counts = counts_[IndexOf(button)];
    const ButtonEvents events{buttons_, counts.presses, counts.lastPress};
    // Only the count is cleared; lastPress stays and is reported again if no press follows.
    counts.presses = 0;
    return events;
}

Mouse::ButtonEvents Mouse::GetReleaseData(MouseButton button) {
    ButtonCounts& counts = counts_[IndexOf(button)];
    const ButtonEvents events{buttons_, counts.releases, counts.lastRelease};
    counts.releases = 0;
    return events;
}

void Mouse::Interrupt(const Report& report) {
    if (!installed_) return;
    // The cell is settled before the buttons are compared, so a press is recorded at this report's
    // position. std::clamp needs at least one row and one column.
    cell_ = {std::clamp(report.cell.row, 0, rows_ - 1),
             std::clamp(report.cell.column, 0, columns_ - 1)};
    for (const MouseButton button : kButtons) {
        const bool was = HasButton(buttons_, button);
        const bool now = HasButton(report.buttons, button);
        ButtonCounts& counts = counts_[IndexOf(button)];
        if (!was && now) {
            // The count stops at 65535 instead of wrapping to 0.
            counts.presses = std::min(counts.presses + 1, kMaxCount);
            counts.lastPress = cell_;
        } else if (was && !now) {
            counts.releases = std::min(counts.releases + 1, kMaxCount);
            counts.lastRelease = cell_;
        }
    }
    // Stored after the loop, which needs the previous buttons to find the edges.
    buttons_ = static_cast<uint8_t>(report.buttons & kAllButtons);
    wheel_ = std::clamp(wheel_ + report.wheel, kMinWheel, kMaxWheel);
}

}  // namespace fkmenu::pc
