// The mouse in a real terminal emulator: the menu turns mouse reporting on while it
// runs, reads clicks and the wheel as the terminal encodes them, and turns reporting
// off before a key's steps run.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/menu_copy.h"
#include "e2e/menu_test.h"
#include "support/pty_terminal.h"

namespace fkmenu::e2e {
namespace {

using namespace std::chrono_literals;
using fkmenu::testing::PtyTerminal;

constexpr int kF6 = 5;     // KeyNumber
constexpr int kF6Row = 9;  // counted from 0, as the terminal counts

// Reads until the screen satisfies `condition`; the last screen comes back in `last`.
bool WaitForScreen(PtyTerminal& terminal, const std::function<bool(const Screen&)>& condition,
                   Screen& last, std::chrono::milliseconds timeout = 10s) {
    return terminal.WaitForScreen(condition, last, timeout);
}

class MouseTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(copy.Error().empty()) << copy.Error(); }

    std::unique_ptr<PtyTerminal> Start(std::vector<std::string> environment, int rows = 25,
                                       int columns = 80) {
        return std::make_unique<PtyTerminal>(std::vector<std::string>{copy.Binary().string()},
                                             std::move(environment), rows, columns, copy.Dir());
    }
    ::testing::AssertionResult WaitForPage(PtyTerminal& terminal, int page) {
        Screen screen;
        const bool shown = WaitForScreen(
            terminal,
            [page](const Screen& s) {
                return ShowsTitle(s, DefaultTitle(page)) &&
                       s.Row(4, 21, 40) == ExpectedTableRow(page, 4) &&
                       s.Row(21, 21, 40) == ExpectedTableRow(page, 21);
            },
            screen);
        if (shown) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "page " << page << " not shown; the screen:\n"
                                             << screen.Dump();
    }

    MenuCopy copy;
};

TEST_F(MouseTest, AClickOnF6sLineRunsF6WithTheMouseOffWhileItsStepsRun) {
    std::string why;
    ASSERT_TRUE(copy.WriteSteps(kF6, {"echo ran > f6.txt"}, why)) << why;
    auto terminal = Start(copy.Environment());
    ASSERT_TRUE(WaitForPage(*terminal, 1));
    EXPECT_EQ(terminal->MouseMode(), VTERM_PROP_MOUSE_CLICK);

    terminal->Click(kF6Row, 49);  // on the description
    EXPECT_EQ(copy.WaitForFile("f6.txt"), "ran\n");
    // The mouse goes off before the steps run, so the bytes that say so are written by
    // the time the file is there; they may still be on their way through the terminal.
    EXPECT_TRUE(
        terminal->WaitFor([&terminal] { return terminal->MouseMode() == VTERM_PROP_MOUSE_NONE; }));
    const std::optional<int> status = terminal->WaitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

// The menu's cells stand where the terminal shows them: centred on a larger terminal,
// one row up on a terminal of 24 rows, which shows rows 2 to 25.
TEST_F(MouseTest, AClickFindsItsLineWhereverTheTerminalShowsIt) {
    struct Case {
        int rows;
        int columns;
        int f6Row;  // where the terminal shows F6's line, counted from 1
        int f6Column;
    };
    const Case cases[] = {{24, 80, 9, 30}, {30, 100, 12, 40}};
    std::string why;
    ASSERT_TRUE(copy.WriteSteps(kF6, {"echo F6 > ran.txt"}, why)) << why;
    ASSERT_TRUE(copy.WriteSteps(kF6 + 1, {"echo F7 > ran.txt"}, why)) << why;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rows << " x " << c.columns);
        std::filesystem::remove(copy.Dir() / "ran.txt");
        auto terminal = Start(copy.Environment(), c.rows, c.columns);
        Screen screen;
        ASSERT_TRUE(WaitForScreen(
            *terminal,
            [&](const Screen& s) { return s.Row(c.f6Row).find("    F6 ") != std::string::npos; },
            screen))
            << screen.Dump();
        terminal->Click(c.f6Row - 1, c.f6Column - 1);
        EXPECT_EQ(copy.WaitForFile("ran.txt"), "F6\n");
        EXPECT_TRUE(terminal->WaitForExit().has_value());
    }
}

// A signal that ends the menu leaves the terminal reporting the mouse no more, whether
// the waiting loop notices it or the handler must write the restore bytes itself.
TEST_F(MouseTest, MouseReportingEndsWithTheSignalThatEndsTheMenu) {
    for (const int signal : {SIGTERM, SIGQUIT, SIGUSR1, SIGSEGV}) {
        SCOPED_TRACE(signal);
        auto terminal = Start(copy.Environment());
        ASSERT_TRUE(WaitForPage(*terminal, 1));
        ASSERT_EQ(terminal->MouseMode(), VTERM_PROP_MOUSE_CLICK);
        terminal->Signal(signal);
        const std::optional<int> status = terminal->WaitForExit();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << *status;
        EXPECT_EQ(terminal->MouseMode(), VTERM_PROP_MOUSE_NONE);
    }
}

TEST_F(MouseTest, TheWheelTurnsThePagesBothWays) {
    auto terminal = Start(copy.Environment());
    ASSERT_TRUE(WaitForPage(*terminal, 1));
    terminal->Wheel(true, 11, 39);
    ASSERT_TRUE(WaitForPage(*terminal, 2));
    terminal->Wheel(false, 11, 39);
    ASSERT_TRUE(WaitForPage(*terminal, 1));
    terminal->Wheel(false, 0, 0);  // anywhere on the screen
    ASSERT_TRUE(WaitForPage(*terminal, 4));
}

TEST_F(MouseTest, AClickOnTheBlankScreenOnlyBringsTheMenuBack) {
    std::string why;
    ASSERT_TRUE(copy.WriteSteps(kF6, {"echo ran > f6.txt"}, why)) << why;
    ASSERT_TRUE(copy.WriteSteps(kF6 + 1, {"echo ran > f7.txt"}, why)) << why;
    std::vector<std::string> environment = copy.Environment();
    environment.push_back("TZ=" + TimeZoneLeapingIn(4));
    auto terminal = Start(environment);
    ASSERT_TRUE(WaitForPage(*terminal, 1));

    Screen screen;
    ASSERT_TRUE(WaitForScreen(
        *terminal,
        [](const Screen& s) {
            for (int row = 1; row <= 25; ++row) {
                if (s.Row(row) != std::string(80, ' ')) return false;
            }
            return true;
        },
        screen, 15s))
        << "the screen did not blank:\n"
        << screen.Dump();

    terminal->Click(kF6Row, 49);
    ASSERT_TRUE(WaitForPage(*terminal, 1));
    // Input is taken in order: once a later click on F7 has run F7, the click that
    // woke the screen has been taken, and it must not have run F6.
    EXPECT_EQ(terminal->MouseMode(), VTERM_PROP_MOUSE_CLICK);
    terminal->Click(kF6Row + 1, 49);
    EXPECT_EQ(copy.WaitForFile("f7.txt"), "ran\n");
    EXPECT_FALSE(std::filesystem::exists(copy.Dir() / "f6.txt")) << "F6 ran";
}

}  // namespace
}  // namespace fkmenu::e2e
