// The key decoder's tests' events by name, and a decoder run over whole byte strings.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/terminal/key_decoder.h"
#include "pc/bios_data_area.h"
#include "pc/keys.h"
#include "pc/mouse.h"

namespace fkmenu::host::terminal {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in InputEvent's own
// namespace and not move into decoder_events. A failed EXPECT_EQ on a vector of events then shows
// them as text instead of raw bytes.
inline void PrintTo(const InputEvent& event, std::ostream* out) {
    // Indexed by the kind's numeric value, so the names must keep the order of InputEvent::Kind; a
    // kind added there needs its name here, or the lookup reads past the array.
    static constexpr const char* kKinds[] = {
        "Key",        "HeldModifiers", "FocusLost", "FocusGained", "PrimaryAttributes",
        "KittyFlags", "CursorStyle",   "Mouse"};
    char text[192];
    std::snprintf(text, sizeof text,
                  "%s{word %04Xh, flags %02Xh, extended %02Xh, kitty %d, cursor %d, mouse %d,%d "
                  "buttons %d wheel %d}",
                  kKinds[static_cast<int>(event.kind)], event.key.Word(), event.shiftFlags,
                  event.extendedShiftFlags, event.kittyFlags, event.cursorStyle, event.mouseRow,
                  event.mouseColumn, event.mouseButtons, event.wheel);
    *out << text;
}

namespace decoder_events {

using pc::bda::ShiftFlag;
using pc::keys::Character;
using pc::keys::FunctionKey;
using pc::keys::Modifier;
using pc::keys::Navigation;
using pc::keys::NavigationKey;
using Kind = InputEvent::Kind;

constexpr uint8_t kShift = static_cast<uint8_t>(ShiftFlag::LeftShift);
constexpr uint8_t kCtrl = static_cast<uint8_t>(ShiftFlag::Ctrl);
constexpr uint8_t kAlt = static_cast<uint8_t>(ShiftFlag::Alt);

// Leaves the kind at InputEvent's default, which has to be Key for the key cases to match.
inline InputEvent Key(pc::KeyWord word, uint8_t flags = 0) {
    InputEvent event;
    event.key = word;
    event.shiftFlags = flags;
    return event;
}

// A character of a bracketed paste, as a paste gives it: its byte, a key's scan code none.
inline InputEvent Pasted(uint8_t character) {
    return Key(pc::keys::Pasted(character));
}

inline InputEvent Word(uint16_t word, uint8_t flags = 0) {
    return Key(pc::KeyWord::FromWord(word), flags);
}

// The flags are the whole state after a change, not the key that changed: letting go of the last
// held modifier is Held(0).
inline InputEvent Held(uint8_t flags, uint8_t extended = 0) {
    InputEvent event;
    event.kind = Kind::HeldModifiers;
    event.shiftFlags = flags;
    event.extendedShiftFlags = extended;
    return event;
}

inline InputEvent Report(Kind kind, int kittyFlags = 0) {
    InputEvent event;
    event.kind = kind;
    event.kittyFlags = kittyFlags;
    return event;
}

inline InputEvent CursorStyle(int style) {
    InputEvent event;
    event.kind = Kind::CursorStyle;
    event.cursorStyle = style;
    return event;
}

// A mouse report at the terminal's 0-based cell.
inline InputEvent Mouse(int row, int column, uint8_t buttons, int wheel = 0) {
    InputEvent event;
    event.kind = Kind::Mouse;
    event.mouseRow = row;
    event.mouseColumn = column;
    event.mouseButtons = buttons;
    event.wheel = wheel;
    return event;
}

// The modifier picks the key word, while the flags tell what is held, and the two can differ:
// Ctrl-Shift-F2 is F(2, Modifier::Ctrl, kCtrl | kShift).
inline InputEvent F(int n, Modifier modifier = Modifier::None, uint8_t flags = 0) {
    return Key(FunctionKey(n, modifier), flags);
}

inline InputEvent Nav(NavigationKey key, Modifier modifier = Modifier::None, uint8_t flags = 0) {
    return Key(Navigation(key, modifier), flags);
}

// Everything the bytes give once the Escape timeout has long passed.
inline std::vector<InputEvent> DecodeAll(std::string_view bytes,
                                         KeyDecoder decoder = KeyDecoder()) {
    // The decoder is a copy, so a caller's prepared one keeps its state. The tick at 1000 ms is
    // past the Escape timeout but short of a paste's 2 s.
    decoder.Feed(bytes, std::chrono::milliseconds(0));
    decoder.Tick(std::chrono::milliseconds(1000));
    return decoder.TakeEvents();
}

struct Case {
    const char* what;
    std::string bytes;
    std::vector<InputEvent> expected;
};

inline void RunCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new default decoder runs for each case, so held buttons and modifiers never carry
        // over; a case that needs them must press them in its own bytes.
        EXPECT_EQ(DecodeAll(c.bytes), c.expected);
    }
}

}  // namespace decoder_events
}  // namespace fkmenu::host::terminal
