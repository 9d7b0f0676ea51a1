// The hidden cursor of the full screen, as a terminal shows it to assistive
// technology that follows it: at the start of the page's title, and back there
// after the clock line, a page turn and every other update.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "e2e/menu_copy.h"
#include "e2e/menu_test.h"
#include "support/pty_terminal.h"

namespace fkmenu::e2e {
namespace {

using namespace std::chrono_literals;
using fkmenu::testing::PtyTerminal;

constexpr int kClockRow = 23;  // counted from 1

// Where the cursor rests for a page: the first cell of its title, counted from 0.
VTermPos TitleStart(int page) {
    return {1, TitleColumn(DefaultTitle(page)) - 1};
}

::testing::AssertionResult CursorAt(const PtyTerminal& terminal, VTermPos expected) {
    const VTermPos at = terminal.Cursor();
    if (at.row == expected.row && at.col == expected.col) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the cursor is at row " << at.row << ", column " << at.col << ", not at "
           << expected.row << ", " << expected.col;
}

TEST(Cursor, RestsAtTheTitleThroughTheClockLineAndAPageTurn) {
    MenuCopy copy;
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    std::vector<std::string> environment = copy.Environment();
    environment.push_back("TZ=" + TimeZoneLeapingIn(3));
    auto terminal = std::make_unique<PtyTerminal>(std::vector<std::string>{copy.Binary().string()},
                                                  environment, 25, 80, copy.Dir());
    Screen screen;
    ASSERT_TRUE(terminal->WaitForScreen(
        [](const Screen& s) {
            return ShowsTitle(s, DefaultTitle(1)) && s.Row(21, 21, 40) == ExpectedTableRow(1, 21);
        },
        screen))
        << screen.Dump();
    const std::string clock = screen.Row(kClockRow);
    ASSERT_NE(clock.find("AM"), std::string::npos) << screen.Dump();
    terminal->Pump(200ms);
    EXPECT_FALSE(terminal->CursorVisible());
    EXPECT_TRUE(CursorAt(*terminal, TitleStart(1)));

    // The clock leaps an hour: its line is drawn anew.
    ASSERT_TRUE(terminal->WaitForScreen([&](const Screen& s) { return s.Row(kClockRow) != clock; },
                                        screen, 15s))
        << screen.Dump();
    terminal->Pump(200ms);
    EXPECT_TRUE(CursorAt(*terminal, TitleStart(1)));

    terminal->Keys({"PgUp"});
    ASSERT_TRUE(terminal->WaitForScreen(
        [](const Screen& s) {
            return ShowsTitle(s, DefaultTitle(2)) && s.Row(21, 21, 40) == ExpectedTableRow(2, 21);
        },
        screen))
        << screen.Dump();
    terminal->Pump(200ms);
    EXPECT_FALSE(terminal->CursorVisible());
    EXPECT_TRUE(CursorAt(*terminal, TitleStart(2)));
}

}  // namespace
}  // namespace fkmenu::e2e
