// The menu's table of keys against the terminal: each key, typed as xterm sends
// the key its name says (the test harness's key names), reads as the code the
// table gives it.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "console/menu_keys.h"
#include "host/terminal/key_decoder.h"
#include "support/key_bytes.h"

namespace fkmenu::host::terminal {
namespace {

using namespace std::chrono_literals;

TEST(MenuKeysTest, EachKeyReadsAsTheCodeOfItsName) {
    for (const console::MenuKey& key : console::kMenuKeys) {
        SCOPED_TRACE(std::string(key.name));
        KeyDecoder decoder;
        decoder.Feed(testing::XtermKeyBytes(key.name), 0ms);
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
