// The mouse as a DOS mouse driver offers it (interrupt 33h): presence, the pointer's
// text cell, the buttons held, how often each button went down and up since it was
// last asked and where, and the wheel's turns. The host feeds it through Interrupt,
// as the mouse's own interrupt feeds a driver.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace fkmenu::pc {

// The button bits of the driver's status word.
enum class MouseButton : uint8_t {
    Left = 0x01,
    Right = 0x02,
    Middle = 0x04,
};

constexpr bool HasButton(uint8_t buttons, MouseButton button) {
    return (buttons & static_cast<uint8_t>(button)) != 0;
}

// A text cell, 0-based as the BIOS counts rows and columns.
struct MouseCell {
    int row = 0;
    int column = 0;
    bool operator==(const MouseCell&) const = default;
};

class Mouse {
public:
    // What the mouse's interrupt tells: where the pointer is, the buttons held
    // (MouseButton bits), and the wheel's notches since the last report (positive
    // towards the user, that is down; negative away).
    struct Report {
        MouseCell cell;
        uint8_t buttons = 0;
        int wheel = 0;
        bool operator==(const Report&) const = default;
    };
    // AX=0000h: whether a mouse is there and its buttons.
    struct ResetResult {
        bool installed = false;
        int buttons = 0;
        bool operator==(const ResetResult&) const = default;
    };
    // AX=0003h: buttons held and the pointer's cell; with the wheel's notches since
    // the last call (in BH), which the call clears.
    struct Status {
        uint8_t buttons = 0;
        MouseCell cell;
        int wheel = 0;
        bool operator==(const Status&) const = default;
    };
    // AX=0005h and AX=0006h: buttons held, how often the button went down (or up)
    // since the last such call, which clears the count, and the cell where it last did.
    struct ButtonEvents {
        uint8_t buttons = 0;
        int count = 0;
        MouseCell cell;
        bool operator==(const ButtonEvents&) const = default;
    };

    Mouse(bool installed, int rows, int columns);

    // --- The driver's services ---
    ResetResult Reset();
    Status GetStatus();
    ButtonEvents GetPressData(MouseButton button);
    ButtonEvents GetReleaseData(MouseButton button);

    // --- Host side ---
    // The mouse's interrupt; the cell is kept on the screen. Ignored without a mouse.
    void Interrupt(const Report& report);

private:
    struct ButtonCounts {
        int presses = 0;
        int releases = 0;
        MouseCell lastPress;
        MouseCell lastRelease;
    };
    static std::size_t IndexOf(MouseButton button);
    MouseCell Centre() const;

    bool installed_;
    int rows_;
    int columns_;
    MouseCell cell_;
    uint8_t buttons_ = 0;
    int wheel_ = 0;
    std::array<ButtonCounts, 3> counts_{};
};

}  // namespace fkmenu::pc
