// Key words as the BIOS makes them for a US keyboard: named keys and the scan
// codes of the printable characters.
#pragma once

#include <array>
#include <cstdint>

#include "pc/types.h"

namespace fkmenu::pc::keys {

inline constexpr KeyWord kEscape{0x1B, 0x01};
inline constexpr KeyWord kBackspace{0x08, 0x0E};
inline constexpr KeyWord kTab{0x09, 0x0F};
inline constexpr KeyWord kEnter{0x0D, 0x1C};
inline constexpr KeyWord kSpace{0x20, 0x39};
inline constexpr KeyWord kHome{0, 0x47};
inline constexpr KeyWord kUp{0, 0x48};
inline constexpr KeyWord kPgUp{0, 0x49};
inline constexpr KeyWord kLeft{0, 0x4B};
inline constexpr KeyWord kRight{0, 0x4D};
inline constexpr KeyWord kEnd{0, 0x4F};
inline constexpr KeyWord kDown{0, 0x50};
inline constexpr KeyWord kPgDn{0, 0x51};
inline constexpr KeyWord kInsert{0, 0x52};
inline constexpr KeyWord kDelete{0, 0x53};
inline constexpr KeyWord kCtrlInsert{0, 0x92};
inline constexpr KeyWord kCtrlDelete{0, 0x93};
inline constexpr KeyWord kAltEnd{0, 0x9F};
inline constexpr KeyWord kAltC{0, 0x2E};
inline constexpr KeyWord kAltR{0, 0x13};

enum class Modifier { None, Shift, Ctrl, Alt };

// F1..F12 alone or with one modifier.
constexpr KeyWord FunctionKey(int n, Modifier modifier = Modifier::None) {
    // clang-format off
    //                                      none  shift  ctrl   alt
    constexpr uint8_t kFirst[4]        = { 0x3B, 0x54, 0x5E, 0x68 };  // F1
    constexpr uint8_t kEleventh[4]     = { 0x85, 0x87, 0x89, 0x8B };  // F11
    // clang-format on
    const int m = static_cast<int>(modifier);
    const int scan = n <= 10 ? kFirst[m] + n - 1 : kEleventh[m] + n - 11;
    return {0, static_cast<uint8_t>(scan)};
}

// Scan code of each printable ASCII character (shifted ones share their key's code).
inline constexpr std::array<uint8_t, 128> kScanOfAscii = [] {
    std::array<uint8_t, 128> scan{};
    auto row = [&scan](const char* plain, const char* shifted, uint8_t first) {
        for (int i = 0; plain[i] != 0; ++i) {
            scan[static_cast<uint8_t>(plain[i])] = static_cast<uint8_t>(first + i);
            scan[static_cast<uint8_t>(shifted[i])] = static_cast<uint8_t>(first + i);
        }
    };
    row("1234567890-=", "!@#$%^&*()_+", 0x02);
    row("qwertyuiop[]", "QWERTYUIOP{}", 0x10);
    row("asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E);
    row("\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B);
    scan[' '] = 0x39;
    scan[0x1B] = 0x01;
    scan[0x08] = 0x0E;
    scan[0x09] = 0x0F;
    scan[0x0D] = 0x1C;
    return scan;
}();

// The key word of a typed character; characters above 127 carry scan code 0,
// as the BIOS gives for Alt-keypad entry.
constexpr KeyWord Character(uint8_t c) {
    return {c, c < 128 ? kScanOfAscii[c] : uint8_t{0}};
}

// Ctrl with a letter: the control character and the letter's scan code.
constexpr KeyWord CtrlLetter(char letter) {
    const uint8_t lower = static_cast<uint8_t>(letter | 0x20);
    return {static_cast<uint8_t>(lower & 0x1F), kScanOfAscii[lower]};
}

// Alt with a letter: character 0 and the letter's scan code.
constexpr KeyWord AltLetter(char letter) {
    return {0, kScanOfAscii[static_cast<uint8_t>(letter | 0x20)]};
}

// The cursor and editing keys in the order of their scan codes.
enum class NavigationKey { Home, Up, PgUp, Left, Right, End, Down, PgDn, Insert, Delete };

// A cursor or editing key alone or with one modifier; Shift leaves the word unchanged.
constexpr KeyWord Navigation(NavigationKey key, Modifier modifier = Modifier::None) {
    // clang-format off
    //                                    none  shift  ctrl   alt
    constexpr uint8_t kScan[10][4] = {{ 0x47, 0x47, 0x77, 0x97 },   // Home
                                      { 0x48, 0x48, 0x8D, 0x98 },   // Up
                                      { 0x49, 0x49, 0x84, 0x99 },   // PgUp
                                      { 0x4B, 0x4B, 0x73, 0x9B },   // Left
                                      { 0x4D, 0x4D, 0x74, 0x9D },   // Right
                                      { 0x4F, 0x4F, 0x75, 0x9F },   // End
                                      { 0x50, 0x50, 0x91, 0xA0 },   // Down
                                      { 0x51, 0x51, 0x76, 0xA1 },   // PgDn
                                      { 0x52, 0x52, 0x92, 0xA2 },   // Insert
                                      { 0x53, 0x53, 0x93, 0xA3 }};  // Delete
    // clang-format on
    return {0, kScan[static_cast<int>(key)][static_cast<int>(modifier)]};
}

// A pasted character: its byte with a scan code that no key of the keyboard has, so that
// what reads keys can tell pasted text from keystrokes while a field takes its character.
inline constexpr uint8_t kPastedScan = 0xFF;
constexpr KeyWord Pasted(uint8_t character) {
    return {character, kPastedScan};
}
constexpr bool IsPasted(KeyWord key) {
    return key.scan == kPastedScan;
}

inline constexpr KeyWord kShiftTab{0, 0x0F};
inline constexpr KeyWord kCtrlEnter{0x0A, 0x1C};
inline constexpr KeyWord kCtrlBackspace{0x7F, 0x0E};

}  // namespace fkmenu::pc::keys
