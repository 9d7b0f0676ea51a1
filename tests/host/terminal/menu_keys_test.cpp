// The menu's table of keys against the terminal: each key, typed as xterm sends
// the key its name says, reads as the code the table gives it.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "console/menu_keys.h"
#include "host/terminal/key_decoder.h"

namespace fkmenu::host::terminal {
namespace {

using namespace std::chrono_literals;

// xterm's bytes for a key named as the menu text names it ("Ctrl-F5", "Home").
std::string XtermBytes(std::string_view name) {
    int modifier = 1;  // xterm's parameter: 1 + Shift 1, Alt 2, Ctrl 4
    for (const auto& [prefix, bit] : {std::pair<std::string_view, int>{"Shift-", 1},
                                      {"Alt-", 2},
                                      {"Ctrl-", 4}}) {
        if (name.rfind(prefix, 0) == 0) {
            modifier += bit;
            name.remove_prefix(prefix.size());
        }
    }
    const std::string parameter = modifier == 1 ? "" : ";" + std::to_string(modifier);
    if (name == "Escape") return "\x1b";
    constexpr std::array<std::pair<std::string_view, char>, 6> kFinals{
        {{"Up", 'A'}, {"Down", 'B'}, {"Right", 'C'}, {"Left", 'D'}, {"End", 'F'}, {"Home", 'H'}}};
    for (const auto& [key, final] : kFinals) {
        if (name == key) return "\x1b[" + std::string(modifier == 1 ? "" : "1") + parameter + final;
    }
    EXPECT_EQ(name.front(), 'F') << name;
    const int n = std::stoi(std::string(name.substr(1)));
    if (n <= 4) {
        const char final = static_cast<char>('P' + n - 1);
        return modifier == 1 ? std::string("\x1bO") + final : "\x1b[1" + parameter + final;
    }
    constexpr std::array<int, 8> kNumbers{15, 17, 18, 19, 20, 21, 23, 24};  // F5..F12
    return "\x1b[" + std::to_string(kNumbers[static_cast<size_t>(n - 5)]) + parameter + "~";
}

TEST(MenuKeysTest, EachKeyReadsAsTheCodeOfItsName) {
    for (const console::MenuKey& key : console::kMenuKeys) {
        SCOPED_TRACE(std::string(key.name));
        KeyDecoder decoder;
        decoder.Feed(XtermBytes(key.name), 0ms);
        decoder.Tick(1000ms);
        const std::vector<InputEvent> events = decoder.TakeEvents();
        ASSERT_EQ(events.size(), 1U);
        EXPECT_EQ(events[0].kind, InputEvent::Kind::Key);
        EXPECT_EQ(console::FoldKey(events[0].key), key.code);
    }
}

// A function key's page is the modifier its name says, and its row on the page
// the number in its name.
TEST(MenuKeysTest, FunctionKeysLieOnThePageAndRowTheirNameSays) {
    constexpr std::array<std::string_view, 4> kPagePrefixes{"F", "Alt-F", "Ctrl-F", "Shift-F"};
    for (int page = 1; page <= 4; ++page) {
        for (int n = 1; n <= 12; ++n) {
            const std::string name =
                std::string(kPagePrefixes[static_cast<size_t>(page - 1)]) + std::to_string(n);
            SCOPED_TRACE(name);
            EXPECT_EQ(console::FunctionKeyOfPage(page, n).name, name);
            EXPECT_EQ(console::FunctionKeyOfPage(page, n).page, page);
        }
    }
}

}  // namespace
}  // namespace fkmenu::host::terminal
