/*
 * Turns menu text into TOML and TOML strings into menu bytes. On the way out, lists are laid out
 * by ArrayLine, which passes each item through Quoted. On the way in, Cp437Text decodes a node's
 * UTF-8 one code point at a time and maps each to one code page 437 byte. A node it can't take
 * yields no value but an entry in the caller's Faults, so reading can go on and First later picks
 * the fault to report.
 */
#include "store/text/private/text_values.h"

#include <algorithm>

#include "common/cp437.h"

namespace fkmenu::store::detail {
namespace {

// An array written on one line while the line stays this short.
constexpr size_t kInlineArrayBytes = 100;

// The next code point of valid UTF-8 (the parser has checked it) from `at`.
char32_t NextCodePoint(std::string_view text, size_t& at) {
    // Moves `at` past the whole character, so `at` must be below the text's size on entry. The
    // lead byte's size gives the count of continuation bytes, each adding six bits: C3 A9 gives 3,
    // then (3 << 6) | 0x29 = U+00E9.
    const auto lead = static_cast<uint8_t>(text[at++]);
    int more = 0;
    char32_t c = lead;
    if (lead >= 0xF0) {
        c = lead & 0x07u;
        more = 3;
    } else if (lead >= 0xE0) {
        c = lead & 0x0Fu;
        more = 2;
    } else if (lead >= 0xC0) {
        c = lead & 0x1Fu;
        more = 1;
    }
    for (; more > 0 && at < text.size(); --more) {
        c = (c << 6) | (static_cast<uint8_t>(text[at++]) & 0x3Fu);
    }
    return c;
}

std::string CodePointName(char32_t c) {
    static constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string digits;
    // Digits come out lowest first, hence the insertion at the front; the size test pads to four,
    // so 0x7 becomes U+0007 and zero still ends.
    for (char32_t rest = c; rest != 0 || digits.size() < 4; rest >>= 4) {
        digits.insert(digits.begin(), kHex[rest & 0xFu]);
    }
    return "U+" + digits;
}

}  // namespace

std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') quoted.push_back('\\');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::string ArrayLine(std::string_view name, const std::vector<std::string>& texts) {
    std::string line = std::string(name) + " = [";
    for (size_t i = 0; i < texts.size(); ++i) line += (i == 0 ? "" : ", ") + Quoted(texts[i]);
    line += "]\n";
    // The size counts the name, the brackets and the line feed too. An empty list stays on one
    // line as `name = []`.
    if (line.size() <= kInlineArrayBytes) return line;
    line = std::string(name) + " = [\n";
    // TOML allows the comma after the last item of an array, so each item is written alike.
    for (const std::string& text : texts) line += "    " + Quoted(text) + ",\n";
    return line + "]\n";
}

void Faults::Add(const toml::source_region& where, std::string what) {
    // A region without a position has line and column 0; raising them to 1 keeps the 1-based
    // promise of MenuTextError.
    found.push_back({static_cast<int>(std::max<toml::source_index>(where.begin.line, 1)),
                     static_cast<int>(std::max<toml::source_index>(where.begin.column, 1)),
                     std::move(what)});
}

std::optional<MenuTextError> Faults::First() const {
    if (found.empty()) return std::nullopt;
    // Of faults at the same place, the one added first wins, as min_element returns the earliest
    // of equals.
    return *std::min_element(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
}

// The parser's words on one line: it quotes what it saw, a line feed included.
std::string OneLine(std::string_view words) {
    static constexpr std::string_view kHex = "0123456789abcdef";
    std::string line;
    for (const char c : words) {
        const auto byte = static_cast<uint8_t>(c);
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if (c == '\t') {
            // The unsigned byte matters from here: UTF-8 bytes of 0x80 and up would be negative in
            // a signed char and be taken for control characters. Escape, 0x1B, becomes \x1b.
            line += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            line += "\\x";
            line.push_back(kHex[byte >> 4]);
            line.push_back(kHex[byte & 0xFu]);
        } else {
            line.push_back(c);
        }
    }
    return line;
}

// The node as code page 437 bytes of at most `limit` characters; `what` names
// it in a fault ("title", "description", "step").
std::optional<std::string> Cp437Text(const toml::node& node, std::string_view what, uint32_t limit,
                                     Faults& faults) {
    const std::optional<std::string_view> utf8 = node.value<std::string_view>();
    if (!node.is_string() || !utf8) {
        faults.Add(node.source(),
                   std::string("a ") + std::string(what) + " must be a string in double quotes");
        return std::nullopt;
    }
    std::string bytes;
    for (size_t at = 0; at < utf8->size();) {
        const size_t start = at;
        const char32_t c = NextCodePoint(*utf8, at);
        const std::optional<uint8_t> byte = common::Cp437FromUnicode(c);
        if (!byte) {
            // A control character is named rather than quoted: a line feed or a
            // carriage return in the message would break its one line.
            const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
            const std::string shown =
                control ? std::string("a control character")
                        : "\"" + std::string(utf8->substr(start, at - start)) + "\"";
            // The place given is where the string starts, not the character within it, and the
            // first such character ends the reading.
            faults.Add(node.source(),
                       shown + " (" + CodePointName(c) + ") has no code page 437 form");
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(*byte));
    }
    // One byte was stored per character, so this counts characters rather than UTF-8 bytes: "é"
    // counts once. An empty string passes and gives an empty value, which differs from none.
    if (bytes.size() > limit) {
        faults.Add(node.source(), "a " + std::string(what) + " has at most " +
                                      std::to_string(limit) + " characters, this one " +
                                      std::to_string(bytes.size()));
        return std::nullopt;
    }
    return bytes;
}

}  // namespace fkmenu::store::detail
