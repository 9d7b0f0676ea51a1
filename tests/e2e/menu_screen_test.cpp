// The menu as a real terminal shows it: the first page after start-up, the page keys,
// and a start under su, without a controlling terminal.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "e2e/menu_test.h"

namespace fkmenu::e2e {
namespace {

using EndToEndScreen = MenuTest;

// Checks the whole panel of `page` and the background pattern around it.
void ExpectMenuPage(const Screen& screen, int page) {
    SCOPED_TRACE(screen.Dump());
    EXPECT_TRUE(ShowsTitle(screen, DefaultTitle(page)));
    for (int row = 3; row <= 22; ++row) {
        EXPECT_EQ(screen.Row(row, 21, 40), ExpectedTableRow(page, row)) << "row " << row;
        EXPECT_EQ(screen.Row(row, 19, 2), "  ") << "row " << row;
        EXPECT_EQ(screen.Row(row, 61, 2), "  ") << "row " << row;
    }
    // Odd rows carry one pattern, even rows the same one two columns on; the panel
    // covers columns 19 to 62 of rows 2 to 23.
    std::string odd;
    std::string even;
    for (int i = 0; i < 20; ++i) odd += "┴─┬─", even += "┬─┴─";
    EXPECT_EQ(screen.utf8Rows[0], odd);
    EXPECT_EQ(screen.utf8Rows[24], odd);
    EXPECT_EQ(screen.utf8Rows[1].substr(0, 18 * 3), even.substr(0, 18 * 3));
}

TEST_F(EndToEndScreen, FirstPageAfterStartUp) {
    auto terminal = StartMenu();
    ASSERT_TRUE(WaitForPage(*terminal, "Primary Menu"));
    const Screen screen = terminal->Capture();
    ExpectMenuPage(screen, 1);
    // The clock line on the panel's bottom row: weekday, date and a 12-hour time.
    const std::string clock = screen.Row(23, 19, 44);
    const std::regex form(
        " *(Sunday|Monday|Tuesday|Wednesday|Thursday|Friday|Saturday)    "
        "[0-3][0-9] (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9][0-9]    "
        "[ 01][0-9]:[0-5][0-9] [AP]M *");
    EXPECT_TRUE(std::regex_match(clock, form)) << "row 23: \"" << clock << "\"";
}

TEST_F(EndToEndScreen, PageKeysTurnThePages) {
    struct Case {
        const char* name;
        std::vector<std::string> keys;  // key names, pressed one after another
        std::vector<int> pages;         // the page each key shows
    };
    const Case cases[] = {
        {"PgUp twice shows the Control page", {"PgUp", "PgUp"}, {2, 3}},
        {"PgDn from the first page shows the last", {"PgDn", "PgDn"}, {4, 3}},
        {"PgUp goes round to the first page", {"PgDn", "PgUp"}, {4, 1}},
        {"Space goes back to the first page", {"PgUp", "PgUp", "Space"}, {2, 3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuCopy fresh;
        ASSERT_TRUE(fresh.Error().empty()) << fresh.Error();
        TmuxTerminal terminal("fkmenu", fresh.TerminalOptions());
        ASSERT_TRUE(terminal.Started()) << terminal.StartError();
        ASSERT_TRUE(WaitForPage(terminal, "Primary Menu"));
        for (size_t i = 0; i < c.keys.size(); ++i) {
            terminal.Keys({c.keys[i]});
            ASSERT_TRUE(WaitForPage(terminal, DefaultTitle(c.pages[i]))) << "after " << c.keys[i];
        }
        ExpectMenuPage(terminal.Capture(), c.pages.back());
    }
}

// su -c starts its command in a session of its own, without a controlling
// terminal, its input and output the caller's terminal: the menu runs in that one.
TEST_F(EndToEndScreen, RunsUnderSuInTheTerminalOfItsInputAndOutput) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to su to another user";
    const std::string su = FindProgram("su");
    if (su.empty()) GTEST_SKIP() << "su is not installed";
    constexpr uid_t kNobody = 65534;
    const std::filesystem::path root = copy.Dir().parent_path();
    const std::filesystem::path driveC = root / "drive-c";
    ASSERT_EQ(chmod(root.c_str(), 0711), 0);
    ASSERT_EQ(chmod(copy.BinDir().c_str(), 0755), 0);
    std::filesystem::create_directories(driveC);
    ASSERT_EQ(chown(driveC.c_str(), kNobody, kNobody), 0);
    // su - keeps TERM alone of the environment.
    auto terminal =
        StartMenu("exec " + su + " - nobody -s /bin/sh -c 'FKMENU_DRIVE_C=" + driveC.string() +
                  " exec " + copy.Binary().string() + "'");
    ASSERT_TRUE(WaitForPage(*terminal, "Primary Menu"));
    terminal->Keys({"Escape"});  // runs its step CLS, and the menu ends
    EXPECT_EQ(terminal->WaitForExit(), 0);
}

}  // namespace
}  // namespace fkmenu::e2e
