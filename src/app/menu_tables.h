// The menu's fixed data: how each page draws its lines, the boxes of the zoom
// animation, and what every key does in the key loop. The drawing and the key
// loop read these tables, and so do the tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "console/colours.h"
#include "console/keyboard.h"
#include "console/menu_keys.h"
#include "pc/keys.h"
#include "store/block_layout.h"

namespace fkmenu::app {

inline constexpr int kPageCount = store::layout::kPages;
inline constexpr int kDescriptionWidth = store::layout::kTextWidth;
inline constexpr int kStepCount = store::layout::kSteps;

// The label of key n is the last `labelWidth` characters of two blanks and the
// key's label (console::kMenuKeys); a key line is `lead`, the label, one blank
// and the description. The End, Home and Escape lines put their own text before
// the description.
struct PageStyle {
    int labelWidth = 0;
    std::string_view lead;
    std::string_view endLead;
    std::string_view homeLead;
    std::string_view escapeLead;
    uint8_t labelColour = 0;
    uint8_t descriptionColour = 0;
    int labelPaintRight = 0;  // the last column that takes the label colour
};

// clang-format off
inline constexpr std::array<PageStyle, kPageCount> kPageStyles{{
    // width lead   End           Home          Escape        label desc  paint
    { 4,    "   ", "    End ",   "   Home ",   " Escape ",   0xBC, 0xB9, 28 },  // Primary
    { 8,    " ",   "      End ", "     Home ", "   Escape ", 0xB9, 0xBC, 29 },  // Alternate
    { 8,    " ",   "      End ", "     Home ", "   Escape ", 0xB4, 0xB1, 29 },  // Control
    { 7,    " ",   "     End ",  "    Home ",  "  Escape ",  0xB1, 0xB4, 29 },  // Shift
}};
// clang-format on
static_assert(kPageStyles.size() == kPageCount);

constexpr const PageStyle& StyleOfPage(int page) {
    return kPageStyles[static_cast<size_t>(page - 1)];
}

// Screen rows of display lines 1..15: F1-F4, F5-F8, F9-F12, then End, Home and
// Escape, each group after one empty row.
constexpr int RowOfLine(int line) {
    return line + 3 + (line > 4 ? 1 : 0) + (line > 8 ? 1 : 0) + (line > 12 ? 1 : 0);
}
inline constexpr int kDisplayLines = 15;
inline constexpr int kLineColumn = 21;

// The panel, the table area inside it and the frame around them.
inline constexpr uint8_t kFrameBase = 0x40;     // black on red
inline constexpr uint8_t kFramePattern = 0xCF;  // white on light red
inline constexpr uint8_t kShadow = 0x47;        // light grey on red
inline constexpr uint8_t kPanel = console::colour::kYellowOnBlue;
inline constexpr uint8_t kTitleColour = console::colour::kLightGreenOnBlue;
inline constexpr uint8_t kTableColour = 0xBE;  // yellow on light cyan
inline constexpr uint8_t kPageTurnColour = console::colour::kGreenOnGreen;
inline constexpr int kClockRow = 23;
inline constexpr int kTitleRow = 2;

struct Box {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
};
inline constexpr Box kTableArea{3, 21, 22, 60};

struct ZoomStep {
    Box box;
    bool waitTick = false;
};

// clang-format off
inline constexpr std::array<ZoomStep, 10> kZoomSteps{{
    //  top left bottom right  tick
    { { 12, 39, 13, 42 }, true  },
    { { 11, 37, 14, 44 }, true  },
    { { 10, 35, 15, 46 }, false },
    { {  9, 33, 16, 48 }, true  },
    { {  8, 31, 17, 50 }, true  },
    { {  7, 29, 18, 52 }, false },
    { {  6, 27, 19, 54 }, true  },
    { {  5, 25, 20, 56 }, true  },
    { {  4, 23, 21, 58 }, false },
    { {  3, 21, 22, 60 }, true  },  // the table area
}};
// clang-format on
static_assert(kZoomSteps.size() == 10);

// --- The key table ---

enum class KeyAction : uint8_t {
    Programmable,   // selects KeyNumber keyNumber
    FirstPage,      // Space
    NextPage,       // PgUp
    PrevPage,       // PgDn
    Programming,    // Tab: programming mode, or its end in capture mode
    SecurityCodes,  // Alt-End: the code editor in capture mode
};

struct KeyBinding {
    console::KeyCode code = 0;
    KeyAction action = KeyAction::Programmable;
    int keyNumber = -1;
};

// The keys that turn pages or open programming mode; the programmable ones are
// console::kMenuKeys.
// clang-format off
inline constexpr std::array<KeyBinding, 5> kOtherKeys{{
    { console::key_code::kSpace,  KeyAction::FirstPage,     -1 },
    { console::key_code::kPgUp,   KeyAction::NextPage,      -1 },
    { console::key_code::kPgDn,   KeyAction::PrevPage,      -1 },
    { console::key_code::kTab,    KeyAction::Programming,   -1 },
    { console::key_code::kAltEnd, KeyAction::SecurityCodes, -1 },
}};
// clang-format on

inline constexpr int kProgrammableKeys = store::layout::kKeys;
static_assert(console::kMenuKeys.size() == kProgrammableKeys);

inline constexpr std::array<KeyBinding, kProgrammableKeys + kOtherKeys.size()> kKeyTable = [] {
    std::array<KeyBinding, kProgrammableKeys + kOtherKeys.size()> table{};
    size_t i = 0;
    for (const console::MenuKey& key : console::kMenuKeys) {
        table[i++] = {key.code, KeyAction::Programmable, key.number};
    }
    for (const KeyBinding& key : kOtherKeys) table[i++] = key;
    return table;
}();
static_assert(kKeyTable.size() == 60);

// Enter and every key not in the table mean nothing.
constexpr std::optional<KeyBinding> FindKey(console::KeyCode code) {
    for (const KeyBinding& key : kKeyTable) {
        if (key.code == code) return key;
    }
    return std::nullopt;
}

// The keyboard's digit row stands for F1 to F12 of the page shown ("1" is F1,
// "0" F10, "-" F11 and "=" F12), for terminals that keep function keys to
// themselves. A pasted digit is no key.
inline constexpr std::string_view kDigitRow = "1234567890-=";
static_assert(kDigitRow.size() == 12);
constexpr std::optional<console::KeyCode> DigitFunctionKey(pc::KeyWord key, int page) {
    if (pc::keys::IsPasted(key) || key.character == 0) return std::nullopt;
    const size_t at = kDigitRow.find(static_cast<char>(key.character));
    if (at == std::string_view::npos) return std::nullopt;
    return console::FunctionKeyOfPage(page, static_cast<int>(at) + 1).code;
}

// SelectedKey of a programmable key: its KeyRecord's place in the block.
constexpr int16_t SelectedKeyOf(int keyNumber) {
    return static_cast<int16_t>(store::layout::KeyRecordOffset(keyNumber));
}
constexpr int KeyNumberOf(int selectedKey) {
    return store::layout::KeyNumberAt(selectedKey);
}

}  // namespace fkmenu::app
