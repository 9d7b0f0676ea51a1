/*
 * Translates a key name such as "Ctrl-Left" into the bytes an xterm sends for it. Modifier
 * prefixes are stripped into a bit mask first, then the rest of the name is looked up table by
 * table, and a single character that no table names stands for itself. Each family of keys carries
 * the modifiers in its own way.
 */
#include "support/key_bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>

namespace fkmenu::testing {

namespace {

// xterm's modifier parameter: 1 + Shift 1, Alt 2, Ctrl 4.
constexpr int kShiftBit = 1;
constexpr int kAltBit = 2;
constexpr int kCtrlBit = 4;

// Keys sent as CSI, their final byte after an optional "1;m".
constexpr std::array<std::pair<std::string_view, char>, 6> kCursorKeys{
    {{"Up", 'A'}, {"Down", 'B'}, {"Right", 'C'}, {"Left", 'D'}, {"End", 'F'}, {"Home", 'H'}}};
// Keys sent as CSI n ~, with ";m" after n.
constexpr std::array<std::pair<std::string_view, int>, 12> kTildeKeys{{{"Insert", 2},
                                                                       {"Delete", 3},
                                                                       {"PgUp", 5},
                                                                       {"PgDn", 6},
                                                                       {"F5", 15},
                                                                       {"F6", 17},
                                                                       {"F7", 18},
                                                                       {"F8", 19},
                                                                       {"F9", 20},
                                                                       {"F10", 21},
                                                                       {"F11", 23},
                                                                       {"F12", 24}}};
// F1 to F4: SS3 P..S alone, CSI 1;m P..S with modifiers.
constexpr std::array<std::pair<std::string_view, char>, 4> kFirstFunctionKeys{
    {{"F1", 'P'}, {"F2", 'Q'}, {"F3", 'R'}, {"F4", 'S'}}};
// Keys that send one control byte.
constexpr std::array<std::pair<std::string_view, char>, 5> kControlKeys{
    {{"Escape", '\x1b'}, {"Enter", '\r'}, {"Tab", '\t'}, {"Space", ' '}, {"Backspace", '\x7f'}}};

}  // namespace

// Ctrl-Left has mask 4, so the parameter is ";5" and the result is ESC [1;5D; Alt-F5 gives ESC
// [15;3~.
std::string XtermKeyBytes(std::string_view name) {
    int modifiers = 0;
    // Passes repeat until one removes nothing, so prefixes may come in any order.
    for (bool found = true; found && name.size() > 1;) {
        found = false;
        for (const auto& [prefix, bit] : {std::pair<std::string_view, int>{"Shift-", kShiftBit},
                                          {"Alt-", kAltBit},
                                          {"Ctrl-", kCtrlBit}}) {
            // The name must be longer than the prefix, so a key is always left over: "Ctrl--" is
            // Ctrl with the minus key.
            if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix) {
                modifiers |= bit;
                name.remove_prefix(prefix.size());
                found = true;
            }
        }
    }
    const std::string parameter = modifiers == 0 ? "" : ";" + std::to_string(1 + modifiers);
    for (const auto& [key, final] : kCursorKeys) {
        // The 1 only holds the first place so that the modifier can be the second parameter;
        // without modifiers both are left out and Up is ESC [A.
        if (name == key)
            return "\x1b[" + std::string(modifiers == 0 ? "" : "1") + parameter + final;
    }
    for (const auto& [key, number] : kTildeKeys) {
        if (name == key) return "\x1b[" + std::to_string(number) + parameter + "~";
    }
    for (const auto& [key, final] : kFirstFunctionKeys) {
        if (name == key) {
            return modifiers == 0 ? std::string("\x1bO") + final : "\x1b[1" + parameter + final;
        }
    }
    // Must come before the control keys, where Tab would match and lose its Shift.
    if (name == "Tab" && modifiers == kShiftBit) return "\x1b[Z";
    std::string bytes;
    // Shift and Ctrl have no effect on these keys, so Ctrl-Enter is a plain carriage return; Alt
    // is added at the end.
    for (const auto& [key, byte] : kControlKeys) {
        if (name == key) bytes = std::string(1, byte);
    }
    if (bytes.empty() && name.size() == 1) {
        bytes = std::string(name);
        // Ctrl keeps the low five bits, so c and C both give 03h. Shift is ignored here, so a
        // capital letter is named by the capital itself.
        if ((modifiers & kCtrlBit) != 0) bytes[0] = static_cast<char>(bytes[0] & 0x1F);
    }
    // The failure is recorded without stopping the test, and the caller gets an empty string.
    // Ctrl-@ does not end here: its zero byte is still a string of length one.
    if (bytes.empty()) {
        ADD_FAILURE() << "no key is named \"" << name << "\"";
        return {};
    }
    // Alt is sent as an ESC in front of the key's byte, so Alt-x is ESC x.
    return (modifiers & kAltBit) != 0 ? "\x1b" + bytes : bytes;
}

}  // namespace fkmenu::testing
