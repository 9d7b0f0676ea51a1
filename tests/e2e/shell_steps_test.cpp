// A key's steps as the user's shell receives them from the real executable, run
// by the program itself in $SHELL and through the shell integration: in the
// locale's character set, and each step a command line of its own.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "e2e/menu_test.h"
#include "support/locales.h"

namespace fkmenu::e2e {
namespace {

struct StepShell {
    const char* name;
    std::string interactive;  // the interactive shell with an "E2E" prompt; empty: no --init
    std::string init;         // what the user's rc file holds
};

void PrintTo(const StepShell& shell, std::ostream* out) {
    *out << shell.name;
}

class EndToEndShellSteps : public ::testing::TestWithParam<StepShell> {
protected:
    void SetUp() override {
        if (FindProgram("tmux").empty()) GTEST_SKIP() << "tmux is not installed";
        path = FindProgram(GetParam().name);
        if (path.empty()) GTEST_SKIP() << GetParam().name << " is not installed";
    }

    // Writes the steps into F1 of a fresh copy and presses F1 under `locale`, in
    // the copy's terminal or in the interactive shell with the integration; then
    // waits for `file` below the working directory. Without the integration the
    // menu starts by `start`.
    std::optional<std::string> RunF1(const std::vector<std::string>& steps, bool withInit,
                                     const std::string& locale, const std::string& file,
                                     const std::string& start = "exec fkmenu") {
        MenuCopy fresh;
        EXPECT_TRUE(fresh.Error().empty()) << fresh.Error();
        std::string why;
        EXPECT_TRUE(fresh.WriteSteps(kF1, steps, why)) << why;
        const char* locales = std::getenv("LOCPATH");
        const std::string setting = "export LC_ALL=" + locale + " LOCPATH='" +
                                    (locales != nullptr ? locales : "") + "' SHELL=" + path + " '" +
                                    testing::LeakCheckUnderLocalePath() + "'; ";
        TmuxTerminal terminal(setting + (withInit ? GetParam().interactive : start),
                              fresh.TerminalOptions());
        EXPECT_TRUE(terminal.Started()) << terminal.StartError();
        Screen screen;
        if (withInit) {
            EXPECT_TRUE(terminal.WaitForText("E2E", screen)) << screen.Dump();
            terminal.Type(GetParam().init);
            terminal.Keys({"Enter"});
            terminal.Type("fkmenu");
            terminal.Keys({"Enter"});
        }
        EXPECT_TRUE(
            terminal.WaitFor([](const Screen& s) { return ShowsTitle(s, "Primary Menu"); }, screen))
            << screen.Dump();
        terminal.Keys({"F1"});
        std::optional<std::string> content = fresh.WaitForFile(file);
        if (!content) {
            ADD_FAILURE() << "no " << file << "; the screen:\n" << terminal.Capture().Dump();
        }
        return content;
    }

    std::vector<bool> Ways() const {
        return GetParam().interactive.empty() ? std::vector{false} : std::vector{false, true};
    }

    std::string path;
};

TEST_P(EndToEndShellSteps, AnAccentReachesTheShellInTheLocalesCharacterSet) {
    std::string why;
    const std::optional<std::string> locales =
        testing::CompiledLocalePath("fr_FR", "ISO-8859-1", why);
    if (!locales) GTEST_SKIP() << why;
    testing::ScopedLocalePath locpath(*locales);
    struct Case {
        const char* locale;
        std::string e;  // é in the locale's character set
    };
    const Case cases[] = {{"C.UTF-8", "\xC3\xA9"}, {"fr_FR.ISO-8859-1", "\xE9"}};
    for (const Case& c : cases) {
        for (const bool withInit : Ways()) {
            SCOPED_TRACE(std::string(c.locale) + (withInit ? ", with --init" : ", no set-up"));
            // "echo été" as the menu stores it, in code page 437.
            EXPECT_EQ(RunF1({"echo \x82t\x82 > accent.txt"}, withInit, c.locale, "accent.txt"),
                      c.e + "t" + c.e + "\n");
        }
    }
}

TEST_P(EndToEndShellSteps, AStepWithAnUnbalancedQuoteFailsAloneAndTheNextRuns) {
    for (const bool withInit : Ways()) {
        SCOPED_TRACE(withInit ? "with --init" : "no set-up");
        EXPECT_EQ(RunF1({"echo 'unbalanced", "echo second > second.txt"}, withInit, "C.UTF-8",
                        "second.txt"),
                  "second\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shells, EndToEndShellSteps,
    ::testing::Values(
        StepShell{"sh", "", ""},
        StepShell{"bash", "export PS1='E2E$ '; exec bash --norc --noprofile -i",
                  "eval \"$(fkmenu --init bash)\""},
        StepShell{"zsh", "export PS1='E2E$ '; exec zsh -f -i", "eval \"$(fkmenu --init zsh)\""},
        StepShell{"fish",
                  "exec fish --no-config -i -C 'function fish_prompt; echo -n \"E2E> \"; end'",
                  "fkmenu --init fish | source"}),
    [](const ::testing::TestParamInfo<StepShell>& param) { return std::string(param.param.name); });

// What does not depend on the shell, shown in one.
class EndToEndOneShellSteps : public EndToEndShellSteps {};

// Latin-1 is written by the program itself: with the C library's converter
// modules hidden (a mount namespace puts an empty directory over them), as on a
// system without them, the accent still reaches the shell.
TEST_P(EndToEndOneShellSteps, LatinOneNeedsNoConverterModules) {
    std::string modules;
    for (const char* dir :
         {"/usr/lib/x86_64-linux-gnu/gconv", "/usr/lib64/gconv", "/usr/lib/gconv"}) {
        if (modules.empty() && std::filesystem::is_directory(dir)) modules = dir;
    }
    if (modules.empty()) GTEST_SKIP() << "no converter modules to hide";
    if (FindProgram("unshare").empty() || std::system("unshare -m true 2>/dev/null") != 0) {
        GTEST_SKIP() << "no mount namespace";
    }
    std::string why;
    const std::optional<std::string> locales =
        testing::CompiledLocalePath("fr_FR", "ISO-8859-1", why);
    if (!locales) GTEST_SKIP() << why;
    testing::ScopedLocalePath locpath(*locales);
    const std::filesystem::path empty =
        std::filesystem::temp_directory_path() / ("fkmenu-no-gconv-" + std::to_string(::getpid()));
    std::filesystem::create_directory(empty);
    const std::string start = "exec unshare -m sh -c 'mount --bind " + empty.string() + " " +
                              modules + " && exec fkmenu'";
    EXPECT_EQ(
        RunF1({"echo \x82t\x82 > accent.txt"}, false, "fr_FR.ISO-8859-1", "accent.txt", start),
        "\xE9t\xE9\n");
    std::filesystem::remove(empty);
}

INSTANTIATE_TEST_SUITE_P(Sh, EndToEndOneShellSteps, ::testing::Values(StepShell{"sh", "", ""}),
                         [](const ::testing::TestParamInfo<StepShell>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace fkmenu::e2e
