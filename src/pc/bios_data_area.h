// The BIOS data area at segment 0040h: the named offsets the program uses.
#pragma once

#include <cstdint>

namespace fkmenu::pc::bda {

inline constexpr uint16_t kSegment = 0x0040;

inline constexpr uint16_t kEquipment = 0x10;           // word
inline constexpr uint16_t kShiftFlags = 0x17;          // byte
inline constexpr uint16_t kExtendedShiftFlags = 0x18;  // byte
inline constexpr uint16_t kKeyboardHead = 0x1A;        // word: offset of the next key word
inline constexpr uint16_t kKeyboardTail = 0x1C;        // word: offset of the next free word
inline constexpr uint16_t kKeyboardBuffer = 0x1E;      // 16 words, 1Eh..3Dh
inline constexpr uint16_t kKeyboardBufferEnd = 0x3E;
inline constexpr uint16_t kVideoMode = 0x49;        // byte
inline constexpr uint16_t kColumns = 0x4A;          // word
inline constexpr uint16_t kPageLength = 0x4C;       // word, bytes per display page
inline constexpr uint16_t kCursorPositions = 0x50;  // 8 words, column low, row high
inline constexpr uint16_t kCursorShape = 0x60;      // word: end line low, start line high
inline constexpr uint16_t kActivePage = 0x62;       // byte
inline constexpr uint16_t kCrtBase = 0x63;          // word: B4h monochrome, D4h colour
inline constexpr uint16_t kModeControl = 0x65;      // byte: last value written to 3x8h
inline constexpr uint16_t kTimerTicks = 0x6C;       // dword: ticks since local midnight
inline constexpr uint16_t kTimerOverflow = 0x70;    // byte
inline constexpr uint16_t kSize = 0x100;

enum class ShiftFlag : uint8_t {
    RightShift = 0x01,
    LeftShift = 0x02,
    Ctrl = 0x04,
    Alt = 0x08,
};

enum class ExtendedShiftFlag : uint8_t {
    ScrollLockHeld = 0x10,
    NumLockHeld = 0x20,
    CapsLockHeld = 0x40,
    InsertHeld = 0x80,
};

constexpr uint8_t operator|(ShiftFlag a, ShiftFlag b) {
    return static_cast<uint8_t>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr uint8_t operator|(uint8_t a, ShiftFlag b) {
    return static_cast<uint8_t>(a | static_cast<uint8_t>(b));
}
constexpr bool HasFlag(uint8_t flags, ShiftFlag flag) {
    return (flags & static_cast<uint8_t>(flag)) != 0;
}
constexpr bool HasFlag(uint8_t flags, ExtendedShiftFlag flag) {
    return (flags & static_cast<uint8_t>(flag)) != 0;
}

// The timer runs at 1193180 / 65536 ticks per second.
inline constexpr double kTicksPerSecond = 1193180.0 / 65536.0;

}  // namespace fkmenu::pc::bda
