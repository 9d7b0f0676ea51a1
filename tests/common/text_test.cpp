/*
 * Pins down the edge cases of the small text helpers: blanks and NULs, counts outside the text,
 * number conversion at the limits of 32 bits, and padding. The helpers are independent of each
 * other, and apart from UpperCase, which changes its argument in place, they are checked by their
 * return values.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace fkmenu::common {
namespace {

using namespace std::string_literals;

// The s suffix keeps the length of the literal; built from a plain C string, the text would end at
// its first NUL. Blanks and NULs go from both ends only, so the blank inside "ab c" stays.
TEST(Text, BlankAndTrimTreatNulAsABlank) {
    struct Case {
        std::string text;
        bool blank;
        std::string trimmed;
    };
    const Case cases[] = {
        {"", true, ""},       {"   ", true, ""},
        {"\0 \0"s, true, ""}, {" \0ab c\0 "s, false, "ab c"},
        {"x", false, "x"},    {"\xFF ", false, "\xFF"},  // bytes above 127 are ordinary characters
        {"\t", false, "\t"},                             // only blank and NUL count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsBlank(c.text), c.blank);
        EXPECT_EQ(Trim(c.text), c.trimmed);
    }
}

// Counts that are negative or too large are cut to what the text holds. MidOf counts from 1 and
// takes a start of 0 as 1 with the full length, so MidOf("abcdef", 0, 2) is "ab", not "a".
TEST(Text, LeftRightAndMidStayWithinTheText) {
    struct Case {
        std::string result;
        std::string expected;
    };
    const Case cases[] = {
        {LeftOf("abcdef", 2), "ab"},   {LeftOf("ab", 5), "ab"},
        {LeftOf("ab", 0), ""},         {LeftOf("ab", -3), ""},
        {RightOf("abcdef", 2), "ef"},  {RightOf("ab", 9), "ab"},
        {RightOf("ab", -1), ""},       {MidOf("abcdef", 2, 3), "bcd"},
        {MidOf("abcdef", 0, 2), "ab"}, {MidOf("abcdef", 5, 9), "ef"},
        {MidOf("abcdef", 6, 1), "f"},  {MidOf("abcdef", 7, 1), ""},
        {MidOf("abcdef", 2, 0), ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].result, cases[i].expected);
    }
}

TEST(Text, IntTextAndTextToInt) {
    EXPECT_EQ(IntText(0), "0");
    EXPECT_EQ(IntText(91125), "91125");
    EXPECT_EQ(IntText(-57), "-57");
    // The magnitude 2147483648 does not fit in an int32_t, so simply negating the value first
    // would overflow.
    EXPECT_EQ(IntText(INT32_MIN), "-2147483648");
    EXPECT_EQ(IntText(INT32_MAX), "2147483647");

    // Blanks are passed over even between the sign and the digits, and the first other character
    // ends the number: "12a34" gives 12. Text without digits gives 0, so the caller cannot tell it
    // from a real zero.
    struct Case {
        std::string text;
        int32_t value;
    };
    const Case cases[] = {
        {"91125", 91125},
        {"  42", 42},
        {"-17", -17},
        {"1 2 3", 123},  // blanks between digits
        {"12a34", 12},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {" - 5", -5},
        {"01001", 1001},
        {"7 ", 7},
        {"+3", 0},  // no plus sign
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextToInt(c.text), c.value);
    }
}

// The backquote and the opening brace are the neighbours of a and z in ASCII and catch a range
// that is off by one. Bytes 84h and E1h must not change, as a locale's own upper-casing might do.
TEST(Text, UpperCaseTouchesOnlyAsciiLetters) {
    std::string text = "abz AZ 09 \x84\xE1{`";
    UpperCase(text);
    EXPECT_EQ(text, "ABZ AZ 09 \x84\xE1{`");
}

// PadTo yields exactly the given width, so it also cuts: "abcdef" at 4 becomes "abcd".
TEST(Text, SpacesAndPadTo) {
    EXPECT_EQ(Spaces(3), "   ");
    EXPECT_EQ(Spaces(0), "");
    EXPECT_EQ(Spaces(-2), "");
    EXPECT_EQ(PadTo("ab", 4), "ab  ");
    EXPECT_EQ(PadTo("abcdef", 4), "abcd");
    EXPECT_EQ(PadTo("ab", 0), "");
}

}  // namespace
}  // namespace fkmenu::common
