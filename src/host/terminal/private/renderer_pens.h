// What the renderer's sources share: pens as keys, each attribute's look on a kind
// of terminal, the SGR texts of colours, and bytes written through a plain pointer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/terminal/renderer.h"

namespace fkmenu::host::terminal {

inline constexpr uint8_t kBlinkBit = 0x80;

// A pen packed as a key: foreground + 1 and background + 1 in five bits each (0 the
// terminal's own colour), then one bit for each trait, in the order SGR lists them.
inline constexpr uint16_t kColourBits = 0x1F;
inline constexpr int kBackgroundShift = 5;
inline constexpr uint16_t kForegroundMask = kColourBits;
inline constexpr uint16_t kBackgroundMask = kColourBits << kBackgroundShift;
inline constexpr uint16_t kBold = 1 << 10;
inline constexpr uint16_t kUnderline = 1 << 11;
inline constexpr uint16_t kBlink = 1 << 12;
inline constexpr uint16_t kReverse = 1 << 13;
// In a look table only: the character shows as a blank.
inline constexpr uint16_t kUnseen = 1 << 15;
inline constexpr uint16_t kTraitBits = kBold | kUnderline | kBlink | kReverse;
inline constexpr uint16_t kPenBits = 0x3FFF;

struct Trait {
    uint16_t bit;
    char on;        // its SGR parameter
    char offDigit;  // its second digit when it is switched off ("22", "24", ...)
};
inline constexpr std::array<Trait, 4> kTraits = {{
    {kBold, '1', '2'},
    {kUnderline, '4', '4'},
    {kBlink, '5', '5'},
    {kReverse, '7', '7'},
}};

// How many traits a key has (by a table: the processor may lack a population count).
inline constexpr int TraitCount(int key) {
    constexpr std::array<uint8_t, 16> kCounts = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    static_assert(kTraitBits >> 10 == 15);
    return kCounts[static_cast<size_t>((key & kTraitBits) >> 10)];
}

// The pen of the terminal's defaults, as a reset leaves it.
inline constexpr uint16_t kResetPen = 0;

// Colours in adapter order (0 black, 1 blue, ...), -1 the terminal's own.
inline constexpr uint16_t ColourKey(int foreground, int background) {
    return static_cast<uint16_t>((foreground + 1) | (background + 1) << kBackgroundShift);
}
inline constexpr int ForegroundOf(uint16_t key) {
    return (key & kForegroundMask) - 1;
}
inline constexpr int BackgroundOf(uint16_t key) {
    return ((key & kBackgroundMask) >> kBackgroundShift) - 1;
}

// What an attribute shows as on a terminal of `colours` in a blink setting: its pen's
// key, with kUnseen where the character shows as a blank.
inline constexpr uint16_t LookOf(ColourMode colours, bool linuxConsole, uint8_t attribute,
                                 bool blink) {
    const bool bit7 = (attribute & kBlinkBit) != 0;
    if (colours == ColourMode::Monochrome) {
        const int foreground = attribute & 0x07;
        const int background = (attribute >> 4) & 0x07;
        if (foreground == 0 && background == 0) return kUnseen;  // 00h, 08h, 80h, 88h
        // Text in its own background colour is meant to be unseen (the access prompt
        // hides typed characters so); a monochrome display would show it.
        uint16_t look = foreground == background ? kUnseen : 0;
        if (blink && bit7) look |= kBlink;
        if (foreground == 0 && background == 7) return look | kReverse;
        if ((attribute & 0x08) != 0) look |= kBold;
        if (foreground == 1) look |= kUnderline;
        return look;
    }
    const int foreground = attribute & 0x0F;
    const int background = ((attribute >> 4) & 0x07) | (!blink && bit7 ? 8 : 0);
    // Text in its own background colour is meant to be unseen; the Linux console's
    // bold and blink stand-ins for bright colours would make it show.
    const uint16_t look = foreground == background ? kUnseen : 0;
    if (linuxConsole) {
        // Blinking and bright backgrounds alike through blink.
        return look | ColourKey(foreground & 7, background & 7) | (foreground >= 8 ? kBold : 0) |
               (bit7 ? kBlink : 0);
    }
    return look | ColourKey(foreground, background) | (blink && bit7 ? kBlink : 0);
}

// A colour's SGR parameter on a terminal of `mode`: -1, the terminal's own.
ColourText ColourTextOf(ColourMode mode, int colour, bool background);

// The output is written through a plain pointer into room made beforehand (see
// Renderer::Room): each piece is a store or a fixed-size copy, not a call.
inline char* Put(char* at, char c) {
    *at = c;
    return at + 1;
}
template <size_t N>
char* Put(char* at, const char (&text)[N]) {
    std::memcpy(at, text, N - 1);
    return at + N - 1;
}
inline char* Put(char* at, const ColourText& text) {
    std::memcpy(at, text.bytes.data(), text.bytes.size());
    return at + text.size;
}

}  // namespace fkmenu::host::terminal
