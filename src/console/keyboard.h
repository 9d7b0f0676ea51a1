// Keyboard and timer services: reading a key as a KeyCode, testing for a waiting
// key, the held shift keys, emptying and filling the type-ahead buffer, and
// waiting a number of timer ticks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/machine.h"

namespace fkmenu::console {

// A signed key value: the character byte AND 5Fh, or minus the scan code when
// that is 0 (extended keys, Space, 80h and A0h).
using KeyCode = int16_t;

KeyCode FoldKey(pc::KeyWord key);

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
    KeyCode GetKeyPrompt(std::string& cursorText, std::string_view prompt, int promptAttribute,
                         int cursorAttribute, int row, int column);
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
