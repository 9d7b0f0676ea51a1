#include "host/plain/plain_text.h"

#include <cstdint>
#include <optional>

#include "common/cp437.h"
#include "host/locale_codeset.h"
#include "host/shell/shell_text.h"

namespace fkmenu::host::plain {

namespace {

constexpr char kNoForm = '?';

bool IsControl(uint8_t byte) {
    return byte < 0x20 || byte == 0x7F;
}

// One character of UTF-8 from `at`, moved past it; nullopt for a malformed one,
// of which one byte is passed over.
std::optional<char32_t> NextCodePoint(std::string_view text, size_t& at) {
    const auto lead = static_cast<uint8_t>(text[at++]);
    if (lead < 0x80) return lead;
    int more = 0;
    char32_t point = 0;
    if ((lead & 0xE0) == 0xC0) {
        more = 1;
        point = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2;
        point = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3;
        point = lead & 0x07u;
    } else {
        return std::nullopt;
    }
    for (int i = 0; i < more; ++i) {
        if (at >= text.size()) return std::nullopt;
        const auto next = static_cast<uint8_t>(text[at]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        point = (point << 6) | (next & 0x3Fu);
        ++at;
    }
    return point;
}

}  // namespace

std::string PlainText(std::string_view text, std::string_view codeset) {
    const bool utf8 = IsUtf8Codeset(codeset);
    std::string shown;
    shown.reserve(text.size());
    size_t from = 0;
    auto flush = [&](size_t to) {
        if (to > from) shown += shell::Cp437ToCodeset(text.substr(from, to - from), codeset);
    };
    for (size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<uint8_t>(text[at]);
        if (!IsControl(byte)) continue;
        flush(at);
        from = at + 1;
        if (utf8) {
            shown += common::Cp437ToUtf8(byte);
        } else {
            shown += common::Cp437ToAscii(byte);
        }
    }
    flush(text.size());
    if (utf8) return shown;
    // A character set converted by the C library might still give a byte that a
    // terminal takes for a control of the C1 range.
    for (char& c : shown) {
        const auto byte = static_cast<uint8_t>(c);
        if (IsControl(byte) || (byte >= 0x80 && byte < 0xA0)) c = kNoForm;
    }
    return shown;
}

std::string TypedText(std::string_view typed, std::string_view codeset) {
    const bool utf8 = IsUtf8Codeset(codeset);
    const bool latin1 = IsLatin1Codeset(codeset);
    std::string text;
    for (size_t at = 0; at < typed.size();) {
        std::optional<char32_t> point;
        if (utf8) {
            point = NextCodePoint(typed, at);
        } else {
            const auto byte = static_cast<uint8_t>(typed[at++]);
            if (byte < 0x80 || latin1) point = byte;
        }
        if (point && (*point < 0x20 || (*point >= 0x7F && *point < 0xA0))) continue;
        const std::optional<uint8_t> byte =
            point ? common::Cp437FromUnicode(*point) : std::optional<uint8_t>();
        text += byte ? static_cast<char>(*byte) : kNoForm;
    }
    return text;
}

}  // namespace fkmenu::host::plain
