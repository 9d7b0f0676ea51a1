#include "host/terminal/key_decoder.h"

#include <algorithm>
#include <array>

#include "common/cp437.h"
#include "pc/bios_data_area.h"
#include "pc/keys.h"

namespace fkmenu::host::terminal {
namespace {

using pc::bda::ShiftFlag;
using pc::keys::Modifier;
using pc::keys::NavigationKey;

constexpr char kEsc = 0x1B;
// A sequence that runs longer than this without its final byte is garbage.
constexpr size_t kMaxSequenceBytes = 256;
constexpr int kMaxParameter = 0x10FFFF + 1;

// The modifier bits of the terminal's modifier parameter (the parameter minus 1).
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
constexpr int kCapsLock = 64;

// Kitty's numbers for keys without a character.
constexpr int kKittyCapsLock = 57358;
constexpr int kKittyNumLock = 57360;
constexpr int kKittyKeypad0 = 57399;
constexpr int kKittyKeypadBegin = 57427;
constexpr int kKittyLeftShift = 57441;
constexpr int kKittyRightMeta = 57452;

enum class EventType { Press = 1, Repeat = 2, Release = 3 };

// Bits of the held set: the twelve modifier keys in kitty's order, then the locks and Insert.
constexpr uint32_t kHeldLeftShift = 1u << 0;
constexpr uint32_t kHeldLeftCtrl = 1u << 1;
constexpr uint32_t kHeldLeftAlt = 1u << 2;
constexpr uint32_t kHeldRightShift = 1u << 6;
constexpr uint32_t kHeldRightCtrl = 1u << 7;
constexpr uint32_t kHeldRightAlt = 1u << 8;
constexpr uint32_t kHeldCapsLock = 1u << 12;
constexpr uint32_t kHeldScrollLock = 1u << 13;
constexpr uint32_t kHeldNumLock = 1u << 14;
constexpr uint32_t kHeldInsert = 1u << 15;

bool IsFinal(uint8_t c) {
    return c >= 0x40 && c <= 0x7E;
}
bool IsParameter(uint8_t c) {
    return c >= 0x30 && c <= 0x3F;
}
bool IsIntermediate(uint8_t c) {
    return c >= 0x20 && c <= 0x2F;
}

}  // namespace

// A key as the terminal names it, before it becomes a BIOS key word.
struct KeyDecoder::Sequence {
    enum class What {
        Unknown,      // a whole sequence nobody knows: dropped
        Key,          // `key` (with `function`, `navigation` or `character`)
        ModifierKey,  // kitty's own code of a modifier or lock key, in `code`
        FocusLost,
        FocusGained,
        PrimaryAttributes,
        KittyFlags,  // in `code`
        Word,        // a finished key word from terminfo, in `word`
    };
    enum class Key { None, Function, Navigation, Character, Enter, Tab, Backspace, Escape };

