// Running a key with the real executable: its steps run in the user's shell once the
// menu has ended, with no set-up, and inside the interactive shell itself with the
// shell integration, where "cd" and "export" stay in effect.
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <ostream>

#include "e2e/menu_test.h"
#include "support/locales.h"

namespace fkmenu::e2e {
namespace {

using EndToEndRunKey = MenuTest;

// The last line of the screen that holds anything.
std::string LastLine(const Screen& screen) {
    for (auto row = screen.utf8Rows.rbegin(); row != screen.utf8Rows.rend(); ++row) {
        if (row->find_first_not_of(' ') != std::string::npos) return *row;
    }
    return {};
}

TEST_F(EndToEndRunKey, StepsWrittenIntoTheExecutableRunWithNoSetUp) {
    struct Case {
        const char* name;
        int keyNumber;
        std::string key;  // key name
        std::vector<std::string> steps;
        int status;  // the exit status the shell sees
        const char* file;
        std::string content;  // "%DIR%" stands for the working directory
    };
    const Case cases[] = {
        {"F1 writes a file", kF1, "F1", {"echo hello > hello.txt"}, 0, "hello.txt", "hello\n"},
        {"Alt-F3: a cd holds for the later steps, the status is the last step's",
         kAltF3,
         "Alt-F3",
         {"mkdir sub", "cd sub", "pwd > ../where.txt", "(exit 7)"},
         7,
         "where.txt",
         "%DIR%/sub\n"},
        {"Shift-F12: steps from both halves of the record, up to the first blank one",
         kShiftF12,
         "Shift-F12",
         {"echo a > halves.txt", "true", "true", "true", "true", "true", "echo b >> halves.txt",
          "false", "", "echo never >> halves.txt"},
         1,
         "halves.txt",
         "a\nb\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuCopy fresh;
        ASSERT_TRUE(fresh.Error().empty()) << fresh.Error();
        std::string why;
        ASSERT_TRUE(fresh.WriteSteps(c.keyNumber, c.steps, why)) << why;
        // An interactive shell, as the user has it; the menu is started from it.
        TmuxTerminal terminal("export PS1='E2E$ '; exec bash --norc --noprofile -i",
                              fresh.TerminalOptions());
        ASSERT_TRUE(terminal.Started()) << terminal.StartError();
        ASSERT_TRUE(WaitForText(terminal, "E2E$"));
        terminal.Type("fkmenu; echo \"E2E-status=$?\"");
        terminal.Keys({"Enter"});
        ASSERT_TRUE(WaitForPage(terminal, "Primary Menu"));
        terminal.Keys({c.key});

        Screen screen;
        ASSERT_TRUE(terminal.WaitFor(
            [](const Screen& s) { return s.Contains("E2E-status=") && LastLine(s) == "E2E$"; },
            screen))
            << "the prompt did not come back; the screen:\n"
            << screen.Dump();
        EXPECT_TRUE(screen.Contains("E2E-status=" + std::to_string(c.status))) << screen.Dump();
        std::string expected = c.content;
        if (const size_t at = expected.find("%DIR%"); at != std::string::npos) {
            expected.replace(at, 5, fresh.Dir().string());
        }
        EXPECT_EQ(fresh.WaitForFile(c.file).value_or("(no file)"), expected);
    }
}

// A desktop's environment passes 4 KB with LS_COLORS alone; the menu and its
// program path are found after 20 KB of it as after none.
TEST_F(EndToEndRunKey, ALargeEnvironmentShowsTheMenuAndEscapeRuns) {
    std::vector<std::string> environment = copy.Environment();
    for (int i = 0; i < 200; ++i) {
        environment.push_back("FKMENU_E2E_FILLER_" + std::to_string(i) + "=" +
                              std::string(90, 'x'));
    }
    auto terminal =
        StartInTerminal("export PS1='E2E$ '; exec bash --norc --noprofile -i", environment);
    ASSERT_TRUE(WaitForText(*terminal, "E2E$"));
    terminal->Type("fkmenu; echo \"E2E-status=$?\"");
    terminal->Keys({"Enter"});
    ASSERT_TRUE(WaitForPage(*terminal, "Primary Menu"));
    // Escape's step is "CLS" until it is programmed.
    terminal->Keys({"Escape"});
    Screen screen;
    ASSERT_TRUE(terminal->WaitFor(
        [](const Screen& s) { return s.Contains("E2E-status=0") && LastLine(s) == "E2E$"; },
        screen))
        << screen.Dump();
}

// Nothing runs when the batch file cannot be written: the menu comes back with a
// message on the bottom row instead of running what an old batch file might hold.
TEST_F(EndToEndRunKey, KeyWhoseBatchFileCannotBeWrittenRunsNothing) {
    std::string why;
    ASSERT_TRUE(copy.WriteSteps(kF1, {"echo ran > ran.txt"}, why)) << why;
    std::filesystem::create_directory(copy.DriveC() / "TEMP.BAT");
    auto terminal = StartMenu();
    ASSERT_TRUE(WaitForPage(*terminal, "Primary Menu"));
    terminal->Keys({"F1"});
    Screen screen;
    ASSERT_TRUE(terminal->WaitFor(
        [](const Screen& s) {
            return s.Row(25).find("Key not run: C:\\TEMP.BAT") != std::string::npos;
        },
        screen))
        << screen.Dump();
    EXPECT_TRUE(ShowsTitle(screen, "Primary Menu")) << screen.Dump();
    // The menu still runs: it turns the page.
    terminal->Keys({"PgUp"});
    ASSERT_TRUE(WaitForPage(*terminal, "Alternate Menu"));
    EXPECT_FALSE(std::filesystem::exists(copy.Dir() / "ran.txt"));
}

// The executable is stamped 5 May 1991 after a key has run, a date text written
// month first, which a locale whose dates begin with the year refuses.
TEST_F(EndToEndRunKey, TheStampFollowsTheDateOrderOfTheLocale) {
    std::string why;
    std::optional<std::string> locales = testing::CompiledLocalePath("sv_SE", "UTF-8", why);
    if (locales) locales = testing::CompiledLocalePath("fr_FR", "ISO-8859-1", why);
    if (!locales) GTEST_SKIP() << why;
    struct Case {
        const char* lcTime;
        bool stamped;
    };
    const Case cases[] = {
        {"C.UTF-8", true},           // month, day, year
        {"fr_FR.ISO-8859-1", true},  // day, month, year
        {"sv_SE.UTF-8", false},      // year, month, day
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lcTime);
        MenuCopy fresh;
        ASSERT_TRUE(fresh.Error().empty()) << fresh.Error();
        ASSERT_TRUE(fresh.WriteSteps(kF1, {"echo ran > ran.txt"}, why)) << why;
        TmuxTerminal terminal(
            "export LOCPATH='" + *locales + "' LC_TIME=" + c.lcTime + "; exec fkmenu",
            fresh.TerminalOptions());
        ASSERT_TRUE(terminal.Started()) << terminal.StartError();
        ASSERT_TRUE(WaitForPage(terminal, "Primary Menu"));
        terminal.Keys({"F1"});
        ASSERT_EQ(fresh.WaitForFile("ran.txt").value_or("(no file)"), "ran\n");
        struct stat st {};
        ASSERT_EQ(::stat(fresh.Binary().c_str(), &st), 0);
        std::tm stamp{};
        ::gmtime_r(&st.st_mtime, &stamp);
        EXPECT_EQ(stamp.tm_year + 1900 == 1991, c.stamped) << std::asctime(&stamp);
    }
}

struct ShellCase {
    const char* shell;
    std::string start;   // the interactive shell, with a prompt that shows its directory
    std::string init;    // what the user's rc file holds
    std::string prompt;  // the prompt once the shell is in /tmp
};

void PrintTo(const ShellCase& c, std::ostream* out) {
    *out << c.shell;
}

class EndToEndShellIntegration : public MenuTest,
                                 public ::testing::WithParamInterface<ShellCase> {};

TEST_P(EndToEndShellIntegration, CdAndExportStepsStayInTheShell) {
    const ShellCase& c = GetParam();
    if (FindProgram(c.shell).empty()) GTEST_SKIP() << c.shell << " is not installed";
    std::string why;
    ASSERT_TRUE(copy.WriteSteps(kF1, {"cd /tmp", "export FKMENU_E2E_KEPT=yes"}, why)) << why;
    auto terminal = StartInTerminal(c.start, copy.Environment());
    ASSERT_TRUE(WaitForText(*terminal, "E2E"));
    terminal->Type(c.init);
    terminal->Keys({"Enter"});
    terminal->Type("fkmenu");
    terminal->Keys({"Enter"});
    ASSERT_TRUE(WaitForPage(*terminal, "Primary Menu"));
    terminal->Keys({"F1"});
    ASSERT_TRUE(WaitForText(*terminal, c.prompt));

    const std::filesystem::path dir = copy.Dir();
    terminal->Type("pwd > " + (dir / "pwd.txt").string() + "; echo \"k=$FKMENU_E2E_KEPT\" > " +
                   (dir / "env.txt").string());
    terminal->Keys({"Enter"});
    EXPECT_EQ(copy.WaitForFile("pwd.txt").value_or("(no file)"), "/tmp\n");
    EXPECT_EQ(copy.WaitForFile("env.txt").value_or("(no file)"), "k=yes\n");
}

INSTANTIATE_TEST_SUITE_P(
    Shells, EndToEndShellIntegration,
    ::testing::Values(
        ShellCase{"bash", "export PS1='[\\w]E2E$ '; exec bash --norc --noprofile -i",
                  "eval \"$(fkmenu --init bash)\"", "[/tmp]E2E$"},
        ShellCase{"zsh", "export PS1='[%~]E2E$ '; exec zsh -f -i", "eval \"$(fkmenu --init zsh)\"",
                  "[/tmp]E2E$"},
        ShellCase{
            "fish",
            "exec fish --no-config -i -C 'function fish_prompt; echo -n \"[$PWD]E2E> \"; end'",
            "fkmenu --init fish | source", "[/tmp]E2E>"}),
    [](const ::testing::TestParamInfo<ShellCase>& param) {
        return std::string(param.param.shell);
    });

}  // namespace
}  // namespace fkmenu::e2e
