#include "host/terminal/key_mapper.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "common/cp437.h"
#include "pc/bios_data_area.h"
#include "pc/keys.h"
#include "pc/mouse.h"

namespace fkmenu::host::terminal {
namespace {

using pc::bda::ShiftFlag;
using pc::keys::Modifier;
using pc::keys::NavigationKey;
using Sequence = KeySequence;
using What = Sequence::What;
using Key = Sequence::Key;
using EventType = KeyEventType;

constexpr int kShift = kModifierShift;
constexpr int kAlt = kModifierAlt;
constexpr int kCtrl = kModifierCtrl;
constexpr int kCapsLock = kModifierCapsLock;

// Bits of the held set: the twelve modifier keys in kitty's order, then the locks and Insert.
constexpr uint32_t kHeldLeftShift = 1u << 0;
constexpr uint32_t kHeldLeftCtrl = 1u << 1;
constexpr uint32_t kHeldLeftAlt = 1u << 2;
// Bits 3 to 5 and 9 to 11 belong to the other modifier keys. Map stores them in held_ like the
// rest, but no flag is made from them, so SetHeld adds no event when only they change.
constexpr uint32_t kHeldRightShift = 1u << 6;
constexpr uint32_t kHeldRightCtrl = 1u << 7;
constexpr uint32_t kHeldRightAlt = 1u << 8;
// The bits from here on follow no key code: Map reaches the locks through its own table and Insert
// by name, so they only have to stay clear of bits 0 to 11.
constexpr uint32_t kHeldCapsLock = 1u << 12;
constexpr uint32_t kHeldScrollLock = 1u << 13;
constexpr uint32_t kHeldNumLock = 1u << 14;
constexpr uint32_t kHeldInsert = 1u << 15;

// The scan code of a keypad character.
uint8_t KeypadScan(char32_t c) {
    // The two tables run in parallel: '.' is at index 12 and so gives 0x53. A new key needs an
    // entry at the same place in both.
    static constexpr std::u32string_view kKeys = U"789-456+1230.*/";
    // clang-format off
    static constexpr std::array<uint8_t, 15> kScans = {
        0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x37, 0x35};
    // clang-format on
    static_assert(kKeys.size() == kScans.size());
    const auto at = kKeys.find(c);
    // Zero means that the character is not on the keypad, and TypedCharacter then keeps the scan
    // code it has.
    return at == std::u32string_view::npos ? uint8_t{0} : kScans[at];
}

// A printable character as its key word: the code page 437 byte, with the US key's
// scan code for ASCII. Characters the code page lacks, and its control glyphs, give none.
std::optional<pc::KeyWord> TypedCharacter(char32_t c, bool keypad = false) {
    const auto byte = common::Cp437FromUnicode(c);
    if (!byte || *byte < 0x20 || *byte == 0x7F) return std::nullopt;
    pc::KeyWord word = pc::keys::Character(*byte);
    // The keypad changes the scan code alone; the character byte stays. A keypad '5' carries 0x4C
    // in place of the main row's scan code.
    if (keypad && KeypadScan(c) != 0) word.scan = KeypadScan(c);
    return word;
}

// What Shift makes of an unshifted US key.
char32_t Shifted(char32_t c) {
    // Paired by position: '1' at index 1 gives '!', '0' at index 10 gives ')'.
    static constexpr std::string_view kPlain = "`1234567890-=[]\\;',./";
    static constexpr std::string_view kShifted = "~!@#$%^&*()_+{}|:\"<>?";
    if (c >= U'a' && c <= U'z') return c - U'a' + U'A';
    // Without this bound the cast below would cut a wider character down to an ASCII one: U+0131
    // would become 0x31 and be taken for '1'.
    if (c < 0x80) {
        const auto at = kPlain.find(static_cast<char>(c));
        if (at != std::string_view::npos) return static_cast<unsigned char>(kShifted[at]);
    }
    return c;
}

// The punctuation keys that give a control character with Ctrl.
struct CtrlPunctuation {
    // Either character finds the word, since a terminal may name the key with or without Shift
    // applied: Ctrl with '6' and Ctrl with '^' both give {0x1E, 0x07}.
    char plain, shifted;
    pc::KeyWord word;
};
// clang-format off
static constexpr std::array<CtrlPunctuation, 6> kCtrlPunctuation = {{
    {'[', '{', {0x1B, 0x1A}},
    {'\\', '|', {0x1C, 0x2B}},
    {']', '}', {0x1D, 0x1B}},
    {'6', '^', {0x1E, 0x07}},
    {'-', '_', {0x1F, 0x0C}},
    {'2', '@', {0x00, 0x03}},  // NUL
}};
// clang-format on

// Alt or Ctrl with a character key: the word the BIOS gives, if any.
std::optional<pc::KeyWord> CombinedCharacter(char32_t c, int modifiers) {
    // Also keeps the index into kScanOfAscii below 128.
    if (c >= 0x80) return std::nullopt;
    const auto ascii = static_cast<uint8_t>(c);
    if (ascii == ' ') return pc::keys::kSpace;
    const uint8_t scan = pc::keys::kScanOfAscii[ascii];
    // Setting bit 0x20 folds capitals onto small letters: 'A' (0x41) becomes 0x61.
    const bool letter = (ascii | 0x20) >= 'a' && (ascii | 0x20) <= 'z';
    // Alt is settled completely here. With Alt and Ctrl both down, a key that has no Alt word
    // gives nothing and is not tried as a Ctrl key.
    if ((modifiers & kAlt) != 0) {
        // The digit row's Alt words have scan codes of their own: 0x02 becomes 0x78, and 0x0D at
        // the end of the row becomes 0x83.
        if (scan >= 0x02 && scan <= 0x0D) return pc::KeyWord{0, static_cast<uint8_t>(scan + 0x76)};
        static constexpr std::array<uint8_t, 9> kAltPunctuation = {0x1A, 0x1B, 0x27, 0x28, 0x29,
                                                                   0x2B, 0x33, 0x34, 0x35};
        const bool punctuation = std::find(kAltPunctuation.begin(), kAltPunctuation.end(), scan) !=
                                 kAltPunctuation.end();
        // These keys keep their own scan code, with a zero character to mark the word as extended.
        if (letter || punctuation) return pc::KeyWord{0, scan};
        return std::nullopt;
    }
    if (letter) return pc::keys::CtrlLetter(static_cast<char>(ascii));
    for (const auto& key : kCtrlPunctuation) {
        if (ascii == key.plain || ascii == key.shifted) return key.word;
    }
    return std::nullopt;
}

// Only one modifier picks the key word, while the shift flags carry them all: Ctrl+Alt+F1 gives
// the word of Alt+F1 with both the Ctrl and the Alt flag.
Modifier StrongestModifier(int modifiers) {
    // The BIOS looks at Alt first, then Ctrl, then Shift.
    if ((modifiers & kAlt) != 0) return Modifier::Alt;
    if ((modifiers & kCtrl) != 0) return Modifier::Ctrl;
    if ((modifiers & kShift) != 0) return Modifier::Shift;
    return Modifier::None;
}

// The modifier parameter does not tell left from right, so Shift is put down as the left one. The
// Caps Lock bit gives no flag here.
uint8_t ShiftFlagsOf(int modifiers) {
    uint8_t flags = 0;
    if ((modifiers & kShift) != 0) flags = flags | ShiftFlag::LeftShift;
    if ((modifiers & kCtrl) != 0) flags = flags | ShiftFlag::Ctrl;
    if ((modifiers & kAlt) != 0) flags = flags | ShiftFlag::Alt;
    return flags;
}

// The shift flags a finished extended key word implies (for words taken from terminfo).
uint8_t ShiftFlagsOfWord(pc::KeyWord word) {
    // A word with a character could have been typed in several ways, so nothing is read from it.
    if (word.character != 0) return 0;
    // Works backwards by building each modified function and navigation key and comparing it with
    // the word; the first match, in the order Shift, Ctrl, Alt, decides.
    static constexpr std::array<std::pair<Modifier, int>, 3> kModifiers = {
        {{Modifier::Shift, kShift}, {Modifier::Ctrl, kCtrl}, {Modifier::Alt, kAlt}}};
    for (const auto& [modifier, bits] : kModifiers) {
        for (int n = 1; n <= 12; ++n) {
            if (pc::keys::FunctionKey(n, modifier) == word) return ShiftFlagsOf(bits);
        }
        // Navigation keys are not tried with Shift, so this loop can only answer Ctrl or Alt. It
        // relies on NavigationKey's values running from 0 to 9.
        for (int k = 0; k < 10 && modifier != Modifier::Shift; ++k) {
            if (pc::keys::Navigation(static_cast<NavigationKey>(k), modifier) == word) {
                return ShiftFlagsOf(bits);
            }
        }
    }
    return word == pc::keys::kShiftTab ? ShiftFlagsOf(kShift) : 0;
}

// Fields that do not belong to a key keep their defaults, so that two events for the same key
// compare equal.
void Emit(std::vector<InputEvent>& events, pc::KeyWord key, uint8_t shiftFlags) {
    InputEvent event;
    event.kind = InputEvent::Kind::Key;
    event.key = key;
    event.shiftFlags = shiftFlags;
    events.push_back(event);
}

void EmitReport(std::vector<InputEvent>& events, InputEvent::Kind kind, int kittyFlags = 0) {
    InputEvent event;
    event.kind = kind;
    event.kittyFlags = kittyFlags;
    events.push_back(event);
}

}  // namespace

// The two Shift keys have a flag each, but both Ctrl keys share one and so do both Alt keys:
// letting go of one Ctrl leaves the flag set while the other is down.
uint8_t KeyMapper::HeldShiftFlags() const {
    uint8_t flags = 0;
    if ((held_ & kHeldLeftShift) != 0) flags = flags | ShiftFlag::LeftShift;
    if ((held_ & kHeldRightShift) != 0) flags = flags | ShiftFlag::RightShift;
    if ((held_ & (kHeldLeftCtrl | kHeldRightCtrl)) != 0) flags = flags | ShiftFlag::Ctrl;
    if ((held_ & (kHeldLeftAlt | kHeldRightAlt)) != 0) flags = flags | ShiftFlag::Alt;
    return flags;
}

// Replaces the whole held set and reports it only if a flag changes. Pressing right Ctrl with left
// Ctrl already down updates held_ but adds no event.
void KeyMapper::SetHeld(uint32_t held, std::vector<InputEvent>& events) {
    // Must be taken before held_ is overwritten, or there would be nothing to compare with.
    const uint8_t before = HeldShiftFlags();
    const uint32_t extendedBefore =
        held_ & (kHeldCapsLock | kHeldNumLock | kHeldScrollLock | kHeldInsert);
    held_ = held;
    const uint32_t extendedAfter =
        held_ & (kHeldCapsLock | kHeldNumLock | kHeldScrollLock | kHeldInsert);
    if (before == HeldShiftFlags() && extendedBefore == extendedAfter) return;
    InputEvent event;
    event.kind = InputEvent::Kind::HeldModifiers;
    event.shiftFlags = HeldShiftFlags();
    using pc::bda::ExtendedShiftFlag;
    auto bit = [](bool on, ExtendedShiftFlag flag) {
        return on ? static_cast<uint8_t>(flag) : uint8_t{0};
    };
    // The event carries the complete set now held, not the difference, so the receiver can simply
    // store it.
    event.extendedShiftFlags = static_cast<uint8_t>(
        bit((held_ & kHeldCapsLock) != 0, ExtendedShiftFlag::CapsLockHeld) |
        bit((held_ & kHeldNumLock) != 0, ExtendedShiftFlag::NumLockHeld) |
        bit((held_ & kHeldScrollLock) != 0, ExtendedShiftFlag::ScrollLockHeld) |
        bit((held_ & kHeldInsert) != 0, ExtendedShiftFlag::InsertHeld));
    events.push_back(event);
}

void KeyMapper::Map(const Sequence& sequence, std::vector<InputEvent>& events) {
    switch (sequence.what) {
        case What::Unknown:
        case What::PasteStart:  // the parser's own business
        case What::PasteEnd:
            return;
        case What::Word:
            Emit(events, sequence.word, ShiftFlagsOfWord(sequence.word));
            return;
        case What::FocusLost:
            // Keys released while another window had the focus are never reported.
            EmitReport(events, InputEvent::Kind::FocusLost);
            SetHeld(0, events);
            return;
        case What::Mouse:
            MapMouse(sequence, events);
            return;
        case What::ModifierKey:
            MapModifierKey(sequence, events);
            return;
        case What::Key:
            MapKey(sequence, events);
            return;
        default:
            MapReport(sequence, events);
            return;
    }
}

void KeyMapper::MapReport(const Sequence& sequence, std::vector<InputEvent>& events) {
    // The terminal's answers and reports that pass on as they are, with the number the
    // sequence carried where the event has a place for it.
    struct Report {
        What what;
        InputEvent::Kind kind;
        int InputEvent::*number;
    };
    static constexpr std::array<Report, 4> kReports = {{
        {What::FocusGained, InputEvent::Kind::FocusGained, nullptr},
        {What::PrimaryAttributes, InputEvent::Kind::PrimaryAttributes, nullptr},
        {What::KittyFlags, InputEvent::Kind::KittyFlags, &InputEvent::kittyFlags},
        {What::CursorStyle, InputEvent::Kind::CursorStyle, &InputEvent::cursorStyle},
    }};
    for (const Report& report : kReports) {
        if (report.what != sequence.what) continue;
        InputEvent event;
        event.kind = report.kind;
        if (report.number != nullptr) event.*report.number = sequence.code;
        events.push_back(event);
        return;
    }
}

void KeyMapper::MapModifierKey(const Sequence& sequence, std::vector<InputEvent>& events) {
    static constexpr uint32_t kLocks[] = {kHeldCapsLock, kHeldScrollLock, kHeldNumLock};
    const uint32_t bit = sequence.code >= kKittyLeftShift ? 1u << (sequence.code - kKittyLeftShift)
                                                          : kLocks[sequence.code - kKittyCapsLock];
    if (sequence.event == EventType::Release) {
        eventTypesSeen_ = true;
        SetHeld(held_ & ~bit, events);
    } else {
        SetHeld(held_ | bit, events);
    }
}

namespace {

// The words of the keys that are neither characters nor function or cursor keys, by
// the strongest modifier held, as the BIOS gives them.
struct NamedKeyWords {
    Key key;
    pc::KeyWord plain, shift, ctrl, alt;
};
// clang-format off
constexpr std::array<NamedKeyWords, 4> kNamedKeyWords = {{
    {Key::Enter,     pc::keys::kEnter,     pc::keys::kEnter,     pc::keys::kCtrlEnter,     {0x00, 0x1C}},
    {Key::Tab,       pc::keys::kTab,       pc::keys::kShiftTab,  {0x00, 0x94},             {0x00, 0xA5}},
    {Key::Backspace, pc::keys::kBackspace, pc::keys::kBackspace, pc::keys::kCtrlBackspace, {0x00, 0x0E}},
    {Key::Escape,    pc::keys::kEscape,    pc::keys::kEscape,    pc::keys::kEscape,        {0x00, 0x01}},
}};
// clang-format on

std::optional<pc::KeyWord> NamedKeyWord(Key key, Modifier strongest) {
    for (const NamedKeyWords& words : kNamedKeyWords) {
        if (words.key != key) continue;
        switch (strongest) {
            case Modifier::Alt:
                return words.alt;
            case Modifier::Ctrl:
                return words.ctrl;
            case Modifier::Shift:
                return words.shift;
            case Modifier::None:
                return words.plain;
        }
    }
    return std::nullopt;
}

// The key word of a character key alone or with Shift: the text it typed where the
// terminal said it, else the character, with Shift and Caps Lock applied where only
// the key was reported.
std::vector<pc::KeyWord> TypedWords(const Sequence& sequence) {
    std::vector<pc::KeyWord> words;
    auto add = [&](char32_t c) {
        if (const auto word = TypedCharacter(c, sequence.keypad)) words.push_back(*word);
    };
    if (!sequence.text.empty()) {
        for (const char32_t c : sequence.text) add(c);
        return words;
    }
    char32_t c = sequence.character;
    if (sequence.fromKeyCode) {
        const bool letter = c >= U'a' && c <= U'z';
        const bool shift = (sequence.modifiers & kShift) != 0;
        const bool caps = letter && (sequence.modifiers & kCapsLock) != 0;
        if (shift != caps) c = Shifted(c);
    }
    add(c);
    return words;
}

}  // namespace

void KeyMapper::MapKey(const Sequence& sequence, std::vector<InputEvent>& events) {
    const bool insert =
        sequence.key == Key::Navigation && sequence.navigation == NavigationKey::Insert;
    if (sequence.event == EventType::Release) {
        // Releases say nothing but that the terminal reports them, and when Insert is up.
        eventTypesSeen_ = true;
        if (insert) SetHeld(held_ & ~kHeldInsert, events);
        return;
    }
    if (insert && eventTypesSeen_ && sequence.event == EventType::Press) {
        SetHeld(held_ | kHeldInsert, events);
    }

    const int modifiers = sequence.modifiers;
    const uint8_t flags = ShiftFlagsOf(modifiers);
    const Modifier strongest = StrongestModifier(modifiers);
    auto emit = [&](std::optional<pc::KeyWord> word) {
        if (!word) return;
        // Pasted text is characters, not keystrokes: it comes without a key's scan code.
        Emit(events, sequence.pasted ? pc::keys::Pasted(word->character) : *word, flags);
    };
    switch (sequence.key) {
        case Key::None:
            return;
        case Key::Function:
            return emit(pc::keys::FunctionKey(sequence.function, strongest));
        case Key::Navigation:
            return emit(pc::keys::Navigation(sequence.navigation, strongest));
        case Key::Character:
            if ((modifiers & (kAlt | kCtrl)) != 0) {
                return emit(CombinedCharacter(sequence.character, modifiers));
            }
            for (const pc::KeyWord word : TypedWords(sequence)) emit(word);
            return;
        default:
            return emit(NamedKeyWord(sequence.key, strongest));
    }
}

// Decodes one mouse report into at most one event, updating the remembered buttons first so that
// the event shows them as they are after the report.
void KeyMapper::MapMouse(const Sequence& sequence, std::vector<InputEvent>& events) {
    // The button code: the button in bits 0-1 (0 left, 1 middle, 2 right, 3 none), Shift,
    // Alt and Ctrl in 4, 8 and 16, motion in 32, the wheel in 64 (0 up, 1 down, 2 and 3
    // sideways), buttons 8 to 11 in 128.
    constexpr int kMotion = 32;
    constexpr int kWheel = 64;
    constexpr int kExtraButtons = 128;
    // Indexed by the low two bits of the code, which is why the value 3 has to be kept out below.
    static constexpr std::array<uint8_t, 3> kButtonBits = {
        static_cast<uint8_t>(pc::MouseButton::Left), static_cast<uint8_t>(pc::MouseButton::Middle),
        static_cast<uint8_t>(pc::MouseButton::Right)};
    const int code = sequence.code;
    const int low = code & 3;
    const bool pressed = sequence.event != EventType::Release;
    if ((code & kExtraButtons) != 0) return;
    InputEvent event;
    event.kind = InputEvent::Kind::Mouse;
    if ((code & kWheel) != 0) {
        // A wheel notch has no release worth reporting, and sideways wheels are dropped: code 64
        // gives -1, code 65 gives 1, code 66 nothing.
        if (!pressed || low > 1) return;
        event.wheel = low == 0 ? -1 : 1;
    } else if ((code & kMotion) == 0 && low < 3) {
        const uint8_t bit = kButtonBits[static_cast<size_t>(low)];
        // Buttons add up: with left already down, a press of code 2 leaves both left and right
        // set. A motion report skips these branches and only brings a new position with the
        // buttons as they were.
        mouseButtons_ = static_cast<uint8_t>(pressed ? mouseButtons_ | bit : mouseButtons_ & ~bit);
    } else if ((code & kMotion) == 0 && !pressed) {
        mouseButtons_ = 0;  // the old form's release, of whichever button was down
    }
    // From the terminal's 1-based cell to a 0-based one; a missing or zero coordinate counts as 1
    // and gives 0.
    event.mouseRow = std::max(sequence.row, 1) - 1;
    event.mouseColumn = std::max(sequence.column, 1) - 1;
    event.mouseButtons = mouseButtons_;
    events.push_back(event);
}

}  // namespace fkmenu::host::terminal
