/*
 * Checks the mapping between code page 437 bytes and what is shown or typed for them: UTF-8
 * glyphs, Unicode characters and plain ASCII substitutes. Chosen bytes are compared with fixed
 * glyphs, then all 256 are walked to prove that the mapping can be reversed.
 */
#include "common/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace fkmenu::common {
namespace {

TEST(Cp437Test, GlyphsOfChosenBytes) {
    const struct {
        uint8_t byte;
        const char* utf8;
    } cases[] = {
        {0x00, " "}, {0x01, "☺"}, {0x02, "☻"}, {0x03, "♥"},      {0x07, "•"}, {0x0D, "♪"},
        {0x1A, "→"}, {0x1F, "▼"}, {0x20, " "}, {0x41, "A"},      {0x7E, "~"}, {0x7F, "⌂"},
        {0x80, "Ç"}, {0x81, "ü"}, {0x82, "é"}, {0x9E, "₧"},      {0xB0, "░"}, {0xB3, "│"},
        {0xC1, "┴"}, {0xC4, "─"}, {0xC9, "╔"}, {0xDB, "█"},      {0xE1, "ß"}, {0xE6, "µ"},
        {0xF9, "∙"}, {0xFA, "·"}, {0xFE, "■"}, {0xFF, "\u00A0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.byte);
        EXPECT_EQ(Cp437ToUtf8(c.byte), c.utf8);
    }
}

// Byte FFh passes as a glyph of its own because it maps to the no-break space, not to the ordinary
// blank of 20h.
TEST(Cp437Test, EveryByteHasItsOwnGlyphAndComesBack) {
    std::set<std::string> seen;
    for (int i = 0; i < 256; ++i) {
        const auto byte = static_cast<uint8_t>(i);
        SCOPED_TRACE(i);
        const auto utf8 = std::string(Cp437ToUtf8(byte));
        EXPECT_FALSE(utf8.empty());
        // 00h shows as a blank like 20h; every other glyph is the byte's own.
        if (byte != 0) {
            // insert reports false when the string is already in the set, so two bytes sharing a
            // glyph fail here.
            EXPECT_TRUE(seen.insert(utf8).second) << "glyph used twice";
            // Byte 0 has to stay out of this check: its blank leads back to 20h.
            EXPECT_EQ(Cp437FromUnicode(Cp437ToUnicode(byte)), byte);
        }
        const char ascii = Cp437ToAscii(byte);
        // Where char is signed, a byte from 80h up passed through unchanged would be negative and
        // fail the first comparison.
        EXPECT_TRUE(ascii >= 0x20 && ascii < 0x7F);
    }
}

// Typing accepts more than the exact glyphs: Greek beta finds E1h, shown as ß, and Greek mu finds
// E6h, shown as the micro sign. Characters without a counterpart give no value instead of a
// substitute.
TEST(Cp437Test, TypedCharacters) {
    const struct {
        char32_t character;
        std::optional<uint8_t> byte;
    } cases[] = {
        {U' ', 0x20},         {U'é', 0x82},         {U'ü', 0x81},
        {U'\u03B2', 0xE1},    {U'\u03BC', 0xE6},    {U'\u2126', 0xEA},
        {U'€', std::nullopt}, {U'ő', std::nullopt}, {U'\U0001F600', std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.character));
        EXPECT_EQ(Cp437FromUnicode(c.character), c.byte);
    }
}

// Accented letters lose their accent, and lines, corners and blocks become rough ASCII shapes.
TEST(Cp437Test, AsciiStandIns) {
    EXPECT_EQ(Cp437ToAscii('A'), 'A');
    EXPECT_EQ(Cp437ToAscii(0x82), 'e');
    EXPECT_EQ(Cp437ToAscii(0xC4), '-');
    EXPECT_EQ(Cp437ToAscii(0xB3), '|');
    EXPECT_EQ(Cp437ToAscii(0xC9), '+');
    EXPECT_EQ(Cp437ToAscii(0xDB), '#');
    EXPECT_EQ(Cp437ToAscii(0x00), ' ');
}

}  // namespace
}  // namespace fkmenu::common
