/*
 * Checks which character set name the chosen locale yields, and how spellings of such names are
 * sorted into UTF-8, Latin-1 and ASCII. The locale cases set the environment variables through a
 * scoped guard, which puts them back before the next case begins. The classifier cases pass names
 * straight to the predicates and need no locale.
 */
#include "host/locale_codeset.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

#include "support/locales.h"

namespace fkmenu::host {
namespace {

// The three variables a locale is chosen by, set for the length of a test and
// put back afterwards.
class ScopedLocaleVariables {
public:
    // An empty string sets a variable to nothing, which the locale lookup treats like an unset
    // one, so a case can leave a variable out.
    ScopedLocaleVariables(const char* lcAll, const char* lcCtype, const char* lang) {
        const std::array<const char*, 3> values = {lcAll, lcCtype, lang};
        for (size_t i = 0; i < kNames.size(); ++i) {
            // Copied before setenv, which may invalidate the pointer getenv returned.
            if (const char* old = std::getenv(kNames[i])) previous_[i] = old;
            ::setenv(kNames[i], values[i], 1);
        }
    }
    ~ScopedLocaleVariables() {
        for (size_t i = 0; i < kNames.size(); ++i) {
            // A variable that was unset is removed again, not left behind as an empty one.
            if (previous_[i]) {
                ::setenv(kNames[i], previous_[i]->c_str(), 1);
            } else {
                ::unsetenv(kNames[i]);
            }
        }
    }
    // A copy would restore the variables a second time, perhaps over a later change.
    ScopedLocaleVariables(const ScopedLocaleVariables&) = delete;
    ScopedLocaleVariables& operator=(const ScopedLocaleVariables&) = delete;

private:
    // In the order of the constructor's arguments, as both are walked with one index.
    static constexpr std::array<const char*, 3> kNames = {"LC_ALL", "LC_CTYPE", "LANG"};
    std::array<std::optional<std::string>, 3> previous_;
};

TEST(LocaleCodeset, TheCharacterSetOfTheLocaleTheVariablesChoose) {
    std::string why;
    const std::optional<std::string> path = testing::CompiledLocalePath("fr_FR", "ISO-8859-1", why);
    if (!path) GTEST_SKIP() << why;
    // Has to stay in place for all the cases, as several name the fr_FR locale.
    testing::ScopedLocalePath locales(*path);
    struct Case {
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        const char* codeset;
    };
    const Case cases[] = {
        {"", "", "C.UTF-8", "UTF-8"},
        {"", "", "C.utf8", "UTF-8"},
        {"", "", "fr_FR.ISO-8859-1", "ISO-8859-1"},
        {"", "", "", "ANSI_X3.4-1968"},  // the C locale
        {"", "", "POSIX", "ANSI_X3.4-1968"},
        {"", "", "xx_XX.UTF-8", "ANSI_X3.4-1968"},     // not installed: the C locale, named or not
        {"C", "", "C.UTF-8", "ANSI_X3.4-1968"},        // LC_ALL decides over LANG
        {"", "C.UTF-8", "fr_FR.ISO-8859-1", "UTF-8"},  // and LC_CTYPE over LANG
        {"fr_FR.ISO-8859-1", "C.UTF-8", "", "ISO-8859-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lcAll) + " | " + c.lcCtype + " | " + c.lang);
        ScopedLocaleVariables variables(c.lcAll, c.lcCtype, c.lang);
        EXPECT_EQ(LocaleCodeset(), c.codeset);
    }
}

TEST(IsUtf8Codeset, EverySpellingOfUtf8AndNothingElse) {
    for (const char* name : {"UTF-8", "utf8", "UTF8", "utf-8", "Utf_8"}) {
        EXPECT_TRUE(IsUtf8Codeset(name)) << name;
    }
    // "UTF-8x" and "utf" show that the whole name has to match, not just its beginning.
    for (const char* name : {"", "ISO-8859-1", "ANSI_X3.4-1968", "UTF-16", "UTF-8x", "utf"}) {
        EXPECT_FALSE(IsUtf8Codeset(name)) << name;
    }
}

TEST(IsLatin1CodesetAndIsAsciiCodeset, TheSpellingsOfEachAndNothingElse) {
    for (const char* name : {"ISO-8859-1", "iso8859-1", "ISO_8859-1", "LATIN1", "latin-1", "L1"}) {
        EXPECT_TRUE(IsLatin1Codeset(name)) << name;
        EXPECT_FALSE(IsAsciiCodeset(name)) << name;
    }
    for (const char* name : {"ANSI_X3.4-1968", "ASCII", "US-ASCII", "us_ascii"}) {
        EXPECT_TRUE(IsAsciiCodeset(name)) << name;
        EXPECT_FALSE(IsLatin1Codeset(name)) << name;
    }
    // "ISO-8859-15" and "L10" begin with a Latin-1 spelling and must still be refused.
    for (const char* name :
         {"", "ISO-8859-15", "ISO-8859-10", "LATIN9", "UTF-8", "CP1252", "L10"}) {
        EXPECT_FALSE(IsLatin1Codeset(name)) << name;
        EXPECT_FALSE(IsAsciiCodeset(name)) << name;
    }
}

}  // namespace
}  // namespace fkmenu::host
