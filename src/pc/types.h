// Small value types shared by the emulated PC and everything that talks to it.
#pragma once

#include <cstdint>

namespace fkmenu::pc {

// One key as the BIOS keeps it: character byte and scan code.
struct KeyWord {
    uint8_t character = 0;
    uint8_t scan = 0;

    constexpr uint16_t Word() const { return static_cast<uint16_t>(character | (scan << 8)); }
    static constexpr KeyWord FromWord(uint16_t word) {
        return {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
    }
    bool operator==(const KeyWord&) const = default;
};

// One text-screen cell: a code page 437 character and its attribute.
struct Cell {
    uint8_t character = 0x20;
    uint8_t attribute = 0x07;
    bool operator==(const Cell&) const = default;
};

// Local date and time as the host clock tells it.
struct LocalDateTime {
    int year = 1991;
    int month = 5;
    int day = 5;
    int weekday = 0;  // 0 Sunday .. 6 Saturday
    int hour = 0;
    int minute = 0;
    int second = 0;
    int nanosecond = 0;
    bool operator==(const LocalDateTime&) const = default;
};

}  // namespace fkmenu::pc
