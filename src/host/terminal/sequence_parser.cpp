#include "host/terminal/sequence_parser.h"

#include <algorithm>
#include <array>
#include <functional>

#include "host/terminal/control_sequences.h"

namespace fkmenu::host::terminal {
namespace {

using Sequence = KeySequence;
using What = Sequence::What;
using Key = Sequence::Key;

constexpr char kEsc = 0x1B;
constexpr int kAlt = kModifierAlt;
constexpr int kCtrl = kModifierCtrl;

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

// The key of a control byte: Backspace, Tab and Enter by their own names, the others
// as Ctrl with a letter or with @ \ ] ^ _.
Sequence ControlKey(uint8_t c) {
    if (c == 0x08 || c == 0x7F) return MakeKey(Key::Backspace);
    if (c == 0x09) return MakeKey(Key::Tab);
    if (c == 0x0A || c == 0x0D) return MakeKey(Key::Enter);
    if (c >= 0x01 && c <= 0x1A) return CharacterKey(c + U'a' - 1, kCtrl);
    return CharacterKey(c + U'@', kCtrl);
}

// Longest first, in the order given among those of one length. The lengths are few,
// so each is gathered in turn rather than sorting the strings themselves.
std::vector<std::pair<std::string, pc::KeyWord>> LongestFirst(
    std::vector<std::pair<std::string, pc::KeyWord>> keys) {
    std::vector<size_t> lengths;
    for (const auto& key : keys) {
        if (std::find(lengths.begin(), lengths.end(), key.first.size()) == lengths.end()) {
            lengths.push_back(key.first.size());
        }
    }
    std::sort(lengths.begin(), lengths.end(), std::greater<>());
    std::vector<std::pair<std::string, pc::KeyWord>> ordered;
    ordered.reserve(keys.size());
    for (const size_t length : lengths) {
        for (auto& key : keys) {
            if (key.first.size() == length) ordered.push_back(std::move(key));
        }
    }
    return ordered;
}

}  // namespace

SequenceParser::SequenceParser(std::vector<std::pair<std::string, pc::KeyWord>> terminfoKeys,
                               std::chrono::milliseconds escapeTimeout,
                               std::chrono::milliseconds pasteTimeout)
    : terminfoKeys_(std::move(terminfoKeys)),
      escapeTimeout_(escapeTimeout),
      pasteTimeout_(pasteTimeout) {
    // Only sequences the built-in forms cannot recognise need the terminal's own list;
    // the longest one wins.
    std::erase_if(terminfoKeys_,
                  [](const auto& key) { return key.first.size() < 2 || key.first[0] != kEsc; });
    terminfoKeys_ = LongestFirst(std::move(terminfoKeys_));
}

void SequenceParser::Feed(std::string_view bytes, std::chrono::milliseconds now) {
    if (bytes.empty()) return;
    ResolveTimedOut(now);
    pending_.append(bytes);
    lastByteTime_ = now;
    Parse(false);
}

void SequenceParser::Tick(std::chrono::milliseconds now) {
    ResolveTimedOut(now);
    if (pasting_ && pending_.empty() && now >= lastByteTime_ + pasteTimeout_) pasting_ = false;
}

void SequenceParser::ResolveTimedOut(std::chrono::milliseconds now) {
    if ((!pending_.empty() || discarding_) && now >= lastByteTime_ + escapeTimeout_) {
        discarding_ = false;
        Parse(true);
    }
}

std::optional<std::chrono::milliseconds> SequenceParser::Deadline() const {
    if (!pending_.empty() || discarding_) return lastByteTime_ + escapeTimeout_;
    if (pasting_) return lastByteTime_ + pasteTimeout_;
    return std::nullopt;
}

std::vector<KeySequence> SequenceParser::TakeSequences() {
    return std::exchange(sequences_, {});
}

void SequenceParser::Parse(bool timedOut) {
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
            if (IsFinalByte(c)) discarding_ = false;
            continue;
        }
        const size_t taken = ParseOne(rest, timedOut);
        if (taken == 0) break;
        rest.remove_prefix(std::min(taken, rest.size()));
    }
    pending_.erase(0, pending_.size() - rest.size());
}

size_t SequenceParser::ParseOne(std::string_view bytes, bool timedOut) {
    if (pasting_) return ParsePasted(bytes, timedOut);
    const auto c = static_cast<uint8_t>(bytes[0]);
    if (c == kEsc) return ParseEscape(bytes, timedOut);
    if (c < 0x20 || c == 0x7F) {
        Emit(ControlKey(c));
        return 1;
    }
    return ParseCharacter(bytes, timedOut);
}

size_t SequenceParser::ParseCharacter(std::string_view bytes, bool timedOut, bool pasted) {
    const auto c = static_cast<uint8_t>(bytes[0]);
    char32_t character = c;
    size_t length = 1;
    if (c >= 0x80 && utf8_) {
        const int utf8Length = Utf8Length(bytes, character);
        if (utf8Length < 0) return static_cast<size_t>(-utf8Length);  // broken: dropped
        if (utf8Length == 0) return timedOut ? bytes.size() : 0;
        length = static_cast<size_t>(utf8Length);
    }
    Sequence sequence = CharacterKey(character);
    sequence.pasted = pasted;
    Emit(std::move(sequence));
    return length;
}