    What what = What::Unknown;
    Key key = Key::None;
    int function = 0;  // 1..12
    NavigationKey navigation = NavigationKey::Home;
    char32_t character = 0;
    bool keypad = false;       // a character from the numeric keypad
    bool fromKeyCode = false;  // `character` is the unshifted key, Shift not yet applied
    std::u32string text;       // the text the key typed, where the terminal said it
    int modifiers = 0;         // kShift | kAlt | kCtrl ...
    EventType event = EventType::Press;
    int code = 0;
    pc::KeyWord word;
};

namespace {

using Sequence = KeyDecoder::Sequence;
using What = Sequence::What;
using Key = Sequence::Key;

Sequence MakeKey(Key key, int modifiers = 0) {
    Sequence s;
    s.what = What::Key;
    s.key = key;
    s.modifiers = modifiers;
    return s;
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

Sequence Char(char32_t c, int modifiers = 0) {
    Sequence s = MakeKey(Key::Character, modifiers);
    s.character = c;
    return s;
}

Sequence Keypad(char32_t c) {
    Sequence s = Char(c);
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
        case 11: case 12: case 13: case 14: case 15: return Function(number - 10);
        case 17: case 18: case 19: case 20: case 21: return Function(number - 11);
        case 23: case 24:                            return Function(number - 12);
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
        if (index == 7) return Char(U',');  // the separator
        return Nav(kNavigation[index - 8]);
    }
    if (code < 32 || (code >= 0x7F && code < 0xA0) || (code >= 0xD800 && code < 0xE000) ||
        (code >= 0xE000 && code < 0xF900) || code > 0x10FFFF) {
        // Controls, surrogates and kitty's keys without a character (F13 and up, keypad
        // Begin, media keys).
        return std::nullopt;
    }
    Sequence s = Char(static_cast<char32_t>(code));
    s.fromKeyCode = true;
    return s;
}

// Kitty's CSI code[:alternates];modifiers[:event];text u.
void KittyKey(const Fields& fields, Sequence& out) {
    if (fields.empty()) return;
    const int code = Value(fields, 0, 0, 0);
    const int modifiers = ModifierBits(Value(fields, 1, 0, 1));
    const EventType event = EventOf(Value(fields, 1, 1, 1));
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

// ESC [ ... : returns the length, 0 when incomplete.
size_t ParseCsi(std::string_view bytes, Sequence& out, bool& overlong) {
    out = Sequence{};
    if (bytes.size() < 3) return 0;
    // The Linux console's F1..F5: ESC [ [ A .. E.
    if (bytes[2] == '[') {
        if (bytes.size() < 4) return 0;
        const char c = bytes[3];
        if (c >= 'A' && c <= 'E') {
            out = Function(c - 'A' + 1);
            return 4;
        }
        return IsFinal(static_cast<uint8_t>(c)) ? 4 : 3;
    }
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
    if (!IsFinal(final)) return i;  // broken: dropped up to the byte that broke it
    const size_t length = i + 1;
    const std::string_view intermediates = bytes.substr(intermediatesStart, i - intermediatesStart);
    if (!intermediates.empty()) return length;

    const char prefix = parameters.empty() ? 0 : parameters[0];
    if (prefix == '?') {
        const Fields fields = SplitParameters(parameters.substr(1));
        if (final == 'c') out = Report(What::PrimaryAttributes);
        if (final == 'u') out = Report(What::KittyFlags, Value(fields, 0, 0, 0));
        return length;
    }
    if (prefix == '<' || prefix == '=' || prefix == '>') return length;

    const Fields fields = SplitParameters(parameters);
    const int first = Value(fields, 0, 0, 1);
    const int modifiers = ModifierBits(Value(fields, 1, 0, 1));
    const EventType event = EventOf(Value(fields, 1, 1, 1));
    auto finish = [&](std::optional<Sequence> key, int extraModifiers = 0) {
        if (key) {
            out = *key;
            out.modifiers |= modifiers | extraModifiers;
            out.event = event;
        }
        return length;
    };
    const bool bare = fields.empty();
    const bool single = fields.size() == 1;
    // clang-format off
    switch (final) {
        case 'A': case 'B': case 'C': case 'D': case 'H': case 'F':
        case 'P': case 'Q': case 'R': case 'S':
            // Any first parameter other than 1 is no key (a cursor position report, say).
            return finish(first == 1 && fields.size() <= 2 ? LetterKey(static_cast<char>(final))
                                                           : std::nullopt);
        case 'Z':
            return finish(fields.size() <= 2 ? std::optional(MakeKey(Key::Tab)) : std::nullopt,
                          kShift);
        // rxvt's Shift with the arrows
        case 'a': return finish(bare ? LetterKey('A') : std::nullopt, kShift);
        case 'b': return finish(bare ? LetterKey('B') : std::nullopt, kShift);
        case 'c': return finish(bare ? LetterKey('C') : std::nullopt, kShift);
        case 'd': return finish(bare ? LetterKey('D') : std::nullopt, kShift);
        case 'I': if (bare) out = Report(What::FocusGained); return length;
        case 'O': if (bare) out = Report(What::FocusLost); return length;
        // rxvt's Ctrl and Ctrl-Shift forms
        case '^': return finish(single ? TildeKey(first) : std::nullopt, kCtrl);
        case '@': return finish(single ? TildeKey(first) : std::nullopt, kCtrl | kShift);
        case '~':
            if (first == 27 && fields.size() == 3) {  // xterm's other keys: CSI 27;mods;code~
                return finish(CodeKey(Value(fields, 2, 0, 0)));
            }
            return finish(fields.size() <= 2 ? TildeKey(first) : std::nullopt);
        case 'u': KittyKey(fields, out); return length;
        default: return length;
    }
    // clang-format on
}

// ESC O ...: returns the length, 0 when incomplete.
size_t ParseSs3(std::string_view bytes, Sequence& out) {
    out = Sequence{};
    size_t i = 2;
    while (i < bytes.size() && IsParameter(static_cast<uint8_t>(bytes[i]))) ++i;
    if (i >= bytes.size()) return i >= 16 ? i : 0;
    const auto final = static_cast<uint8_t>(bytes[i]);
    if (!IsFinal(final)) return i;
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
        out = Keypad(U"*+,-./0123456789"[final - 'j']);
    } else if (final == 'X') {
        out = Keypad(U'=');
    }
    return i + 1;
}

// The length of the UTF-8 character at the start of `bytes`; 0 when incomplete, and
// the bytes up to the first wrong one (at least 1) as a negative number when broken.
int Utf8Length(std::string_view bytes, char32_t& character) {
    const auto lead = static_cast<uint8_t>(bytes[0]);
    int length = 0;
    char32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07u;
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if (static_cast<size_t>(i) >= bytes.size()) return 0;
        const auto next = static_cast<uint8_t>(bytes[static_cast<size_t>(i)]);
        uint8_t low = 0x80;
        uint8_t high = 0xBF;
        if (i == 1 && lead == 0xE0) low = 0xA0;   // overlong
        if (i == 1 && lead == 0xED) high = 0x9F;  // surrogates
        if (i == 1 && lead == 0xF0) low = 0x90;   // overlong
        if (i == 1 && lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
        if (next < low || next > high) return -i;
        c = (c << 6) | (next & 0x3Fu);
    }
    character = c;
    return length;
}

// The scan code of a keypad character.
uint8_t KeypadScan(char32_t c) {
    static constexpr std::u32string_view kKeys = U"789-456+1230.*/";
    // clang-format off
    static constexpr std::array<uint8_t, 15> kScans = {
        0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x37, 0x35};
    // clang-format on
    static_assert(kKeys.size() == kScans.size());
    const auto at = kKeys.find(c);
    return at == std::u32string_view::npos ? uint8_t{0} : kScans[at];
}

// A printable character as its key word: the code page 437 byte, with the US key's
// scan code for ASCII. Characters the code page lacks, and its control glyphs, give none.
std::optional<pc::KeyWord> TypedCharacter(char32_t c, bool keypad = false) {
    const auto byte = common::Cp437FromUnicode(c);
    if (!byte || *byte < 0x20 || *byte == 0x7F) return std::nullopt;
    pc::KeyWord word = pc::keys::Character(*byte);
    if (keypad && KeypadScan(c) != 0) word.scan = KeypadScan(c);
    return word;
}

// What Shift makes of an unshifted US key.
char32_t Shifted(char32_t c) {
    static constexpr std::string_view kPlain = "`1234567890-=[]\\;',./";
    static constexpr std::string_view kShifted = "~!@#$%^&*()_+{}|:\"<>?";
    if (c >= U'a' && c <= U'z') return c - U'a' + U'A';
    if (c < 0x80) {
        const auto at = kPlain.find(static_cast<char>(c));
        if (at != std::string_view::npos) return static_cast<unsigned char>(kShifted[at]);
    }
    return c;
}

// The punctuation keys that give a control character with Ctrl.
struct CtrlPunctuation {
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
    if (c >= 0x80) return std::nullopt;
    const auto ascii = static_cast<uint8_t>(c);
    if (ascii == ' ') return pc::keys::kSpace;
    const uint8_t scan = pc::keys::kScanOfAscii[ascii];
    const bool letter = (ascii | 0x20) >= 'a' && (ascii | 0x20) <= 'z';
    if ((modifiers & kAlt) != 0) {
        if (scan >= 0x02 && scan <= 0x0D) return pc::KeyWord{0, static_cast<uint8_t>(scan + 0x76)};
        static constexpr std::array<uint8_t, 9> kAltPunctuation = {0x1A, 0x1B, 0x27, 0x28, 0x29,
                                                                   0x2B, 0x33, 0x34, 0x35};
        const bool punctuation = std::find(kAltPunctuation.begin(), kAltPunctuation.end(), scan) !=
                                 kAltPunctuation.end();
        if (letter || punctuation) return pc::KeyWord{0, scan};
        return std::nullopt;
    }
    if (letter) return pc::keys::CtrlLetter(static_cast<char>(ascii));
    for (const auto& key : kCtrlPunctuation) {
        if (ascii == key.plain || ascii == key.shifted) return key.word;
    }
    return std::nullopt;
}

Modifier StrongestModifier(int modifiers) {
    // The BIOS looks at Alt first, then Ctrl, then Shift.
    if ((modifiers & kAlt) != 0) return Modifier::Alt;
    if ((modifiers & kCtrl) != 0) return Modifier::Ctrl;
    if ((modifiers & kShift) != 0) return Modifier::Shift;
    return Modifier::None;
}

uint8_t ShiftFlagsOf(int modifiers) {
    uint8_t flags = 0;
    if ((modifiers & kShift) != 0) flags = flags | ShiftFlag::LeftShift;
    if ((modifiers & kCtrl) != 0) flags = flags | ShiftFlag::Ctrl;
    if ((modifiers & kAlt) != 0) flags = flags | ShiftFlag::Alt;
    return flags;
}

// The shift flags a finished extended key word implies (for words taken from terminfo).
uint8_t ShiftFlagsOfWord(pc::KeyWord word) {
    if (word.character != 0) return 0;
    static constexpr std::array<std::pair<Modifier, int>, 3> kModifiers = {
        {{Modifier::Shift, kShift}, {Modifier::Ctrl, kCtrl}, {Modifier::Alt, kAlt}}};
    for (const auto& [modifier, bits] : kModifiers) {
        for (int n = 1; n <= 12; ++n) {
            if (pc::keys::FunctionKey(n, modifier) == word) return ShiftFlagsOf(bits);
        }
        for (int k = 0; k < 10 && modifier != Modifier::Shift; ++k) {
            if (pc::keys::Navigation(static_cast<NavigationKey>(k), modifier) == word) {
                return ShiftFlagsOf(bits);
            }
        }
    }
    return word == pc::keys::kShiftTab ? ShiftFlagsOf(kShift) : 0;
}

}  // namespace

KeyDecoder::KeyDecoder(std::vector<std::pair<std::string, pc::KeyWord>> terminfoKeys,
                       std::chrono::milliseconds escapeTimeout)
    : terminfoKeys_(std::move(terminfoKeys)), escapeTimeout_(escapeTimeout) {
    // Only sequences the built-in forms cannot recognise need the terminal's own list;
    // the longest one wins.
    std::erase_if(terminfoKeys_,
                  [](const auto& key) { return key.first.size() < 2 || key.first[0] != kEsc; });
    std::stable_sort(terminfoKeys_.begin(), terminfoKeys_.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

void KeyDecoder::Feed(std::string_view bytes, std::chrono::milliseconds now) {
    if (bytes.empty()) return;
    Tick(now);
    pending_.append(bytes);
    lastByteTime_ = now;
    Decode(false);
}

void KeyDecoder::Tick(std::chrono::milliseconds now) {
    if (const auto deadline = Deadline(); deadline && now >= *deadline) {
        discarding_ = false;
        Decode(true);
    }
}

std::optional<std::chrono::milliseconds> KeyDecoder::Deadline() const {
    if (pending_.empty() && !discarding_) return std::nullopt;
    return lastByteTime_ + escapeTimeout_;
}

std::vector<InputEvent> KeyDecoder::TakeEvents() {
    return std::exchange(events_, {});
}

uint8_t KeyDecoder::HeldShiftFlags() const {
    uint8_t flags = 0;
    if ((held_ & kHeldLeftShift) != 0) flags = flags | ShiftFlag::LeftShift;
    if ((held_ & kHeldRightShift) != 0) flags = flags | ShiftFlag::RightShift;
    if ((held_ & (kHeldLeftCtrl | kHeldRightCtrl)) != 0) flags = flags | ShiftFlag::Ctrl;
    if ((held_ & (kHeldLeftAlt | kHeldRightAlt)) != 0) flags = flags | ShiftFlag::Alt;
    return flags;
}

void KeyDecoder::Decode(bool timedOut) {
    std::string_view rest = pending_;
    while (!rest.empty()) {
        if (discarding_) {
            // The tail of an overlong sequence: up to its final byte, or to a byte that
            // cannot belong to it.
            const auto c = static_cast<uint8_t>(rest[0]);
            if (c < 0x20 || c >= 0x7F) {
                discarding_ = false;
                continue;
            }
            rest.remove_prefix(1);
            if (IsFinal(c)) discarding_ = false;
            continue;
        }
        const size_t taken = DecodeOne(rest, timedOut);
        if (taken == 0) break;
        rest.remove_prefix(std::min(taken, rest.size()));
    }
    pending_.erase(0, pending_.size() - rest.size());
}

void KeyDecoder::EmitKey(pc::KeyWord key, uint8_t shiftFlags) {
    InputEvent event;
    event.kind = InputEvent::Kind::Key;
    event.key = key;
    event.shiftFlags = shiftFlags;
    events_.push_back(event);
}

void KeyDecoder::EmitReport(InputEvent::Kind kind, int kittyFlags) {
    InputEvent event;
    event.kind = kind;
    event.kittyFlags = kittyFlags;
    events_.push_back(event);
}

void KeyDecoder::SetHeld(uint32_t held) {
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
    event.extendedShiftFlags = static_cast<uint8_t>(
        bit((held_ & kHeldCapsLock) != 0, ExtendedShiftFlag::CapsLockHeld) |
        bit((held_ & kHeldNumLock) != 0, ExtendedShiftFlag::NumLockHeld) |
        bit((held_ & kHeldScrollLock) != 0, ExtendedShiftFlag::ScrollLockHeld) |
        bit((held_ & kHeldInsert) != 0, ExtendedShiftFlag::InsertHeld));
    events_.push_back(event);
}

size_t KeyDecoder::DecodeOne(std::string_view bytes, bool timedOut) {
    const auto c = static_cast<uint8_t>(bytes[0]);
    if (c == kEsc) return DecodeEscape(bytes, timedOut);
    if (c == 0x08 || c == 0x7F) {
        EmitKey(pc::keys::kBackspace, 0);
    } else if (c == 0x09) {
        EmitKey(pc::keys::kTab, 0);
    } else if (c == 0x0A || c == 0x0D) {
        EmitKey(pc::keys::kEnter, 0);
    } else if (c >= 0x01 && c <= 0x1A) {
        EmitKey(pc::keys::CtrlLetter(static_cast<char>(c + 0x60)), ShiftFlagsOf(kCtrl));
    } else if (c < 0x20) {
        for (const auto& key : kCtrlPunctuation) {
            if (key.word.character == c) EmitKey(key.word, ShiftFlagsOf(kCtrl));
        }
    }
    if (c < 0x20 || c == 0x7F) return 1;
    if (c < 0x80 || !utf8_) {
        if (const auto word = TypedCharacter(c)) EmitKey(*word, 0);
        return 1;
    }
    char32_t character = 0;
    const int length = Utf8Length(bytes, character);
    if (length < 0) return static_cast<size_t>(-length);  // broken: dropped
    if (length == 0) return timedOut ? bytes.size() : 0;
    if (const auto word = TypedCharacter(character)) EmitKey(*word, 0);
    return static_cast<size_t>(length);
}

size_t KeyDecoder::DecodeEscape(std::string_view bytes, bool timedOut) {
    if (bytes.size() == 1) {
        if (!timedOut) return 0;
        EmitKey(pc::keys::kEscape, 0);
        return 1;
    }
    const auto next = static_cast<uint8_t>(bytes[1]);
    Sequence sequence;
    size_t length = 0;
    bool altPrefix = false;
    if (next == '[' || next == 'O') {
        bool overlong = false;
        length = next == '[' ? ParseCsi(bytes, sequence, overlong) : ParseSs3(bytes, sequence);
        if (overlong) {
            discarding_ = true;
            return length;
        }
        if (length == 0) {
            if (!timedOut) return 0;
            if (bytes.size() > 2) return bytes.size();  // an unfinished sequence: dropped
            // ESC [ or ESC O alone: Alt with that key.
            sequence = Char(static_cast<char32_t>(next), kAlt);
            length = 2;
        }
    } else if (next == kEsc) {
        // ESC ahead of a sequence: the key with Alt (rxvt, and xterm's Alt as Escape).
        std::string_view inner = bytes.substr(1);
        if (inner.size() >= 2 && (inner[1] == '[' || inner[1] == 'O')) {
            bool overlong = false;
            length =
                inner[1] == '[' ? ParseCsi(inner, sequence, overlong) : ParseSs3(inner, sequence);
            if (overlong) {
                discarding_ = true;
                return length + 1;
            }
            if (length == 0) return timedOut ? bytes.size() : 0;
            length += 1;
        } else if (inner.size() == 1 && !timedOut) {
            return 0;
        } else {
            sequence = MakeKey(Key::Escape);
            length = 2;
        }
        altPrefix = true;
    } else if (next == ']' || next == 'P' || next == '_' || next == '^') {
        // A control string (an answer such as OSC or DCS) ends at BEL or ESC \; the same
        // introducer alone is Alt with that key.
        if (bytes.size() == 2 && !timedOut) return 0;
        const auto third = bytes.size() > 2 ? static_cast<uint8_t>(bytes[2]) : uint8_t{0};
        if ((third >= 0x20 && third <= 0x3F) || (next == '_' && third == 'G')) {
            for (size_t i = 2; i < bytes.size(); ++i) {
                if (bytes[i] == 0x07) return i + 1;
                if (bytes[i] == kEsc) {
                    if (i + 1 == bytes.size()) break;
                    return bytes[i + 1] == '\\' ? i + 2 : i;
                }
            }
            if (bytes.size() >= kMaxSequenceBytes) {
                discarding_ = true;
                return bytes.size();
            }
            return timedOut ? bytes.size() : 0;
        }
        sequence = Char(next, kAlt);
        length = 2;
    } else if (next < 0x20 || next == 0x7F) {
        // Alt with a control key.
        if (next == 0x08 || next == 0x7F) {
            sequence = MakeKey(Key::Backspace);
        } else if (next == 0x09) {
            sequence = MakeKey(Key::Tab);
        } else if (next == 0x0A || next == 0x0D) {
            sequence = MakeKey(Key::Enter);
        } else if (next >= 0x01 && next <= 0x1A) {
            sequence = Char(next + U'a' - 1, kCtrl);
        }
        sequence.modifiers |= kAlt;
        length = 2;
    } else if (next < 0x80 || !utf8_) {
        sequence = Char(next, kAlt);
        length = 2;
    } else {
        char32_t character = 0;
        const int charLength = Utf8Length(bytes.substr(1), character);
        if (charLength == 0) return timedOut ? bytes.size() : 0;
        // Alt with a character outside ASCII has no key word; a broken one is dropped too.
        return 1 + static_cast<size_t>(charLength < 0 ? -charLength : charLength);
    }

    if (!altPrefix) {
        // The terminal's own list: a string with the same bounds names the key, whatever
        // the common forms say; for a sequence they do not know, any string it starts with.
        const std::string_view whole = bytes.substr(0, length);
        for (const auto& [text, word] : terminfoKeys_) {
            const bool sameBounds = text == whole;
            if (sameBounds || (sequence.what == What::Unknown && bytes.starts_with(text))) {
                sequence = Sequence{};
                sequence.what = What::Word;
                sequence.word = word;
                length = text.size();
                break;
            }
            if (sequence.what == What::Unknown && !timedOut && text.size() > bytes.size() &&
                text.starts_with(bytes)) {
                return 0;
            }
        }
    }
    Apply(sequence, altPrefix);
    return length;
}

void KeyDecoder::Apply(const Sequence& sequence, bool altPrefix) {
    switch (sequence.what) {
        case What::Unknown:
            return;
        case What::Word:
            EmitKey(sequence.word, ShiftFlagsOfWord(sequence.word));
            return;
        case What::FocusGained:
            EmitReport(InputEvent::Kind::FocusGained);
            return;
        case What::FocusLost:
            // Keys released while another window had the focus are never reported.
            EmitReport(InputEvent::Kind::FocusLost);
            SetHeld(0);
            return;
        case What::PrimaryAttributes:
            EmitReport(InputEvent::Kind::PrimaryAttributes);
            return;
        case What::KittyFlags:
            EmitReport(InputEvent::Kind::KittyFlags, sequence.code);
            return;
        case What::ModifierKey: {
            static constexpr uint32_t kLocks[] = {kHeldCapsLock, kHeldScrollLock, kHeldNumLock};
            const uint32_t bit = sequence.code >= kKittyLeftShift
                                     ? 1u << (sequence.code - kKittyLeftShift)
                                     : kLocks[sequence.code - kKittyCapsLock];
            if (sequence.event == EventType::Release) {
                eventTypesSeen_ = true;
                SetHeld(held_ & ~bit);
            } else {
                SetHeld(held_ | bit);
            }
            return;
        }
        case What::Key:
            break;
    }

    const bool insert =
        sequence.key == Key::Navigation && sequence.navigation == NavigationKey::Insert;
    if (sequence.event == EventType::Release) {
        // Releases say nothing but that the terminal reports them, and when Insert is up.
        eventTypesSeen_ = true;
        if (insert) SetHeld(held_ & ~kHeldInsert);
        return;
    }
    if (insert && eventTypesSeen_ && sequence.event == EventType::Press) {
        SetHeld(held_ | kHeldInsert);
    }

    const int modifiers = sequence.modifiers | (altPrefix ? kAlt : 0);
    const uint8_t flags = ShiftFlagsOf(modifiers);
    const Modifier strongest = StrongestModifier(modifiers);
    auto emit = [&](std::optional<pc::KeyWord> word) {
        if (word) EmitKey(*word, flags);
    };
    switch (sequence.key) {
        case Key::None:
            return;
        case Key::Function:
            return emit(pc::keys::FunctionKey(sequence.function, strongest));
        case Key::Navigation:
            return emit(pc::keys::Navigation(sequence.navigation, strongest));
        case Key::Enter:
            return emit(strongest == Modifier::Alt    ? pc::KeyWord{0x00, 0x1C}
                        : strongest == Modifier::Ctrl ? pc::keys::kCtrlEnter
                                                      : pc::keys::kEnter);
        case Key::Tab:
            return emit(strongest == Modifier::Alt     ? pc::KeyWord{0x00, 0xA5}
                        : strongest == Modifier::Ctrl  ? pc::KeyWord{0x00, 0x94}
                        : strongest == Modifier::Shift ? pc::keys::kShiftTab
                                                       : pc::keys::kTab);
        case Key::Backspace:
            return emit(strongest == Modifier::Alt    ? pc::KeyWord{0x00, 0x0E}
                        : strongest == Modifier::Ctrl ? pc::keys::kCtrlBackspace
                                                      : pc::keys::kBackspace);
        case Key::Escape:
            return emit(strongest == Modifier::Alt ? pc::KeyWord{0x00, 0x01} : pc::keys::kEscape);
        case Key::Character:
            break;
    }

    if ((modifiers & (kAlt | kCtrl)) != 0) {
        return emit(CombinedCharacter(sequence.character, modifiers));
    }
    if (!sequence.text.empty()) {
        for (const char32_t c : sequence.text) emit(TypedCharacter(c, sequence.keypad));
        return;
    }
    char32_t c = sequence.character;
    if (sequence.fromKeyCode) {
        // Only the key was reported: apply Shift, and Caps Lock to letters.
        const bool letter = c >= U'a' && c <= U'z';
        const bool shift = (modifiers & kShift) != 0;
        const bool caps = letter && (modifiers & kCapsLock) != 0;
        if (shift != caps) c = Shifted(c);
    }
    emit(TypedCharacter(c, sequence.keypad));
}

std::vector<std::pair<std::string, pc::KeyWord>> TerminfoKeySequences(const TerminfoEntry& entry) {
    std::vector<std::pair<std::string, pc::KeyWord>> sequences;
    auto add = [&](std::string_view name, pc::KeyWord word) {
        if (auto text = entry.String(name); text && text->size() >= 2 && (*text)[0] == kEsc) {
            sequences.emplace_back(std::move(*text), word);
        }
    };
    // kf13 and up follow the common numbering (twelve keys each for Shift, Ctrl,
    // Ctrl-Shift, which has no key words, and Alt) only where kf13 carries the Shift
    // parameter; the Linux console and rxvt number their keys their own way.
    static constexpr std::array<std::pair<int, Modifier>, 4> kBlocks = {
        {{0, Modifier::None}, {12, Modifier::Shift}, {24, Modifier::Ctrl}, {48, Modifier::Alt}}};
    const auto f13 = entry.String("kf13");
    const bool modifierNumbering = f13 && f13->find(";2") != std::string::npos;
    for (const auto& [first, modifier] : kBlocks) {
        if (first > 0 && !modifierNumbering) break;
        for (int n = 1; n <= 12; ++n) {
            add("kf" + std::to_string(first + n), pc::keys::FunctionKey(n, modifier));
        }
    }
    struct Named {
        std::string_view plain, shifted, ctrl, alt;
        NavigationKey key;
    };
    // clang-format off
    static constexpr std::array<Named, 10> kNavigation = {{
        {"khome", "kHOM", "kHOM5", "kHOM3", NavigationKey::Home},
        {"kcuu1", "kri",  "kUP5",  "kUP3",  NavigationKey::Up},
        {"kpp",   "kPRV", "kPRV5", "kPRV3", NavigationKey::PgUp},
        {"kcub1", "kLFT", "kLFT5", "kLFT3", NavigationKey::Left},
        {"kcuf1", "kRIT", "kRIT5", "kRIT3", NavigationKey::Right},
        {"kend",  "kEND", "kEND5", "kEND3", NavigationKey::End},
        {"kcud1", "kind", "kDN5",  "kDN3",  NavigationKey::Down},
        {"knp",   "kNXT", "kNXT5", "kNXT3", NavigationKey::PgDn},
        {"kich1", "kIC",  "kIC5",  "kIC3",  NavigationKey::Insert},
        {"kdch1", "kDC",  "kDC5",  "kDC3",  NavigationKey::Delete},
    }};
    // clang-format on
    for (const auto& named : kNavigation) {
        add(named.plain, pc::keys::Navigation(named.key));
        add(named.shifted, pc::keys::Navigation(named.key, Modifier::Shift));
        add(named.ctrl, pc::keys::Navigation(named.key, Modifier::Ctrl));
        add(named.alt, pc::keys::Navigation(named.key, Modifier::Alt));
    }
    add("kcbt", pc::keys::kShiftTab);
    add("kent", pc::keys::kEnter);
    return sequences;
}

}  // namespace fkmenu::host::terminal
