#include "host/terminal/control_sequences.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace fkmenu::host::terminal {
namespace {

using pc::keys::NavigationKey;
using Sequence = KeySequence;
using What = Sequence::What;
using Key = Sequence::Key;
using EventType = KeyEventType;

// One past the last Unicode code point. Digits saturate here, so a long run can't overflow an int,
// and an oversized code fails the range check in CodeKey.
constexpr int kMaxParameter = 0x10FFFF + 1;
constexpr int kShift = kModifierShift;
constexpr int kCtrl = kModifierCtrl;

// Kitty's numbers for the keypad.
constexpr int kKittyKeypad0 = 57399;
constexpr int kKittyKeypadBegin = 57427;

bool IsParameter(uint8_t c) {
    return c >= 0x30 && c <= 0x3F;
}
bool IsIntermediate(uint8_t c) {
    return c >= 0x20 && c <= 0x2F;
}

Sequence Function(int n, int modifiers = 0) {
    Sequence s = MakeKey(Key::Function, modifiers);
    s.function = n;
    return s;
}

Sequence Nav(NavigationKey key, int modifiers = 0) {
    Sequence s = MakeKey(Key::Navigation, modifiers);
    s.navigation = key;
    return s;
}

Sequence CharacterKey(char32_t c, int modifiers = 0) {
    Sequence s = MakeKey(Key::Character, modifiers);
    s.character = c;
    return s;
}

Sequence Keypad(char32_t c) {
    Sequence s = CharacterKey(c);
    s.keypad = true;
    return s;
}

Sequence Report(What what, int code = 0) {
    Sequence s;
    s.what = what;
    s.code = code;
    return s;
}

// The parameters of a control sequence: fields split at ';', values within at ':'.
// An empty value is -1.
using Fields = std::vector<std::vector<int>>;

// 1;5:3 becomes {{1}, {5, 3}} and ;5 becomes {{-1}, {5}}. No parameters at all give no fields,
// which lets ParseCsi tell the bare form of a sequence from one with parameters.
Fields SplitParameters(std::string_view parameters) {
    Fields fields(1, std::vector<int>(1, -1));
    for (const char c : parameters) {
        if (c == ';') {
            fields.emplace_back(1, -1);
        } else if (c == ':') {
            fields.back().push_back(-1);
        } else if (c >= '0' && c <= '9') {
            int& value = fields.back().back();
            value = std::min(kMaxParameter, std::max(value, 0) * 10 + (c - '0'));
        }
    }
    if (parameters.empty()) fields.clear();
    return fields;
}

int Value(const Fields& fields, size_t field, size_t sub, int fallback) {
    if (field >= fields.size() || sub >= fields[field].size()) return fallback;
    const int value = fields[field][sub];
    return value < 0 ? fallback : value;
}

// The modifier bits of a modifier parameter such as the 5 of CSI 1;5A.
int ModifierBits(int parameter) {
    // The parameter is the bits plus one, so 5 gives 4, Ctrl in xterm's scheme; 0 and 1 both mean
    // no modifier.
    return parameter > 1 ? parameter - 1 : 0;
}

EventType EventOf(int value) {
    return value == 2 ? EventType::Repeat : value == 3 ? EventType::Release : EventType::Press;
}

// The key of the letter forms CSI A..S and SS3 A..S; empty for other letters.
std::optional<Sequence> LetterKey(char final) {
    // clang-format off
    switch (final) {
        case 'A': return Nav(NavigationKey::Up);
        case 'B': return Nav(NavigationKey::Down);
        case 'C': return Nav(NavigationKey::Right);
        case 'D': return Nav(NavigationKey::Left);
        case 'H': return Nav(NavigationKey::Home);
        case 'F': return Nav(NavigationKey::End);
        case 'P': case 'Q': case 'R': case 'S': return Function(final - 'P' + 1);
        default: return std::nullopt;
    }
    // clang-format on
}

// The key of CSI n ~ in the forms of xterm, the Linux console and rxvt. The codes 25 to
// 34 are the function keys 13 to 20, which those terminals send for Shift with F3 to F10.
std::optional<Sequence> TildeKey(int number) {
    // clang-format off
    switch (number) {
        case 1: case 7: return Nav(NavigationKey::Home);
        case 2:         return Nav(NavigationKey::Insert);
        case 3:         return Nav(NavigationKey::Delete);
        case 4: case 8: return Nav(NavigationKey::End);
        case 5:         return Nav(NavigationKey::PgUp);
        case 6:         return Nav(NavigationKey::PgDn);
        // The numbers have gaps, so each run has its own offset: 15 is F5, 17 is F6, 21 is F10 and
        // 23 is F11.
        case 11: case 12: case 13: case 14: case 15: return Function(number - 10);
        case 17: case 18: case 19: case 20: case 21: return Function(number - 11);
        case 23: case 24:                            return Function(number - 12);
        // 25 becomes Shift with F3 rather than F13, 29 Shift with F6, and 34 Shift with F10.
        case 25: case 26:                            return Function(number - 22, kShift);
        case 28: case 29:                            return Function(number - 23, kShift);
        case 31: case 32: case 33: case 34:          return Function(number - 24, kShift);
        default: return std::nullopt;
    }
    // clang-format on
}

// The key of a character code as kitty and xterm's other-keys mode report it.
std::optional<Sequence> CodeKey(int code) {
    // clang-format off
    switch (code) {
        case 27:         return MakeKey(Key::Escape);
        case 13:         return MakeKey(Key::Enter);
        case 9:          return MakeKey(Key::Tab);
        case 8: case 127: return MakeKey(Key::Backspace);
        default: break;
    }
    // clang-format on
    if (code >= kKittyKeypad0 && code <= kKittyKeypad0 + 9) {
        return Keypad(static_cast<char32_t>('0' + code - kKittyKeypad0));
    }
    // Codes 57409 to 57426: five characters, then Enter, = and the separator, then ten navigation
    // keys. 57417 has index 8 and is Left; 57426 has index 17 and takes the last entry, Delete, so
    // the table must keep its ten entries in this order.
    if (code > kKittyKeypad0 + 9 && code < kKittyKeypadBegin) {
        static constexpr std::u32string_view kCharacters = U"./*-+";
        static constexpr std::array<NavigationKey, 10> kNavigation = {
            NavigationKey::Left,   NavigationKey::Right, NavigationKey::Up,   NavigationKey::Down,
            NavigationKey::PgUp,   NavigationKey::PgDn,  NavigationKey::Home, NavigationKey::End,
            NavigationKey::Insert, NavigationKey::Delete};
        const auto index = static_cast<size_t>(code - (kKittyKeypad0 + 10));
        if (index < kCharacters.size()) return Keypad(kCharacters[index]);
        if (index == 5) return MakeKey(Key::Enter);
        if (index == 6) return Keypad(U'=');
        if (index == 7) return CharacterKey(U',');  // the separator
        return Nav(kNavigation[index - 8]);
    }
    if (code < 32 || (code >= 0x7F && code < 0xA0) || (code >= 0xD800 && code < 0xE000) ||
        (code >= 0xE000 && code < 0xF900) || code > 0x10FFFF) {
        // Controls, surrogates and kitty's keys without a character (F13 and up, keypad
        // Begin, media keys).
        return std::nullopt;
    }
    Sequence s = CharacterKey(static_cast<char32_t>(code));
    s.fromKeyCode = true;
    return s;
}

// Kitty's CSI code[:alternates];modifiers[:event];text u.
void KittyKey(const Fields& fields, Sequence& out) {
    if (fields.empty()) return;
    // For CSI 97;5:3u the code is 97, the modifier bits are 4 and the event is a release. A
    // missing modifier or event falls back to 1, meaning no modifier and a press.
    const int code = Value(fields, 0, 0, 0);
    const int modifiers = ModifierBits(Value(fields, 1, 0, 1));
    const EventType event = EventOf(Value(fields, 1, 1, 1));
    // Modifier and lock keys become reports that carry the code, with the event still telling
    // press from release.
    if ((code >= kKittyLeftShift && code <= kKittyRightMeta) ||
        (code >= kKittyCapsLock && code <= kKittyNumLock)) {
        out = Report(What::ModifierKey, code);
        out.event = event;
        return;
    }
    auto key = CodeKey(code);
    if (!key) return;
    out = *key;
    out.modifiers |= modifiers;
    out.event = event;
    if (fields.size() > 2) {
        for (const int c : fields[2]) {
            if (c > 0 && c <= 0x10FFFF) out.text.push_back(static_cast<char32_t>(c));
        }
    }
}

// A control sequence with plain parameters, read up to its final byte.
struct Csi {
    uint8_t final = 0;
    Fields fields;
    int first = 1;      // the first parameter, 1 when there is none
    int modifiers = 0;  // of the second parameter's first value
    EventType event = EventType::Press;
};

// Makes `out` the key, with the sequence's modifiers and more, and its event.
void PutKey(const Csi& csi, std::optional<Sequence> key, int extraModifiers, Sequence& out) {
    if (!key) return;
    out = *key;
    out.modifiers |= csi.modifiers | extraModifiers;
    out.event = csi.event;
}

// What each final byte of a plain CSI names. Any first parameter other than 1 is no
// cursor or F1-F4 key (a cursor position report, say); rxvt ends its Shift arrows in
// a..d, its Ctrl and Ctrl-Shift keys in ^ and @.
struct CsiFinal {
    char final;
    void (*read)(const Csi& csi, Sequence& out);
};
void LetterForm(const Csi& csi, Sequence& out) {
    const bool key = csi.first == 1 && csi.fields.size() <= 2;
    PutKey(csi, key ? LetterKey(static_cast<char>(csi.final)) : std::nullopt, 0, out);
}
void ShiftTab(const Csi& csi, Sequence& out) {
    const bool key = csi.fields.size() <= 2;
    PutKey(csi, key ? std::optional(MakeKey(Key::Tab)) : std::nullopt, kShift, out);
}
void RxvtShiftArrow(const Csi& csi, Sequence& out) {
    const auto letter = static_cast<char>(csi.final - 'a' + 'A');
    PutKey(csi, csi.fields.empty() ? LetterKey(letter) : std::nullopt, kShift, out);
}
void RxvtCtrl(const Csi& csi, Sequence& out) {
    const int extra = csi.final == '^' ? kCtrl : kCtrl | kShift;
    PutKey(csi, csi.fields.size() == 1 ? TildeKey(csi.first) : std::nullopt, extra, out);
}
void Focus(const Csi& csi, Sequence& out) {
    if (csi.fields.empty()) out = Report(csi.final == 'I' ? What::FocusGained : What::FocusLost);
}
void TildeForm(const Csi& csi, Sequence& out) {
    if (csi.fields.size() == 1 && (csi.first == 200 || csi.first == 201)) {
        out = Report(csi.first == 200 ? What::PasteStart : What::PasteEnd);
    } else if (csi.first == 27 && csi.fields.size() == 3) {
        PutKey(csi, CodeKey(Value(csi.fields, 2, 0, 0)), 0, out);  // xterm's CSI 27;mods;code~
    } else {
        PutKey(csi, csi.fields.size() <= 2 ? TildeKey(csi.first) : std::nullopt, 0, out);
    }
}
void KittyForm(const Csi& csi, Sequence& out) {
    KittyKey(csi.fields, out);
}
// clang-format off
constexpr std::array<CsiFinal, 21> kCsiFinals = {{
    {'A', LetterForm}, {'B', LetterForm}, {'C', LetterForm}, {'D', LetterForm},
    {'H', LetterForm}, {'F', LetterForm},
    {'P', LetterForm}, {'Q', LetterForm}, {'R', LetterForm}, {'S', LetterForm},
    {'Z', ShiftTab},
    {'a', RxvtShiftArrow}, {'b', RxvtShiftArrow}, {'c', RxvtShiftArrow}, {'d', RxvtShiftArrow},
    {'I', Focus}, {'O', Focus},
    {'^', RxvtCtrl}, {'@', RxvtCtrl},
    {'~', TildeForm},
    {'u', KittyForm},
}};
// clang-format on

// The private forms, by the parameters' first byte: CSI ? c and CSI ? u are answers, CSI
// < ... M or m an SGR mouse report; = and > forms name no key.
void PrivateForm(char prefix, std::string_view parameters, uint8_t final, Sequence& out) {
    const Fields fields = SplitParameters(parameters.substr(1));
    if (prefix == '?') {
        if (final == 'c') out = Report(What::PrimaryAttributes);
        if (final == 'u') out = Report(What::KittyFlags, Value(fields, 0, 0, 0));
    } else if (prefix == '<' && (final == 'M' || final == 'm') && fields.size() == 3) {
        out = Report(What::Mouse, Value(fields, 0, 0, 0));
        out.column = Value(fields, 1, 0, 1);
        out.row = Value(fields, 2, 0, 1);
        out.event = final == 'M' ? EventType::Press : EventType::Release;
    }
}

// The Linux console's F1..F5: ESC [ [ A .. E.
size_t LinuxConsoleFunction(std::string_view bytes, Sequence& out) {
    if (bytes.size() < 4) return 0;
    const char c = bytes[3];
    if (c >= 'A' && c <= 'E') {
        out = Function(c - 'A' + 1);
        return 4;
    }
    return IsFinalByte(static_cast<uint8_t>(c)) ? 4 : 3;
}

}  // namespace