size_t SequenceParser::ParseEscape(std::string_view bytes, bool timedOut) {
    if (bytes.size() == 1) {
        if (!timedOut) return 0;
        Emit(MakeKey(Key::Escape));
        return 1;
    }
    // The forms an Escape starts, by the byte after it; the first that matches parses.
    struct Form {
        bool (*starts)(uint8_t next);
        Escaped (SequenceParser::*parse)(std::string_view bytes, bool timedOut);
    };
    static constexpr std::array<Form, 5> kForms = {{
        {[](uint8_t next) { return next == '[' || next == 'O'; }, &SequenceParser::ParseIntroduced},
        {[](uint8_t next) { return next == kEsc; }, &SequenceParser::ParseAltPrefixed},
        {[](uint8_t next) { return next == ']' || next == 'P' || next == '_' || next == '^'; },
         &SequenceParser::ParseControlString},
        {[](uint8_t next) { return next < 0x20 || next == 0x7F; },
         &SequenceParser::ParseAltControl},
        {[](uint8_t) { return true; }, &SequenceParser::ParseAltCharacter},
    }};
    const auto next = static_cast<uint8_t>(bytes[1]);
    const Form& form = *std::find_if(kForms.begin(), kForms.end(),
                                     [next](const Form& f) { return f.starts(next); });
    Escaped escaped = (this->*form.parse)(bytes, timedOut);
    if (escaped.settled) return escaped.length;
    return FinishEscaped(bytes, timedOut, std::move(escaped));
}

SequenceParser::Escaped SequenceParser::Settled(size_t length) {
    return {length, true, {}, false};
}

SequenceParser::Escaped SequenceParser::ParseIntroduced(std::string_view bytes, bool timedOut) {
    const auto next = static_cast<uint8_t>(bytes[1]);
    if (next == '[' && mouseReports_ && bytes.size() >= 3 && bytes[2] == 'M') {
        if (const std::optional<size_t> taken = ParseOldMouse(bytes, timedOut)) {
            return Settled(*taken);
        }
    }
    Escaped escaped;
    bool overlong = false;
    escaped.length = next == '[' ? ParseCsi(bytes, escaped.sequence, overlong)
                                 : ParseSs3(bytes, escaped.sequence);
    if (overlong) {
        discarding_ = true;
        return Settled(escaped.length);
    }
    if (escaped.length == 0) {
        if (!timedOut) return Settled(0);
        if (bytes.size() > 2) return Settled(bytes.size());  // an unfinished sequence: dropped
        // ESC [ or ESC O alone: Alt with that key.
        escaped.sequence = CharacterKey(static_cast<char32_t>(next), kAlt);
        escaped.length = 2;
    }
    return escaped;
}

std::optional<size_t> SequenceParser::ParseOldMouse(std::string_view bytes, bool timedOut) {
    // The old form of a mouse report: the button code, the column and the row, each
    // plus 32, as bytes. With a control byte among them it is CSI M of its own.
    if (bytes.size() < 6) return timedOut ? bytes.size() : 0;
    auto value = [&bytes](size_t at) { return static_cast<uint8_t>(bytes[at]) - 32; };
    if (value(3) < 0 || value(4) < 0 || value(5) < 0) return std::nullopt;
    Sequence sequence;
    sequence.what = What::Mouse;
    sequence.code = value(3);
    sequence.column = value(4);
    sequence.row = value(5);
    // A release says only that, with the button bits 3.
    sequence.event = (sequence.code & 3) == 3 && (sequence.code & 0x60) == 0 ? KeyEventType::Release
                                                                             : KeyEventType::Press;
    Emit(std::move(sequence));
    return 6;
}

SequenceParser::Escaped SequenceParser::ParseAltPrefixed(std::string_view bytes, bool timedOut) {
    // ESC ahead of a sequence: the key with Alt (rxvt, and xterm's Alt as Escape).
    const std::string_view inner = bytes.substr(1);
    Escaped escaped;
    escaped.altPrefix = true;
    if (inner.size() >= 2 && (inner[1] == '[' || inner[1] == 'O')) {
        bool overlong = false;
        escaped.length = inner[1] == '[' ? ParseCsi(inner, escaped.sequence, overlong)
                                         : ParseSs3(inner, escaped.sequence);
        if (overlong) {
            discarding_ = true;
            return Settled(escaped.length + 1);
        }
        if (escaped.length == 0) return Settled(timedOut ? bytes.size() : 0);
        escaped.length += 1;
        return escaped;
    }
    if (inner.size() == 1 && !timedOut) return Settled(0);
    escaped.sequence = MakeKey(Key::Escape);
    escaped.length = 2;
    return escaped;
}

