// The digit row as F1 to F12 of the page shown, with the real executable in a
// terminal: the keys arrive as the characters a terminal sends for them.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/menu_copy.h"
#include "e2e/menu_test.h"
#include "support/pty_terminal.h"

namespace fkmenu::e2e {
namespace {

using fkmenu::testing::PtyTerminal;

TEST(DigitKeys, TheDigitRowRunsTheFunctionKeysOfThePageShown) {
    struct Case {
        std::vector<std::string> keys;
        int page;  // shown when the digit is typed
        int keyNumber;
    };
    const Case cases[] = {
        {{"1"}, 1, 0},          {{"PgUp", "3"}, 2, 14}, {{"PgUp", "PgUp", "0"}, 3, 33},
        {{"PgDn", "-"}, 4, 46}, {{"="}, 1, 11},
    };
    MenuCopy copy;
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    std::string why;
    for (const Case& c : cases) {
        ASSERT_TRUE(copy.WriteSteps(c.keyNumber,
                                    {"echo " + std::to_string(c.keyNumber) + " > ran.txt"}, why))
            << why;
    }
    std::vector<std::string> environment = copy.Environment();
    environment.push_back("FKMENU_ANIMATION=off");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.back() + " on page " + std::to_string(c.page));
        std::filesystem::remove(copy.Dir() / "ran.txt");
        PtyTerminal terminal({copy.Binary().string()}, environment, 25, 80, copy.Dir());
        Screen screen;
        ASSERT_TRUE(terminal.WaitForScreen(
            [](const Screen& s) { return ShowsTitle(s, DefaultTitle(1)); }, screen))
            << screen.Dump();
        for (size_t i = 0; i + 1 < c.keys.size(); ++i) terminal.Keys({c.keys[i]});
        ASSERT_TRUE(terminal.WaitForScreen(
            [&](const Screen& s) { return ShowsTitle(s, DefaultTitle(c.page)); }, screen))
            << screen.Dump();
        terminal.Keys({c.keys.back()});
        EXPECT_EQ(copy.WaitForFile("ran.txt"), std::to_string(c.keyNumber) + "\n");
        EXPECT_TRUE(terminal.WaitForExit().has_value());
    }
}

}  // namespace
}  // namespace fkmenu::e2e
