/*
 * Runs batch lines in the shells installed on the machine and compares the exit status and the
 * files the steps leave behind. The same lines can also be written out as a script for a calling
 * shell, and the later tests check that file's text, its character set and which files are refused
 * as a target. Tables of cases are run in loops, and where shells share an output file it is
 * removed before each run. Environment variables are changed through a scoped object, since the
 * code under test and the shells it starts read them from the process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/shell/handover.h"
#include "support/file_bytes.h"
#include "support/headless_pc.h"
#include "support/locales.h"

namespace fkmenu::host::shell {
namespace {

using Kind = BatchLine::Kind;
namespace fs = std::filesystem;

using testing::ReadFile;
using testing::WriteFile;

// The installed shells worth running the steps in (one that cannot be run is not
// installed); fish runs them as fish commands, so the steps below are valid in
// every one of them.
std::vector<ShellChoice> InstalledShells() {
    const ShellChoice candidates[] = {{"/bin/sh", ShellDialect::Posix},
                                      {"/bin/bash", ShellDialect::Posix},
                                      {"/usr/bin/zsh", ShellDialect::Zsh},
                                      {"/usr/bin/fish", ShellDialect::Fish}};
    std::vector<ShellChoice> shells;
    for (const ShellChoice& shell : candidates) {
        // A shell that is absent just drops out of the loops below, so the tests need no skip for
        // it.
        if (::access(shell.path.c_str(), X_OK) == 0) shells.push_back(shell);
    }
    return shells;
}

// Sets found along with the lines and leaves the error at its default; the tests of a missing or
// empty batch build their BatchScript themselves.
BatchScript Batch(std::vector<BatchLine> lines) {
    BatchScript batch;
    batch.found = true;
    batch.lines = std::move(lines);
    return batch;
}

TEST(RunHandover, StepsShareOneShellAndGiveTheLastStatus) {
    testing::TempDir dir;
    const std::string pwdFile = (dir.Path() / "pwd.txt").string();
    struct Case {
        const char* name;
        std::vector<BatchLine> lines;
        int status;
        // Rows that leave it empty count on ReadFile giving an empty string for the file removed
        // before the run.
        std::string pwd = "";  // what the steps leave in pwd.txt
    };
    // The status is that of the last command, not of the first failure: exit 3 followed by true
    // gives 0. ECHO ON and ECHO OFF are no commands in this sense, so after exit 5 they have to
    // leave the 5 in place, though they may print something themselves.
    const Case cases[] = {
        {"a cd holds for the next step",
         {{Kind::EchoOff, "ECHO OFF"},
          {Kind::Command, "cd /tmp"},
          {Kind::Command, "pwd > " + pwdFile}},
         0,
         "/tmp\n"},
        {"the last step's status",
         {{Kind::EchoOff, "ECHO OFF"}, {Kind::Command, "sh -c 'exit 3'"}},
         3},
        {"a later success wins",
         {{Kind::EchoOff, "ECHO OFF"}, {Kind::Command, "sh -c 'exit 3'"}, {Kind::Command, "true"}},
         0},
        {"lines of the interpreter after the steps keep their status",
         {{Kind::EchoOff, "ECHO OFF"},
          {Kind::Command, "sh -c 'exit 5'"},
          {Kind::EchoOn, "ECHO ON"},
          {Kind::EchoOff, "ECHO OFF"}},
         5},
        {"no steps", {{Kind::EchoOff, "ECHO OFF"}}, 0},
    };
    const std::vector<ShellChoice> shells = InstalledShells();
    for (const ShellChoice& shell : shells) {
        for (const Case& c : cases) {
            SCOPED_TRACE(shell.path + ": " + c.name);
            fs::remove(pwdFile);
            EXPECT_EQ(RunHandover(Batch(c.lines), shell), c.status);
            EXPECT_EQ(ReadFile(pwdFile), c.pwd);
        }
    }
}

TEST(RunHandover, EachStepIsACommandLineOfItsOwn) {
    testing::TempDir dir;
    const std::string d = dir.Path().string();
    struct Case {
        const char* name;
        std::vector<BatchLine> lines;
        int status;  // 0 or not
        const char* file;
        std::string content;
    };
    // Joined into one text these steps would spoil each other. The open quote would swallow the
    // next line, and `echo a\` followed by `echo b > b.txt` would be read as `echo aecho b >
    // b.txt`, leaving "aecho b" in the file. The relative second.txt also shows that the cd
    // outlives the broken step.
    const Case cases[] = {
        {"an unbalanced quote fails alone; the next step runs where the cd before it went",
         {{Kind::EchoOff, "ECHO OFF"},
          {Kind::Command, "cd " + d},
          {Kind::Command, "echo 'unbalanced"},
          {Kind::Command, "echo second > second.txt"}},
         0,
         "second.txt",
         "second\n"},
        {"a broken last step gives the status",
         {{Kind::EchoOff, "ECHO OFF"},
          {Kind::Command, "echo first > " + d + "/first.txt"},
          {Kind::Command, "echo \"unbalanced"}},
         1,
         "first.txt",
         "first\n"},
        {"a step ending in a backslash does not take in the next",
         {{Kind::EchoOff, "ECHO OFF"},
          {Kind::Command, "echo a\\"},
          {Kind::Command, "echo b > " + d + "/b.txt"}},
         0,
         "b.txt",
         "b\n"},
    };
    for (const ShellChoice& shell : InstalledShells()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(shell.path + ": " + c.name);
            fs::remove(dir.Path() / c.file);
            const int status = RunHandover(Batch(c.lines), shell, "UTF-8");
            // Shells give different statuses for a syntax error, so only zero or not zero is
            // compared.
            EXPECT_EQ(status != 0, c.status != 0) << status;
            EXPECT_EQ(ReadFile(dir.Path() / c.file), c.content);
        }
    }
}

// Sets an environment variable for the length of a test.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before setenv runs, since the pointer from getenv may not
        // outlast the change.
        if (const char* old = std::getenv(name)) previous_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    // A variable that was unset is unset again rather than left empty, as the code under test may
    // tell the two apart. Nested objects undo their changes in reverse order.
    ~ScopedVariable() {
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // A copy would restore the old value a second time, and too early.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Only the pointer is kept, so the name has to outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> previous_;
};

TEST(RunHandover, TextReachesTheShellInTheLocalesCharacterSet) {
    std::string why;
    const std::optional<std::string> locales =
        testing::CompiledLocalePath("fr_FR", "ISO-8859-1", why);
    if (!locales) GTEST_SKIP() << why;
    testing::ScopedLocalePath path(*locales);
    testing::TempDir dir;
    const std::string d = dir.Path().string();
    struct Case {
        const char* locale;
        const char* codeset;
        std::string name;  // "Café" as the locale writes it
    };
    const Case cases[] = {
        {"C.UTF-8", "UTF-8", "Caf\xC3\xA9"},
        {"fr_FR.ISO-8859-1", "ISO-8859-1", "Caf\xE9"},
    };
    for (const Case& c : cases) {
        ScopedVariable locale("LC_ALL", c.locale);
        fs::create_directory(dir.Path() / c.name);
        for (const ShellChoice& shell : InstalledShells()) {
            SCOPED_TRACE(shell.path + " in " + c.locale);
            fs::remove(dir.Path() / "out.txt");
            // Byte 82h is e acute in code page 437 and has to be converted for the cd to find the
            // directory made above. out.txt is named relative to that directory, so it lands where
            // the test reads it only if the cd worked.
            const std::vector<BatchLine> lines = {{Kind::EchoOff, "ECHO OFF"},
                                                  {Kind::Command, "cd " + d + "/Caf\x82"},
                                                  {Kind::Command, "pwd > ../out.txt"},
                                                  {Kind::Command, "echo \x82t\x82 >> ../out.txt"}};
            EXPECT_EQ(RunHandover(Batch(lines), shell, c.codeset), 0);
            // Dropping the three bytes of "Caf" leaves the accented letter as this locale writes
            // it: two bytes in UTF-8, one in ISO-8859-1.
            const std::string e = c.name.substr(3);
            std::string expected = d;
            expected.append("/").append(c.name).append("\n");
            expected.append(e).append("t").append(e).append("\n");
            EXPECT_EQ(ReadFile(dir.Path() / "out.txt"), expected);
        }
        fs::remove(dir.Path() / c.name);
    }
}

TEST(RunHandover, EchoShowsEachLineWhileItIsOn) {
    testing::TempDir dir;
    const fs::path out = dir.Path() / "out.txt";
    // Echo is on at the start, but what is shown before the exec goes to the test's own output.
    // From the exec on, the shell's output goes to the file. "echo on" is not shown, because echo
    // is still off when it is reached; the later ECHO OFF is shown, because echo is still on. The
    // last step, false, gives the status 1.
    const std::vector<BatchLine> lines = {
        {Kind::EchoOff, "ECHO OFF"},
        {Kind::Command, "exec >" + out.string()},
        {Kind::EchoOn, "echo on"},
        {Kind::Command, "printf 'x\\n'"},
        {Kind::Cls, "CLS"},
        {Kind::EchoOff, "ECHO OFF"},
        {Kind::Command, "echo 'it''s' off"},
        {Kind::Command, "false"},
    };
    EXPECT_EQ(RunHandover(Batch(lines), {"/bin/sh", ShellDialect::Posix}), 1);
    EXPECT_EQ(ReadFile(out), "$ printf 'x\\n'\nx\n$ CLS\n\033[H\033[2J$ ECHO OFF\nits off\n");
}

// $$ is the shell running the steps, so it dies without an exit status of its own. 9 is SIGKILL,
// and 128 plus the signal is how shells report such an end.
TEST(RunHandover, EndsWithTheSignalThatEndedTheShell) {
    EXPECT_EQ(
        RunHandover(Batch({{Kind::Command, "kill -KILL $$"}}), {"/bin/sh", ShellDialect::Posix}),
        128 + 9);
}

TEST(RunHandover, NothingToRunOrNoShell) {
    // An error in the batch gives 1, while a batch with neither error nor lines is a success. A
    // shell that cannot be started gives 127, the status shells use for a command not found.
    BatchScript missing;
    missing.error = "C:\\TEMP: no such batch file";
    EXPECT_EQ(RunHandover(missing, {"/bin/sh", ShellDialect::Posix}), 1);
    EXPECT_EQ(RunHandover(BatchScript{}, {"/bin/sh", ShellDialect::Posix}), 0);
    EXPECT_EQ(
        RunHandover(Batch({{Kind::Command, "true"}}), {"/nonexistent/sh", ShellDialect::Posix}),
        127);
}

TEST(ChooseShell, KnownShellsByNameElseTheSystemShell) {
    testing::TempDir dir;
    // ChooseShell goes by the file's name and whether it can be executed, so small scripts can
    // pose as the shells.
    for (const char* name : {"fish", "zsh", "tcsh", "notes"}) {
        WriteFile(dir.Path() / name, "#!/bin/sh\n");
        fs::permissions(dir.Path() / name, fs::perms::owner_all);
    }
    fs::permissions(dir.Path() / "notes", fs::perms::owner_read | fs::perms::owner_write);
    const std::string d = dir.Path().string() + "/";
    struct Case {
        std::string variable;
        // Tells a null pointer from an empty string; both have to lead to the system shell.
        bool unset;
        ShellChoice choice;
    };
    const Case cases[] = {
        {"", true, {"/bin/sh", ShellDialect::Posix}},
        {"", false, {"/bin/sh", ShellDialect::Posix}},
        {d + "fish", false, {d + "fish", ShellDialect::Fish}},
        {d + "zsh", false, {d + "zsh", ShellDialect::Zsh}},
        {d + "tcsh", false, {"/bin/sh", ShellDialect::Posix}},  // no POSIX syntax: the system shell
        {d + "notes", false, {"/bin/sh", ShellDialect::Posix}},  // not executable
        {d + "missing/bash", false, {"/bin/sh", ShellDialect::Posix}},
        {"zsh", false, {"/bin/sh", ShellDialect::Posix}},  // not a path
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        EXPECT_EQ(ChooseShell(c.unset ? nullptr : c.variable.c_str()), c.choice);
    }
}

TEST(WriteHandoverScript, OnlyIntoAPrivateRegularFile) {
    testing::TempDir dir;
    const fs::path target = dir.Path() / "target";
    // Stands for a file of someone else's: the link cases point at it, and its text has to survive
    // each row.
    WriteFile(target, "keep");
    struct Case {
        const char* name;
        void (*prepare)(const fs::path& file, const fs::path& target);
        bool written;
    };
    // The old text of the first row is longer than the 8 bytes written over it, so a file that was
    // not cut to length would show its tail.
    const Case cases[] = {
        {"a private file",
         [](const fs::path& f, const fs::path&) { WriteFile(f, "old and longer text"); }, true},
        {"missing", [](const fs::path&, const fs::path&) {}, false},
        {"a symbolic link", [](const fs::path& f, const fs::path& t) { fs::create_symlink(t, f); },
         false},
        {"a directory", [](const fs::path& f, const fs::path&) { fs::create_directory(f); }, false},
        {"writable by the group",
         [](const fs::path& f, const fs::path&) {
             WriteFile(f, "");
             fs::permissions(
                 f, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write);
         },
         false},
        {"a second name of another file",
         [](const fs::path& f, const fs::path& t) { fs::create_hard_link(t, f); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir.Path() / c.name;
        c.prepare(file, target);
        std::string error;
        EXPECT_EQ(WriteHandoverScript(file, "cd /tmp\n", error), c.written) << error;
        // The error text is set exactly when nothing was written.
        EXPECT_EQ(error.empty(), c.written) << error;
        if (c.written) {
            EXPECT_EQ(ReadFile(file), "cd /tmp\n");
        }
        // A hard link looks like a regular file, so writing through it would change the target
        // without any link being followed.
        EXPECT_EQ(ReadFile(target), "keep");
    }
}

TEST(HandOver, WritesTheScriptForTheShellFunction) {
    testing::TempDir dir;
    const fs::path file = dir.Path() / "handover";
    // The apostrophe tests the quoting: inside single quotes it has to become '\'', which closes
    // the quote, adds an escaped one and opens it again.
    const BatchScript batch = Batch({{Kind::EchoOff, "ECHO OFF"}, {Kind::Command, "cd it's"}});
    {
        WriteFile(file, "");
        ScopedVariable handover("FKMENU_HANDOVER", file.string());
        EXPECT_EQ(HandOver(batch), 0);
        EXPECT_EQ(ReadFile(file), "printf '%s\\n' '$ ECHO OFF'\ncommand eval 'cd it'\\''s'\n");
        // From here to the end of the block the dialect is fish; the call before had no such
        // variable and gave POSIX text.
        ScopedVariable fish("FKMENU_HANDOVER_SHELL", "fish");
        EXPECT_EQ(HandOver(batch), 0);
        EXPECT_EQ(ReadFile(file), ComposeScript(batch.lines, ShellDialect::Fish));
    }
    {
        // In the locale's character set, as the shell reads it.
        WriteFile(file, "");
        ScopedVariable handover("FKMENU_HANDOVER", file.string());
        const BatchScript accented = Batch({{Kind::EchoOff, "@"}, {Kind::Command, "cd Caf\x82"}});
        // The C locale's character set has no accented letters, so the same byte 82h comes out as
        // a question mark there.
        for (const auto& [locale, name] :
             {std::pair{"C.UTF-8", "Caf\xC3\xA9"}, std::pair{"C", "Caf?"}}) {
            SCOPED_TRACE(locale);
            ScopedVariable chosen("LC_ALL", locale);
            EXPECT_EQ(HandOver(accented), 0);
            EXPECT_EQ(ReadFile(file),
                      "printf '%s\\n' '$ @'\ncommand eval 'cd " + std::string(name) + "'\n");
        }
    }
    {
        // The hand-over file has to exist beforehand: a missing one is an error and is not
        // created.
        ScopedVariable handover("FKMENU_HANDOVER", (dir.Path() / "missing").string());
        EXPECT_EQ(HandOver(batch), 1);
        EXPECT_FALSE(fs::exists(dir.Path() / "missing"));
    }
}

}  // namespace
}  // namespace fkmenu::host::shell
