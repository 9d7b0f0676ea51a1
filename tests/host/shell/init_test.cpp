// The rc-file code run in real shells, with a stand-in for the program on PATH
// that writes prepared steps into the file the shell function hands it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/shell/handover.h"
#include "support/file_bytes.h"
#include "support/headless_pc.h"

namespace fkmenu::host::shell {
namespace {

namespace fs = std::filesystem;

using testing::ReadFile;
using testing::WriteFile;

// Logs what it was given, copies $STUB_STEPS into the hand-over file and ends
// with $STUB_STATUS.
constexpr const char* kStandIn = R"(#!/bin/sh
printf '%s\n' "$FKMENU_HANDOVER" "${FKMENU_HANDOVER_SHELL:-posix}" "$@" > "$STUB_LOG"
cat "$STUB_STEPS" > "$FKMENU_HANDOVER"
exit "${STUB_STATUS:-0}"
)";

// One row per shell. `name` serves the `command -v` check, InitScript and the suffix of the test's
// name, so it has to be the bare command, made of letters and digits.
struct ShellUnderTest {
    std::string name;
    std::string program;  // runs a script file without reading any rc file
    std::string load;     // how the rc file would take in the code
    ShellDialect dialect;
};

// Names the case in test listings by its shell.
void PrintTo(const ShellUnderTest& shell, std::ostream* out) {
    *out << shell.name;
}

class ShellIntegration : public ::testing::TestWithParam<ShellUnderTest> {
protected:
    void SetUp() override {
        const ShellUnderTest& shell = GetParam();
        if (std::system(("command -v " + shell.name + " >/dev/null 2>&1").c_str()) != 0) {
            GTEST_SKIP() << shell.name << " is not installed";
        }
        fs::create_directory(dir.Path() / "bin");
        // The file needs this name and the execute bit: Run puts bin first on PATH, where the
        // shell function finds its program.
        WriteFile(dir.Path() / "bin" / "fkmenu", kStandIn);
        fs::permissions(dir.Path() / "bin" / "fkmenu", fs::perms::owner_all);
        const std::optional<std::string> code = InitScript(shell.name);
        ASSERT_TRUE(code);
        WriteFile(dir.Path() / "init", *code);
    }

    // Runs `body` after the code has been loaded; returns what it printed into
    // the file $OUT.
    std::string Run(const std::vector<std::string>& steps, int standInStatus,
                    const std::string& body) {
        // The steps pass through the real parser, so they are dressed as a batch file: a fixed
        // head, CR LF line ends and a closing 1Ah, the DOS end-of-file byte. {"cd /tmp"} becomes
        // ECHO OFF, CLS, cd /tmp and a last line of a blank and 1Ah.
        std::string batch = "ECHO OFF\r\nCLS\r\n";
        for (const std::string& step : steps) batch += step + "\r\n";
        batch += " \x1A";
        WriteFile(dir.Path() / "steps", ComposeScript(ParseBatch(batch), GetParam().dialect));
        const fs::path script = dir.Path() / "script";
        WriteFile(script, GetParam().load + "\n" + body + "\n");
        const std::string d = dir.Path().string();
        // Starting from / gives the tests a known directory to compare $PWD with.
        const std::string command = "cd / && env PATH=" + d + "/bin:\"$PATH\" STUB_LOG=" + d +
                                    "/log STUB_STEPS=" + d +
                                    "/steps STUB_STATUS=" + std::to_string(standInStatus) +
                                    " INIT=" + d + "/init OUT=" + d + "/out " + GetParam().program +
                                    " " + script.string() + " >" + d + "/terminal 2>&1";
        // The script ends with the status of the last command of `body`, the one that writes $OUT,
        // so a failing fkmenu ahead of it does not trip this check.
        EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(dir.Path() / "terminal");
        return ReadFile(dir.Path() / "out");
    }

