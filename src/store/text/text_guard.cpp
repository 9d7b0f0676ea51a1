#include "store/text/text_guard.h"

#include <algorithm>
#include <cstdint>

namespace fkmenu::store {
namespace {

enum class Lexeme : uint8_t { Plain, Comment, Basic, Literal, MultiBasic, MultiLiteral };

bool At(std::string_view text, size_t at, std::string_view what) {
    return text.substr(at, what.size()) == what;
}

// The characters (not the bytes of their UTF-8 forms) from `from` to `to`, plus one.
int ColumnOf(std::string_view text, size_t from, size_t to) {
    const auto characters =
        std::count_if(text.begin() + static_cast<std::ptrdiff_t>(from),
                      text.begin() + static_cast<std::ptrdiff_t>(to),
                      [](char c) { return (static_cast<uint8_t>(c) & 0xC0u) != 0x80u; });
    return static_cast<int>(characters) + 1;
}

// Past a closing """ or ''': up to two more quotes belong to the string.
size_t PastClosing(std::string_view text, size_t at, char quote) {
    at += 3;
    for (int more = 0; more < 2 && at < text.size() && text[at] == quote; ++more) ++at;
    return at;
}

bool OpensString(char last) {
    return last == '\n' || last == '=' || last == '[' || last == ',' || last == '{' || last == '.';
}

}  // namespace

std::optional<MenuTextError> FindCharacterOutsideQuotes(std::string_view text) {
    Lexeme in = Lexeme::Plain;
    // The last character outside strings other than a blank, a line feed at a
    // line's start: a quote opens a string only where one may begin. Elsewhere
    // (after a number, say) the parser scans on over it as part of a bare value.
    char last = '\n';
    int line = 1;
    size_t lineStart = 0;
    for (size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (c == '\n') {
            ++line;
            lineStart = at + 1;
            if (in == Lexeme::Plain || in == Lexeme::Comment) last = '\n';
            // A line ends a comment, and a one-line string (unclosed: the parser says so).
            if (in == Lexeme::Comment || in == Lexeme::Basic || in == Lexeme::Literal) {
                in = Lexeme::Plain;
            }
            ++at;
            continue;
        }
        switch (in) {
            case Lexeme::Plain:
                if (static_cast<uint8_t>(c) >= 0x80) {
                    return MenuTextError{line, ColumnOf(text, lineStart, at),
                                         "a character beyond ASCII outside quotes (TOML allows "
                                         "them only in strings and comments)"};
                }
                if (c == '#') in = Lexeme::Comment;
                if (c == '"' && OpensString(last)) {
                    in = At(text, at, "\"\"\"") ? Lexeme::MultiBasic : Lexeme::Basic;
                }
                if (c == '\'' && OpensString(last)) {
                    in = At(text, at, "'''") ? Lexeme::MultiLiteral : Lexeme::Literal;
                }
                if (c != ' ' && c != '\t') last = c;
                at += in == Lexeme::MultiBasic || in == Lexeme::MultiLiteral ? 3 : 1;
                continue;
            case Lexeme::Comment:
                break;
            case Lexeme::Basic:
            case Lexeme::MultiBasic:
                // In a multi-line string the parser tests the character after a
                // backslash for a blank, and after a backslash that ends a line every
                // one up to the next that is not a blank: none of those may be beyond
                // ASCII either (though TOML would take one after a line's end).
                if (c == '\\' && in == Lexeme::MultiBasic) {
                    size_t next = at + 1;
                    bool continued = false;
                    while (next < text.size() && (text[next] == ' ' || text[next] == '\t' ||
                                                  text[next] == '\r' || text[next] == '\n')) {
                        if (text[next] == '\n') {
                            ++line;
                            lineStart = next + 1;
                        }
                        continued = true;
                        ++next;
                    }
                    if (next < text.size() && static_cast<uint8_t>(text[next]) >= 0x80) {
                        return MenuTextError{line, ColumnOf(text, lineStart, next),
                                             "a character beyond ASCII right after a backslash "
                                             "in a multi-line string, which is not taken"};
                    }
                    at = continued ? next : next + 1;
                    continue;
                }
                // An escape takes the next character with it, unless it ends the line.
                if (c == '\\' && at + 1 < text.size() && text[at + 1] != '\n') {
                    at += 2;
                    continue;
                }
                if (in == Lexeme::Basic && c == '"') in = Lexeme::Plain;
                if (in == Lexeme::MultiBasic && At(text, at, "\"\"\"")) {
                    in = Lexeme::Plain;
                    at = PastClosing(text, at, '"');
                    continue;
                }
                break;
            case Lexeme::Literal:
                if (c == '\'') in = Lexeme::Plain;
                break;
            case Lexeme::MultiLiteral:
                if (At(text, at, "'''")) {
                    in = Lexeme::Plain;
                    at = PastClosing(text, at, '\'');
                    continue;
                }
                break;
        }
        ++at;
    }
    return std::nullopt;
}

}  // namespace fkmenu::store
