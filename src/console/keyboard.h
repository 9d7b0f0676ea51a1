// Keyboard and timer services: reading a key as a KeyCode, testing for a waiting
// key, the held shift keys, emptying and filling the type-ahead buffer, and
// waiting a number of timer ticks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/colours.h"
#include "pc/keys.h"
#include "pc/machine.h"

namespace fkmenu::console {

// A signed key value: the character byte AND 5Fh, or minus the scan code when
// that is 0 (extended keys, Space, 80h and A0h). Pasted text is no key: 0, as a
// word of two zero bytes.
using KeyCode = int16_t;

constexpr KeyCode FoldKey(pc::KeyWord key) {
    if (pc::keys::IsPasted(key)) return 0;
    const auto folded = static_cast<uint8_t>(key.character & 0x5F);
    if (folded == 0) return static_cast<KeyCode>(-key.scan);
    return folded;
}

// The fold takes the digits to 16..25; the menu reads them as the digits again.
constexpr KeyCode UnfoldDigit(KeyCode code) {
    return code >= 16 && code <= 25 ? static_cast<KeyCode>(code + 32) : code;
}

// Where the key loop asks for a key: a prompt that shows nothing, its cursor a
// full block in blue on blue on the panel's top row.
struct KeyPromptPlace {
    char cursor = 0;
    int attribute = 0;
    int row = 0;
    int column = 0;
};
inline constexpr KeyPromptPlace kMenuKeyPrompt{static_cast<char>(219), colour::kBlueOnBlue, 2, 19};

// The KeyCodes of the keys that the menu and its dialogs give a meaning.
namespace key_code {
inline constexpr KeyCode kTab = FoldKey(pc::keys::kTab);
inline constexpr KeyCode kEnter = FoldKey(pc::keys::kEnter);
inline constexpr KeyCode kEscape = FoldKey(pc::keys::kEscape);
inline constexpr KeyCode kSpace = FoldKey(pc::keys::kSpace);
inline constexpr KeyCode kHome = FoldKey(pc::keys::kHome);
inline constexpr KeyCode kEnd = FoldKey(pc::keys::kEnd);
inline constexpr KeyCode kUp = FoldKey(pc::keys::kUp);
inline constexpr KeyCode kDown = FoldKey(pc::keys::kDown);
inline constexpr KeyCode kLeft = FoldKey(pc::keys::kLeft);
inline constexpr KeyCode kRight = FoldKey(pc::keys::kRight);
inline constexpr KeyCode kPgUp = FoldKey(pc::keys::kPgUp);
inline constexpr KeyCode kPgDn = FoldKey(pc::keys::kPgDn);
inline constexpr KeyCode kCtrlInsert = FoldKey(pc::keys::kCtrlInsert);
inline constexpr KeyCode kCtrlDelete = FoldKey(pc::keys::kCtrlDelete);
inline constexpr KeyCode kAltEnd = FoldKey(pc::keys::kAltEnd);
// F1..F12 alone or with one modifier.
constexpr KeyCode FunctionKey(int n, pc::keys::Modifier modifier = pc::keys::Modifier::None) {
    return FoldKey(pc::keys::FunctionKey(n, modifier));
}
static_assert(kTab == 9 && kEscape == 27 && kSpace == -57 && kCtrlDelete == -147);
}  // namespace key_code

struct ShiftState {
    int insert = 0;
    int capsLock = 0;
    int numLock = 0;
    int scrollLock = 0;
    int alt = 0;
    int ctrl = 0;
    int leftShift = 0;
    int rightShift = 0;
};

class Keyboard {
public:
    explicit Keyboard(pc::Machine& machine);

    // Shows `prompt` at (row, column), the first character of `cursorText` after it,
    // waits for one key and returns its KeyCode; "Y" or "N" replace that character.
    // The key word as read goes to `read` where one is given: the fold makes some
    // keys alike ("-" and Enter) that a caller may want to tell apart.
    KeyCode GetKeyPrompt(std::string& cursorText, std::string_view prompt, int promptAttribute,
                         int cursorAttribute, int row, int column, pc::KeyWord* read = nullptr);
    // 0 when no key waits; else the character byte, or minus the scan code.
    int16_t KeyAvailable();
    ShiftState ReadShiftFlags();
    void FlushKeyboard();
    void StuffKeyboard(std::string_view keystrokes);
    void WaitTicks(int ticks);

private:
    pc::Machine& machine_;
};

}  // namespace fkmenu::console
