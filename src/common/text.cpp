/*
 * Tests, cuts, converts and pads byte strings. Counts and positions outside the text give a
 * shorter or empty result instead of an error, so callers can pass them unchecked. Results are new
 * values; UpperCase alone changes its argument.
 */
#include "common/text.h"

#include <algorithm>

namespace fkmenu::common {
namespace {

bool IsBlankCharacter(char c) {
    return c == ' ' || c == '\0';
}

// A signed length, so that it compares correctly with counts that may be negative.
int Length(std::string_view text) {
    return static_cast<int>(text.size());
}

}  // namespace

bool IsBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), IsBlankCharacter);
}

std::string Trim(std::string_view text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsBlankCharacter(text[first])) ++first;
    while (last > first && IsBlankCharacter(text[last - 1])) --last;
    return std::string(text.substr(first, last - first));
}

std::string LeftOf(std::string_view text, int n) {
    if (n <= 0) return {};
    return std::string(text.substr(0, static_cast<size_t>(std::min(n, Length(text)))));
}

std::string RightOf(std::string_view text, int n) {
    if (n <= 0) return {};
    const int count = std::min(n, Length(text));
    return std::string(text.substr(text.size() - static_cast<size_t>(count)));
}

std::string MidOf(std::string_view text, int start, int n) {
    if (n <= 0) return {};
    // Turns the 1-based start into an offset: "abcdef" from 3 for 2 gives "cd".
    const int from = std::max(start, 1) - 1;
    // Needed because substr throws for an offset beyond the end; a count that is too large it
    // simply cuts.
    if (from >= Length(text)) return {};
    return std::string(text.substr(static_cast<size_t>(from), static_cast<size_t>(n)));
}

std::string IntText(int32_t n) {
    // Through the unsigned magnitude, so that the most negative value has one.
    uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    std::string digits;
    // Digits come out last first, so -120 is built as "021-" and then reversed. The loop runs at
    // least once, which gives "0" for zero.
    do {
        digits.push_back(static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (n < 0) digits.push_back('-');
    std::reverse(digits.begin(), digits.end());
    return digits;
}

int32_t TextToInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    // Unsigned arithmetic wraps like the 32-bit register the value lives in.
    uint32_t value = 0;
    // " -1 2x" gives -12. A text without digits gives 0, and a NUL ends the number because only
    // the blank is passed over here.
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ') continue;
        if (c < '0' || c > '9') break;
        value = value * 10u + static_cast<uint32_t>(c - '0');
    }
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

void UpperCase(std::string& text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
}

std::string Spaces(int n) {
    return n <= 0 ? std::string() : std::string(static_cast<size_t>(n), ' ');
}

std::string PadTo(std::string_view text, int width) {
    std::string result = LeftOf(text, width);
    // A negative width gives an empty text, since LeftOf and Spaces both return nothing for it.
    result.append(Spaces(width - Length(result)));
    return result;
}

}  // namespace fkmenu::common
