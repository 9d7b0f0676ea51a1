// Turns the keys and reports the terminal named (KeySequence) into BIOS key words for a
// US keyboard, and keeps the set of modifier keys held as press and release events tell.
#pragma once

#include <cstdint>
#include <vector>

#include "host/terminal/key_sequence.h"
#include "pc/types.h"

namespace fkmenu::host::terminal {

struct InputEvent {
    enum class Kind {
        Key,
        HeldModifiers,
        FocusLost,
        FocusGained,
        PrimaryAttributes,
        KittyFlags,
        CursorStyle,
        Mouse,
    };
    Kind kind = Kind::Key;
    pc::KeyWord key;         // Kind::Key: the BIOS key word
    uint8_t shiftFlags = 0;  // Kind::Key: the pc::bda::ShiftFlag bits that came with the key;
                             // Kind::HeldModifiers: the set now held (press/release
                             // events; after FocusLost, none)
    uint8_t extendedShiftFlags = 0;  // Kind::HeldModifiers: pc::bda::ExtendedShiftFlag bits held
    int kittyFlags = 0;              // Kind::KittyFlags: the terminal's answer to CSI ? u
    int cursorStyle = 0;             // Kind::CursorStyle: the cursor style (CSI n SP q) reported
    // Kind::Mouse: the terminal's cell (0-based), the pc::MouseButton bits held after the
    // report, and the wheel's notch (1 down, -1 up, else 0).
    int mouseRow = 0;
    int mouseColumn = 0;
    uint8_t mouseButtons = 0;
    int wheel = 0;
    bool operator==(const InputEvent&) const = default;
};

class KeyMapper {
public:
    // Appends what `sequence` gives to `events`: a key word, a change of the held
    // modifiers, a report, or nothing.
    void Map(const KeySequence& sequence, std::vector<InputEvent>& events);

    // The modifier keys held as the press and release events told (bda::ShiftFlag bits).
    uint8_t HeldShiftFlags() const;

private:
    void SetHeld(uint32_t held, std::vector<InputEvent>& events);
    void MapReport(const KeySequence& sequence, std::vector<InputEvent>& events);
    void MapModifierKey(const KeySequence& sequence, std::vector<InputEvent>& events);
    void MapKey(const KeySequence& sequence, std::vector<InputEvent>& events);
    void MapMouse(const KeySequence& sequence, std::vector<InputEvent>& events);

    bool eventTypesSeen_ = false;  // the terminal has reported a key release
    uint32_t held_ = 0;            // one bit per modifier or lock key held
    uint8_t mouseButtons_ = 0;     // pc::MouseButton bits held as the reports told
};

}  // namespace fkmenu::host::terminal
