// The plain line mode's text at its edge: nothing that a terminal takes for a
// control leaves it, whatever a description holds, and typed lines come back
// as code page 437.
#include "host/plain/plain_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace fkmenu::host::plain {
namespace {

// Every byte a character to show: no C0 control, no DEL, and (outside UTF-8) no
// byte of the C1 range, such as 9Bh, which some terminals read as CSI.
bool OnlyCharacters(std::string_view text, bool utf8) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
        if (!utf8 && byte >= 0x80 && byte < 0xA0) return false;
    }
    return true;
}

TEST(PlainText, ShowsEveryByteAsACharacterInEachCharacterSet) {
    struct Case {
        std::string_view codeset;
        std::string_view text;
        std::string shown;
    };
    const std::string everyByte = [] {
        std::string bytes;
        for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
        return bytes;
    }();
    // clang-format off
    const Case cases[] = {
        {"UTF-8",          "Caf\x82 \x9b\x1b[2J", "Caf\xC3\xA9 \xC2\xA2\xE2\x86\x90[2J"},  // é ¢ ←[2J
        {"UTF-8",          std::string_view("\x00\x01\x7F", 3), " \xE2\x98\xBA\xE2\x8C\x82"},
        {"ISO-8859-1",     "Caf\x82 \x9b\x1b[2J", "Caf\xE9 \xA2*[2J"},
        {"ANSI_X3.4-1968", "Caf\x82 \x1b\x07",    "Caf? **"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codeset);
        EXPECT_EQ(PlainText(c.text, c.codeset), c.shown);
    }
    for (const std::string_view codeset :
         {"UTF-8", "ISO-8859-1", "ANSI_X3.4-1968", "ISO-8859-15"}) {
        SCOPED_TRACE(codeset);
        EXPECT_TRUE(OnlyCharacters(PlainText(everyByte, codeset), codeset == "UTF-8"));
    }
}

TEST(PlainText, TypedLinesComeBackAsCodePage437) {
    struct Case {
        std::string_view codeset;
        std::string_view typed;
        std::string text;
    };
    // clang-format off
    const Case cases[] = {
        {"UTF-8",          "Caf\xC3\xA9",     "Caf\x82"},
        {"UTF-8",          "a\tb\x1b" "c",    "abc"},       // control characters dropped
        {"UTF-8",          "\xE2\x82\xAC!",   "?!"},        // the euro sign: no form
        {"UTF-8",          "\xC3(",           "?("},        // broken UTF-8
        {"ISO-8859-1",     "Caf\xE9",         "Caf\x82"},
        {"ANSI_X3.4-1968", "Caf\xE9",         "Caf?"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codeset) + ": " + std::string(c.typed));
        EXPECT_EQ(TypedText(c.typed, c.codeset), c.text);
    }
}

}  // namespace
}  // namespace fkmenu::host::plain