size_t ParseCsi(std::string_view bytes, Sequence& out, bool& overlong) {
    out = Sequence{};
    if (bytes.size() < 3) return 0;
    if (bytes[2] == '[') return LinuxConsoleFunction(bytes, out);
    size_t i = 2;
    while (i < bytes.size() && IsParameter(static_cast<uint8_t>(bytes[i]))) ++i;
    const std::string_view parameters = bytes.substr(2, i - 2);
    const size_t intermediatesStart = i;
    // rxvt ends its Shift forms with '$' (CSI 23$), which elsewhere is an intermediate.
    const bool digitsOnly =
        !parameters.empty() && parameters.find_first_not_of("0123456789") == std::string_view::npos;
    if (i < bytes.size() && bytes[i] == '$' && digitsOnly) {
        if (const auto key = TildeKey(SplitParameters(parameters)[0][0])) {
            out = *key;
            out.modifiers |= kShift;
        }
        return i + 1;
    }
    while (i < bytes.size() && IsIntermediate(static_cast<uint8_t>(bytes[i]))) ++i;
    if (i >= bytes.size()) {
        if (i >= kMaxSequenceBytes) overlong = true;
        return overlong ? i : 0;
    }
    const auto final = static_cast<uint8_t>(bytes[i]);
    if (!IsFinalByte(final)) return i;  // broken: dropped up to the byte that broke it
    const size_t length = i + 1;
    if (i != intermediatesStart) return length;  // intermediates: no key

    const char prefix = parameters.empty() ? 0 : parameters[0];
    if (prefix == '?' || prefix == '<' || prefix == '=' || prefix == '>') {
        PrivateForm(prefix, parameters, final, out);
        return length;
    }
    Csi csi;
    csi.final = final;
    csi.fields = SplitParameters(parameters);
    csi.first = Value(csi.fields, 0, 0, 1);
    csi.modifiers = ModifierBits(Value(csi.fields, 1, 0, 1));
    csi.event = EventOf(Value(csi.fields, 1, 1, 1));
    for (const CsiFinal& form : kCsiFinals) {
        if (static_cast<uint8_t>(form.final) == final) {
            form.read(csi, out);
            break;
        }
    }
    return length;
}

