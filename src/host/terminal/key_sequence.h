// A key or report as the terminal names it: what the sequence parser finds in the bytes
// and the key mapper turns into BIOS key words.
#pragma once

#include <cstdint>
#include <string>

#include "pc/keys.h"
#include "pc/types.h"

namespace fkmenu::host::terminal {

// The modifier bits of the terminal's modifier parameter (the parameter minus 1).
inline constexpr int kModifierShift = 1;
inline constexpr int kModifierAlt = 2;
inline constexpr int kModifierCtrl = 4;
inline constexpr int kModifierCapsLock = 64;

// Kitty's numbers for the modifier and lock keys.
inline constexpr int kKittyCapsLock = 57358;
inline constexpr int kKittyNumLock = 57360;
inline constexpr int kKittyLeftShift = 57441;
inline constexpr int kKittyRightMeta = 57452;

enum class KeyEventType { Press = 1, Repeat = 2, Release = 3 };

struct KeySequence {
    enum class What {
        Unknown,      // a whole sequence nobody knows: dropped
        Key,          // `key` (with `function`, `navigation` or `character`)
        ModifierKey,  // kitty's own code of a modifier or lock key, in `code`
        FocusLost,
        FocusGained,
        PrimaryAttributes,
        KittyFlags,   // in `code`
        CursorStyle,  // the answer to the cursor style request, the style in `code`
        Word,         // a finished key word from terminfo, in `word`
        PasteStart,   // bracketed paste: what follows up to PasteEnd is pasted text
        PasteEnd,
        Mouse,  // an SGR mouse report: the button code in `code`, `row`, `column`,
                // `event` Press or Release
    };
    enum class Key { None, Function, Navigation, Character, Enter, Tab, Backspace, Escape };

    What what = What::Unknown;
    Key key = Key::None;
    int function = 0;  // 1..12
    pc::keys::NavigationKey navigation = pc::keys::NavigationKey::Home;
    char32_t character = 0;
    bool keypad = false;       // a character from the numeric keypad
    bool pasted = false;       // a character or Enter of a bracketed paste
    bool fromKeyCode = false;  // `character` is the unshifted key, Shift not yet applied
    std::u32string text;       // the text the key typed, where the terminal said it
    int modifiers = 0;         // kModifierShift | kModifierAlt | kModifierCtrl ...
    KeyEventType event = KeyEventType::Press;
    int code = 0;
    int row = 0;  // Mouse: the terminal's cell, 1-based
    int column = 0;
    pc::KeyWord word;
};

}  // namespace fkmenu::host::terminal
