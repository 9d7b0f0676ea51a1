// A running menu follows its file, with the real executable: while one instance
// shows the menu, another process imports a new one; the page shows it without a
// key, and a key pressed at once or after runs the new steps, never the old ones.
#include <chrono>
#include <filesystem>
#include <string>

#include "e2e/menu_test.h"
#include "e2e/process.h"
#include "support/file_bytes.h"

namespace fkmenu::e2e {
namespace {

namespace fs = std::filesystem;
using EndToEndFollowFile = MenuTest;

std::string MenuText(const std::string& description, const std::string& word) {
    return "format = 1\n[keys.F1]\ndescription = \"" + description + "\"\nsteps = [\"echo " + word +
           " >> ran.txt\"]\n[keys.Escape]\ndescription = \"Leave\"\nsteps = [\"CLS\"]\n";
}

// --import of `text` by another process, while the menu runs.
::testing::AssertionResult Import(const MenuCopy& copy, const std::string& text) {
    const fs::path file = copy.Dir() / "import.toml";
    testing::WriteFile(file, text);
    const ProcessResult result =
        RunProcess({copy.Binary().string(), "--import", file.string()}, copy.Environment());
    if (result.status == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the import failed: " << result.output;
}

TEST_F(EndToEndFollowFile, AnImportIsShownAtOnceAndItsKeysRunTheNewSteps) {
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    ASSERT_TRUE(Import(copy, MenuText("Old key", "OLD")));
    auto terminal = StartMenu();
    ASSERT_TRUE(WaitForText(*terminal, "Old key"));

    ASSERT_TRUE(Import(copy, MenuText("New key", "NEW")));
    const auto imported = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitForText(*terminal, "New key")) << "the page was not drawn anew";
    const auto shown = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - imported);
    // A figure to read, not a verdict: how long the running menu took to show it.
    RecordProperty("redraw_milliseconds", static_cast<int>(shown.count()));
    EXPECT_FALSE(terminal->Capture().Contains("Old key"));

    terminal->Keys({"F1"});
    EXPECT_EQ(copy.WaitForFile("ran.txt").value_or("(no file)"), "NEW\n");
}

// The key comes straight after the import, before the menu may have seen it: either
// the page was drawn anew first and the key runs the new steps, or the key finds
// the menu changed since the page was drawn, which is then drawn anew while the key
// runs nothing. The old steps never run.
TEST_F(EndToEndFollowFile, AKeyPressedAtOnceAfterAnImportNeverRunsTheOldSteps) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        MenuCopy fresh;
        ASSERT_TRUE(fresh.Error().empty()) << fresh.Error();
        ASSERT_TRUE(Import(fresh, MenuText("Old key", "OLD")));
        TmuxTerminal terminal("fkmenu", fresh.TerminalOptions());
        ASSERT_TRUE(terminal.Started()) << terminal.StartError();
        ASSERT_TRUE(WaitForText(terminal, "Old key"));

        ASSERT_TRUE(Import(fresh, MenuText("New key", "NEW")));
        terminal.Keys({"F1"});
        const fs::path ran = fresh.Dir() / "ran.txt";
        Screen screen;
        ASSERT_TRUE(terminal.WaitFor(
            [&](const Screen& s) { return fs::exists(ran) || s.Contains("New key"); }, screen))
            << screen.Dump();
        if (!fs::exists(ran)) {
            // Swallowed: the menu shows the new key, which the next press runs.
            EXPECT_FALSE(screen.Contains("Old key")) << screen.Dump();
            terminal.Keys({"F1"});
        }
        EXPECT_EQ(fresh.WaitForFile("ran.txt").value_or("(no file)"), "NEW\n");
    }
}

// A package upgrade: another build, whose block lies elsewhere in its file, is
// renamed over the running one's, carrying the new menu. The running menu finds
// the block where the new file keeps it.
TEST_F(EndToEndFollowFile, ANewBuildInTheFilesPlaceIsFollowedWhereItKeepsItsMenu) {
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    ASSERT_TRUE(Import(copy, MenuText("Old key", "OLD")));
    auto terminal = StartMenu();
    ASSERT_TRUE(WaitForText(*terminal, "Old key"));

    const fs::path upgrade = copy.BinDir() / ".fkmenu.dpkg-new";
    fs::copy_file(FKMENU_PADDED_BINARY, upgrade);
    fs::permissions(upgrade, fs::perms::owner_all);
    const fs::path text = copy.Dir() / "upgrade.toml";
    testing::WriteFile(text, MenuText("Upgraded key", "UPGRADED"));
    ASSERT_EQ(RunProcess({upgrade.string(), "--import", text.string()}, copy.Environment()).status,
              0);
    fs::rename(upgrade, copy.Binary());
    EXPECT_TRUE(WaitForText(*terminal, "Upgraded key")) << "the new build's menu was not shown";
    terminal->Keys({"F1"});
    EXPECT_EQ(copy.WaitForFile("ran.txt").value_or("(no file)"), "UPGRADED\n");
}

}  // namespace
}  // namespace fkmenu::e2e
