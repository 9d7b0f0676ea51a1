// The menu in a window of GNU screen, run in the harness's terminal: a lone Escape
// reaches the menu as a key of its own. Screen holds a lone Escape while the window
// has mouse reports on, until the next key comes to join it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/menu_copy.h"
#include "e2e/menu_test.h"
#include "support/pty_terminal.h"

namespace fkmenu::e2e {
namespace {

TEST(EndToEndScreenWindow, EscapeAloneRunsItsKeyAtOnce) {
    const std::string screen = FindProgram("screen");
    if (screen.empty()) GTEST_SKIP() << "GNU screen is not installed";
    MenuCopy copy;
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    // Screen's sockets in a folder of the test's, its settings none but the system's.
    const std::filesystem::path sockets = copy.Dir() / "screen";
    std::filesystem::create_directories(sockets);
    ASSERT_EQ(chmod(sockets.c_str(), 0700), 0);
    std::vector<std::string> environment = copy.Environment();
    environment.push_back("SCREENDIR=" + sockets.string());
    testing::PtyTerminal terminal({screen, "-q", "-c", "/dev/null", copy.Binary().string()},
                                  environment, 25, 80, copy.Dir());
    Screen shown;
    ASSERT_TRUE(terminal.WaitForScreen(
        [](const Screen& s) { return ShowsTitle(s, "Primary Menu") && s.Contains("Exit to DOS"); },
        shown))
        << shown.Dump();
    // Escape runs its step CLS, the menu ends, and screen with its one window.
    terminal.Keys({"Escape"});
    EXPECT_TRUE(terminal.WaitForExit().has_value()) << "Escape did not reach the menu:\n"
                                                    << terminal.Text().Dump();
}

}  // namespace
}  // namespace fkmenu::e2e