SequenceParser::Escaped SequenceParser::ParseControlString(std::string_view bytes, bool timedOut) {
    // A control string (an answer such as OSC or DCS) ends at BEL or ESC \; the same
    // introducer alone is Alt with that key.
    const auto next = static_cast<uint8_t>(bytes[1]);
    if (bytes.size() == 2 && !timedOut) return Settled(0);
    const auto third = bytes.size() > 2 ? static_cast<uint8_t>(bytes[2]) : uint8_t{0};
    if ((third < 0x20 || third > 0x3F) && !(next == '_' && third == 'G')) {
        return {2, false, CharacterKey(next, kAlt), false};
    }
    for (size_t i = 2; i < bytes.size(); ++i) {
        if (bytes[i] == 0x07) {
            if (next == 'P') ParseDeviceControl(bytes.substr(2, i - 2));
            return Settled(i + 1);
        }
        if (bytes[i] == kEsc) {
            if (i + 1 == bytes.size()) break;
            if (next == 'P') ParseDeviceControl(bytes.substr(2, i - 2));
            return Settled(bytes[i + 1] == '\\' ? i + 2 : i);
        }
    }
    if (bytes.size() >= kMaxSequenceBytes) {
        discarding_ = true;
        return Settled(bytes.size());
    }
    return Settled(timedOut ? bytes.size() : 0);
}

SequenceParser::Escaped SequenceParser::ParseAltControl(std::string_view bytes, bool) {
    // Alt with a control key; Ctrl with @ \ ] ^ _ has no Alt form.
    const auto next = static_cast<uint8_t>(bytes[1]);
    const bool noAltForm = next == 0x00 || (next >= 0x1C && next <= 0x1F);
    Sequence sequence = noAltForm ? Sequence{} : ControlKey(next);
    sequence.modifiers |= kAlt;
    return {2, false, std::move(sequence), false};
}

SequenceParser::Escaped SequenceParser::ParseAltCharacter(std::string_view bytes, bool timedOut) {
    const auto next = static_cast<uint8_t>(bytes[1]);
    if (next < 0x80 || !utf8_) return {2, false, CharacterKey(next, kAlt), false};
    char32_t character = 0;
    const int charLength = Utf8Length(bytes.substr(1), character);
    if (charLength == 0) return Settled(timedOut ? bytes.size() : 0);
    // Alt with a character outside ASCII has no key word; a broken one is dropped too.
    return Settled(1 + static_cast<size_t>(charLength < 0 ? -charLength : charLength));
}

size_t SequenceParser::FinishEscaped(std::string_view bytes, bool timedOut, Escaped escaped) {
    Sequence& sequence = escaped.sequence;
    size_t length = escaped.length;
    if (!escaped.altPrefix) {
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
    if (escaped.altPrefix) sequence.modifiers |= kAlt;
    if (sequence.what == What::PasteStart && !escaped.altPrefix) {
        pasting_ = true;
        pastedReturn_ = false;
        return length;
    }
    Emit(std::move(sequence));
    return length;
}

size_t SequenceParser::ParsePasted(std::string_view bytes, bool timedOut) {
    static constexpr std::string_view kPasteEnd = "\x1b[201~";
    const auto c = static_cast<uint8_t>(bytes[0]);
    const bool afterReturn = std::exchange(pastedReturn_, false);
    if (c == kEsc) {
        if (bytes.starts_with(kPasteEnd)) {
            pasting_ = false;
            return kPasteEnd.size();
        }
        if (kPasteEnd.starts_with(bytes)) {
            if (!timedOut) return 0;
            // A paste cut short: an Escape that waits alone is the user's key again.
            pasting_ = false;
            return ParseEscape(bytes, timedOut);
        }
        return 1;  // no key sequence comes out of a paste
    }
    if (c == 0x0D || c == 0x0A) {
        pastedReturn_ = c == 0x0D;
        if (c == 0x0D || !afterReturn) EmitPasted(MakeKey(Key::Enter));
        return 1;
    }
    if (c == 0x09) {
        EmitPasted(CharacterKey(U' '));  // a tab typed into a field is a blank
        return 1;
    }
    if (c < 0x20 || c == 0x7F) return 1;
    return ParseCharacter(bytes, timedOut, true);
}

void SequenceParser::EmitPasted(KeySequence sequence) {
    sequence.pasted = true;
    Emit(std::move(sequence));
}

void SequenceParser::ParseDeviceControl(std::string_view body) {
    // The answer to the cursor style request: 1 $ r, the style's number, SP q.
    if (!body.starts_with("1$r") || !body.ends_with(" q")) return;
    const std::string_view digits = body.substr(3, body.size() - 5);
    if (digits.empty() || digits.size() > 2 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return;
    }
    Sequence sequence;
    sequence.what = What::CursorStyle;
    for (const char c : digits) sequence.code = sequence.code * 10 + (c - '0');
    Emit(std::move(sequence));
}

void SequenceParser::Emit(KeySequence sequence) {
    if (sequence.what != What::Unknown) sequences_.push_back(std::move(sequence));
}

}  // namespace fkmenu::host::terminal