size_t ParseSs3(std::string_view bytes, Sequence& out) {
    out = Sequence{};
    size_t i = 2;
    while (i < bytes.size() && IsParameter(static_cast<uint8_t>(bytes[i]))) ++i;
    // Key forms after SS3 are short, so 16 bytes without a final byte are given up; until then 0
    // asks for more.
    if (i >= bytes.size()) return i >= 16 ? i : 0;
    const auto final = static_cast<uint8_t>(bytes[i]);
    if (!IsFinalByte(final)) return i;
    // ESC O 5 A gives one field and ESC O 1;5A two; both lead to modifier bits of 4, while plain
    // ESC O A has no field and so no modifier.
    const Fields fields = SplitParameters(bytes.substr(2, i - 2));
    // Some terminals put the modifier straight after SS3 (ESC O 5 A), others as CSI does.
    const int modifiers =
        ModifierBits(fields.size() >= 2 ? Value(fields, 1, 0, 1) : Value(fields, 0, 0, 1));
    if (auto key = LetterKey(static_cast<char>(final))) {
        out = *key;
        out.modifiers |= modifiers;
    } else if (final >= 'a' && final <= 'd') {  // rxvt's Ctrl with the arrows
        out = *LetterKey(static_cast<char>(final - 'a' + 'A'));
        out.modifiers |= kCtrl;
    } else if (final == 'M') {
        out = MakeKey(Key::Enter);
    } else if (final >= 'j' && final <= 'y') {  // the keypad in application mode
        // The sixteen letters j to y index sixteen characters in order: j is *, p has index 6 and
        // is 0, and y is 9.
        out = Keypad(U"*+,-./0123456789"[final - 'j']);
    } else if (final == 'X') {
        out = Keypad(U'=');
    }
    return i + 1;
}

bool IsFinalByte(uint8_t c) {
    return c >= 0x40 && c <= 0x7E;
}

// Leaves the event at its default; the CSI code sets it afterwards when a key carries one.
Sequence MakeKey(Key key, int modifiers) {
    Sequence s;
    s.what = What::Key;
    s.key = key;
    s.modifiers = modifiers;
    return s;
}

Sequence CharacterKey(char32_t c, int modifiers) {
    Sequence s = MakeKey(Key::Character, modifiers);
    s.character = c;
    return s;
}

}  // namespace fkmenu::host::terminal
