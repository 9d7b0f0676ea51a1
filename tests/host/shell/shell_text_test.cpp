#include "host/shell/shell_text.h"

#include <gtest/gtest.h>

#include <string>

namespace fkmenu::host::shell {
namespace {

TEST(Cp437ToCodeset, EachByteAsThePcShowsItInTheCharacterSet) {
    struct Case {
        const char* codeset;
        std::string text;  // code page 437
        std::string converted;
    };
    const Case cases[] = {
        {"UTF-8", "cd Caf\x82", "cd Caf\xC3\xA9"},
        {"utf8", "\x9C\xC4\xE1", "\xC2\xA3\xE2\x94\x80\xC3\x9F"},  // pound, box line, sharp s
        {"ISO-8859-1", "cd Caf\x82", "cd Caf\xE9"},
        {"ISO-8859-1", "\x9C\xC4\xE1", "\xA3?\xDF"},  // no box drawing in Latin-1
        {"ISO-8859-15", "\x9C \xAB", "\xA3 ?"},       // no one-half in Latin-9
        {"LATIN1", "\x82\xC4\xAB\xFF",
         "\xE9?\xBD\xA0"},  // e acute, box line, one-half, no-break space
        {"ANSI_X3.4-1968", "echo \x82t\x82", "echo ?t?"},
        {"US-ASCII", "\xE1\xDB", "??"},
        {"NO-SUCH-SET", "a\x82z", "a?z"},
        // Below 80h nothing changes, control characters included.
        {"UTF-8", "a\tb\x01\x1B\x7F", "a\tb\x01\x1B\x7F"},
        {"ISO-8859-1", "a\tb\x01\x1B\x7F", "a\tb\x01\x1B\x7F"},
        {"ISO-8859-1", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codeset) + ": " + c.text);
        EXPECT_EQ(Cp437ToCodeset(c.text, c.codeset), c.converted);
    }
}

}  // namespace
}  // namespace fkmenu::host::shell