    std::vector<std::string> Log() {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(dir.Path() / "log"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    testing::TempDir dir;
};

TEST_P(ShellIntegration, DefinesAFunctionThatStandsInForTheProgram) {
    const std::string out =
        Run({}, 0,
            GetParam().dialect == ShellDialect::Fish ? "type -t fkmenu > $OUT"
                                                     : "type fkmenu > \"$OUT\"");
    EXPECT_NE(out.find("function"), std::string::npos) << out;
}

// cd and export last only if the steps run in the calling shell; from a child process $PWD would
// still be /. The third step's exit 4 becomes the status of fkmenu.
TEST_P(ShellIntegration, StepsRunInTheShellItselfAndGiveTheirStatus) {
    const bool fish = GetParam().dialect == ShellDialect::Fish;
    const std::string out = Run(
        {"cd /tmp", "export FKMENU_TEST_VALUE=set", "sh -c 'exit 4'"}, 0,
        fish
            ? "fkmenu 'two words' 3; printf '%s\\n' $status $PWD $FKMENU_TEST_VALUE > $OUT"
            : "fkmenu 'two words' 3; printf '%s\\n' $? \"$PWD\" \"$FKMENU_TEST_VALUE\" > \"$OUT\"");
    EXPECT_EQ(out, "4\n/tmp\nset\n");
    const std::vector<std::string> log = Log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_FALSE(fs::exists(log[0])) << "the hand-over file is left behind";
    EXPECT_EQ(log[1], GetParam().name == "bash" ? "posix" : GetParam().name);
    EXPECT_EQ(log[2], "two words");
    EXPECT_EQ(log[3], "3");
}

TEST_P(ShellIntegration, AFailedRunRunsNoSteps) {
    const bool fish = GetParam().dialect == ShellDialect::Fish;
    const std::string out = Run({"cd /tmp"}, 5,
                                fish ? "fkmenu; printf '%s\\n' $status $PWD > $OUT"
                                     : "fkmenu; printf '%s\\n' $? \"$PWD\" > \"$OUT\"");
    EXPECT_EQ(out, "5\n/\n");
}

TEST_P(ShellIntegration, AStepTheShellCannotReadFailsAloneAndTheNextRuns) {
    const bool fish = GetParam().dialect == ShellDialect::Fish;
    const std::string out = (dir.Path() / "out").string();
    // The second echo creates the file, so the body appends to it. The expected 0 is that echo's
    // status: the failure before it does not carry over, and the cd still holds.
    const std::string result = Run({"cd /tmp", "echo 'unbalanced", "echo second > " + out}, 0,
                                   fish ? "fkmenu; printf '%s\\n' $status $PWD >> $OUT"
                                        : "fkmenu; printf '%s\\n' $? \"$PWD\" >> \"$OUT\"");
    EXPECT_EQ(result, "second\n0\n/tmp\n");
}

INSTANTIATE_TEST_SUITE_P(
    Shells, ShellIntegration,
    ::testing::Values(
        ShellUnderTest{"bash", "bash --norc --noprofile", "eval \"$(cat \"$INIT\")\"",
                       ShellDialect::Posix},
        ShellUnderTest{"zsh", "zsh -f", "eval \"$(cat \"$INIT\")\"", ShellDialect::Zsh},
        ShellUnderTest{"fish", "fish --no-config", "cat $INIT | source", ShellDialect::Fish}),
    [](const ::testing::TestParamInfo<ShellUnderTest>& shell) { return shell.param.name; });

// The match is exact: other case, a path in front or a trailing blank each make the name unknown.
TEST(InitScriptFor, OnlyKnownShells) {
    for (const char* shell : {"bash", "zsh", "fish"}) EXPECT_TRUE(InitScript(shell)) << shell;
    for (const char* shell : {"", "sh", "tcsh", "Bash", "/bin/bash", "bash "}) {
        EXPECT_FALSE(InitScript(shell)) << shell;
    }
}

}  // namespace
}  // namespace fkmenu::host::shell
