#include "console/keyboard.h"

#include <optional>

#include "pc/bios_data_area.h"

namespace fkmenu::console {

namespace {

namespace bda = pc::bda;
using pc::KeyWord;

constexpr KeyCode kYes = 'Y';
constexpr KeyCode kNo = 'N';
constexpr uint8_t kMonochromeMode = 7;
// The buffer holds 16 words, one of which always stays free so that a full
// buffer does not look empty.
constexpr int kBufferWords = (bda::kKeyboardBufferEnd - bda::kKeyboardBuffer) / 2;
constexpr int kMostKeystrokes = kBufferWords - 1;

int Bit(unsigned value, unsigned bit) {
    return (value >> bit) & 1U;
}

}  // namespace

Keyboard::Keyboard(pc::Machine& machine) : machine_(machine) {}

KeyCode Keyboard::GetKeyPrompt(std::string& cursorText, std::string_view prompt,
                               int promptAttribute, int cursorAttribute, int row, int column,
                               KeyWord* read) {
    const pc::Machine::VideoModeInfo video = machine_.GetVideoMode();
    const uint8_t page = video.activePage;
    const pc::Machine::CursorState saved = machine_.GetCursor(page);
    const auto promptColour = static_cast<uint8_t>(promptAttribute & 0xFF);
    const auto cursorColour = static_cast<uint8_t>(cursorAttribute & 0xFF);
    const auto biosRow = static_cast<uint8_t>(row - 1);
    auto biosColumn = static_cast<uint8_t>(column - 1);

    for (const char c : prompt) {
        machine_.SetCursorPosition(page, biosRow, biosColumn);
        machine_.WriteCharacterAttribute(page, static_cast<uint8_t>(c), promptColour, 1);
        ++biosColumn;
    }

    if (video.mode == kMonochromeMode) {
        machine_.SetCursorShape(12, 13);
    } else {
        machine_.SetCursorShape(6, 7);
    }
    // A caller always gives a cursor character; without one a blank stands in.
    if (cursorText.empty()) cursorText.push_back(' ');
    machine_.SetCursorPosition(page, biosRow, biosColumn);
    machine_.WriteCharacterAttribute(page, static_cast<uint8_t>(cursorText[0]), cursorColour, 1);

    const KeyWord key = machine_.ReadKey();
    if (read != nullptr) *read = key;
    KeyCode code = FoldKey(key);
    if (code == kYes || code == kNo) cursorText[0] = static_cast<char>(code);

    machine_.WriteCharacterAttribute(page, static_cast<uint8_t>(cursorText[0]), promptColour, 1);
    machine_.SetCursorShape(saved.startLine, saved.endLine);
    return code;
}

int16_t Keyboard::KeyAvailable() {
    const std::optional<KeyWord> key = machine_.PeekKey();
    if (!key) return 0;
    if (key->character != 0) return key->character;
    if (key->scan != 0) return static_cast<int16_t>(-key->scan);
    // A word of two zero bytes (left by Ctrl-Break) is no key, and it would hide
    // every key behind it from a caller that polls here until a key shows. It is
    // taken out of the buffer now; this poll reports no key and the next one sees
    // what follows.
    machine_.ReadKey();
    return 0;
}

ShiftState Keyboard::ReadShiftFlags() {
    // Both flag bytes in one read, so that they belong to the same moment.
    const uint16_t flags = machine_.ReadWord(bda::kSegment, bda::kShiftFlags);
    const unsigned low = flags & 0xFFU;
    const unsigned high = flags >> 8;
    return {Bit(high, 7), Bit(high, 6), Bit(high, 5), Bit(high, 4),
            Bit(low, 3),  Bit(low, 2),  Bit(low, 1),  Bit(low, 0)};
}

void Keyboard::FlushKeyboard() {
    machine_.FlushKeyboard();
}

void Keyboard::StuffKeyboard(std::string_view keystrokes) {
    if (keystrokes.empty()) return;
    machine_.DisableInterrupts();
    machine_.WriteWord(bda::kSegment, bda::kKeyboardHead, bda::kKeyboardBuffer);
    uint16_t tail = bda::kKeyboardBuffer;
    int words = 0;
    for (size_t i = 0; i < keystrokes.size() && words < kMostKeystrokes; ++words) {
        KeyWord key{static_cast<uint8_t>(keystrokes[i]), 0};
        ++i;
        // NUL and the byte after it are one extended key; a NUL at the very end
        // has no scan byte and goes in as a word of its own.
        if (key.character == 0 && i < keystrokes.size()) {
            key.scan = static_cast<uint8_t>(keystrokes[i]);
            ++i;
        }
        machine_.WriteWord(bda::kSegment, tail, key.Word());
        tail = static_cast<uint16_t>(tail + 2);
    }
    // Keystrokes beyond the fifteenth are dropped: the buffer cannot hold them.
    machine_.WriteWord(bda::kSegment, bda::kKeyboardTail, tail);
    machine_.EnableInterrupts();
}

void Keyboard::WaitTicks(int ticks) {
    for (int i = 0; i < ticks; ++i) {
        const uint8_t start = machine_.ReadByte(bda::kSegment, bda::kTimerTicks);
        // Giving up the time slice lets a waiting program cost nothing; the
        // machine shows the screen there. No key is read until the ticks have passed.
        while (machine_.ReadByte(bda::kSegment, bda::kTimerTicks) == start) {
            machine_.ReleaseTimeSliceInPause();
        }
    }
}

}  // namespace fkmenu::console
