/*
 * Checks the way from typed keystrokes to a script for the user's shell: the keyboard buffer is
 * drained, the first line names a batch file on drive C:, and that file is parsed into lines and
 * composed into a script in the shell's dialect. The parser and composer tests work on plain
 * values. The file tests share a headless machine whose drive C: is a temporary directory, so
 * files written there on the host are found through the DOS file services. ReadBatchForKeystrokes
 * joins finding, parsing and composing, so a change to the script's form shows up in its test as
 * well.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/shell/handover.h"
#include "pc/bios_data_area.h"
#include "pc/keys.h"
#include "support/headless_pc.h"

namespace fkmenu::host::shell {
namespace {

using namespace std::string_literals;
using Kind = BatchLine::Kind;
namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& bytes) {
    // Lets a test name a file in a subdirectory, such as Tools/Run.Bat, without making the
    // directory first.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The batch file as the menu writes it: 555 bytes, the steps after "ECHO OFF"
// and "CLS", a blank, the end-of-file mark, blanks.
std::string MenuBatchFile(const std::vector<std::string>& steps) {
    std::string bytes = "ECHO OFF\r\nCLS\r\n";
    for (const std::string& step : steps) bytes += step + "\r\n";
    bytes += " \x1A";
    // Pads to the fixed size, but would also cut: the opening lines take 15 bytes and the blank
    // and mark 2, so the steps with their line ends may take up to 538 before the mark is lost.
    bytes.resize(555, ' ');
    return bytes;
}

TEST(ParseBatch, LinesAsTheInterpreterReadsThem) {
    struct Case {
        std::string bytes;
        std::vector<BatchLine> lines;
    };
    // Some literals are split after \x1A because a hex escape takes in each hex digit that
    // follows, and "a" and "b" are such digits.
    const Case cases[] = {
        {"", {}},
        {"dir\r\nver\r\n", {{Kind::Command, "dir"}, {Kind::Command, "ver"}}},
        {"dir\nver", {{Kind::Command, "dir"}, {Kind::Command, "ver"}}},  // no CR, no final LF
        {"di\rr\r\n", {{Kind::Command, "dir"}}},                         // every CR is dropped
        {"a\r\n\x1A"
         "b\r\n",
         {{Kind::Command, "a"}}},  // nothing after the mark
        {"a\x1A", {{Kind::Command, "a"}}},
        {"\x1A"
         "a\r\n",
         {}},
        {"a\r\n\r\n   \r\n\t\r\nb", {{Kind::Command, "a"}, {Kind::Command, "b"}}},  // blank lines
        {"echo off\r\nEcho On\r\n cls \r\n",
         {{Kind::EchoOff, "echo off"}, {Kind::EchoOn, "Echo On"}, {Kind::Cls, " cls "}}},
        {"  ECHO   OFF  \r\n", {{Kind::EchoOff, "  ECHO   OFF  "}}},
        {"ECHO\tON", {{Kind::EchoOn, "ECHO\tON"}}},
        // Anything else is a command for the shell, kept byte for byte.
        {"ECHO hello\r\nECHOOFF\r\nECHO OFF now\r\nCLS x\r\nclsx\r\nECHO\r\n",
         {{Kind::Command, "ECHO hello"},
          {Kind::Command, "ECHOOFF"},
          {Kind::Command, "ECHO OFF now"},
          {Kind::Command, "CLS x"},
          {Kind::Command, "clsx"},
          {Kind::Command, "ECHO"}}},
        {"  cd  'my dir' \r\n", {{Kind::Command, "  cd  'my dir' "}}},
        {"type \x84\xE1.txt\r\n", {{Kind::Command, "type \x84\xE1.txt"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(ParseBatch(c.bytes), c.lines);
    }
}

TEST(ParseBatch, MenuBatchFileGivesJustItsSteps) {
    const std::string bytes = MenuBatchFile({"DIR", "VER"});
    ASSERT_EQ(bytes.size(), 555u);
    // The opening lines take 15 bytes and the two steps 5 each, so the blank is at 25 and the mark
    // at 26.
    ASSERT_EQ(bytes[26], '\x1A');
    // The blank before the mark is a line of its own, but a blank line gives no step.
    const std::vector<BatchLine> expected = {{Kind::EchoOff, "ECHO OFF"},
                                             {Kind::Cls, "CLS"},
                                             {Kind::Command, "DIR"},
                                             {Kind::Command, "VER"}};
    EXPECT_EQ(ParseBatch(bytes), expected);
}

TEST(ComposeScript, OneLinePerStepAndHelpersAroundThem) {
    struct Case {
        const char* name;
        std::vector<BatchLine> lines;
        ShellDialect dialect;
        std::string script;
    };
    // While echo is on, a line is printed behind "$ " before it takes effect; a line that turns
    // echo on while it is off is not shown. Once a command has run, printing would overwrite its
    // status, so the status is saved and set again by a subshell's exit. In the Posix form the
    // double quotes around eval's argument expand the variable before unset removes it. Each step
    // is quoted for an eval of its own, so an unbalanced quote in one cannot swallow the next;
    // "command" keeps a syntax error in eval from ending a Posix shell.
    const Case cases[] = {
        {"echo starts on and shows the line that turns it off; each step is read on its own",
         ParseBatch(MenuBatchFile({"DIR", "VER"})), ShellDialect::Posix,
         "printf '%s\\n' '$ ECHO OFF'\n"
         "printf '\\033[H\\033[2J'\n"
         "command eval 'DIR'\n"
         "command eval 'VER'\n"},
        {"echoed lines keep the status of the step before them",
         {{Kind::Command, "a"}, {Kind::EchoOn, "ECHO ON"}, {Kind::Command, "it's"}},
         ShellDialect::Posix,
         "printf '%s\\n' '$ a'\n"
         "command eval 'a'\n"
         "__fkmenu_step_status=$?; printf '%s\\n' '$ ECHO ON'; eval \"unset __fkmenu_step_status; "
         "(exit $__fkmenu_step_status)\"\n"
         "__fkmenu_step_status=$?; printf '%s\\n' '$ it'\\''s'; eval \"unset __fkmenu_step_status; "
         "(exit $__fkmenu_step_status)\"\n"
         "command eval 'it'\\''s'\n"},
        {"a step ending in a backslash stays inside its own quotes",
         {{Kind::EchoOff, "@"}, {Kind::Command, "dir c:\\"}, {Kind::Command, "ver"}},
         ShellDialect::Posix,
         "printf '%s\\n' '$ @'\ncommand eval 'dir c:\\'\ncommand eval 'ver'\n"},
        {"zsh reads each step with its own eval",
         {{Kind::EchoOff, "@"}, {Kind::Command, "echo 'unbalanced"}, {Kind::Command, "echo b"}},
         ShellDialect::Zsh,
         "printf '%s\\n' '$ @'\neval 'echo '\\''unbalanced'\neval 'echo b'\n"},
        {"fish quotes with backslashes and keeps the status its own way",
         {{Kind::EchoOff, "ECHO OFF"},
          {Kind::Command, "x"},
          {Kind::EchoOn, "ECHO ON"},
          {Kind::Command, "it's a\\b"}},
         ShellDialect::Fish,
         "printf '%s\\n' '$ ECHO OFF'\n"
         "eval 'x'\n"
         "begin; set -l __fkmenu_step_status $status; printf '%s\\n' '$ it\\'s a\\\\b'; "
         "sh -c \"exit $__fkmenu_step_status\"; end\n"
         "eval 'it\\'s a\\\\b'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ComposeScript(c.lines, c.dialect), c.script);
    }
}

class BatchFiles : public ::testing::Test {
protected:
    testing::HeadlessPc headless;  // drive C: is its directory
    // This and the next member refer into headless, so headless must stay declared before them.
    const testing::TempDir& dir = headless.dir;
    pc::DosFiles& files = headless.machine->Files();
};

TEST_F(BatchFiles, FindsTheNamedBatchFileOnDriveC) {
    WriteFile(dir.Path() / "TEMP.BAT", "x");
    WriteFile(dir.Path() / "lower.bat", "x");
    WriteFile(dir.Path() / "Tools" / "Run.Bat", "x");
    WriteFile(dir.Path() / "NOTES.TXT", "x");
    // A directory with a fitting name must not pass for a batch file.
    fs::create_directories(dir.Path() / "DIRONLY.BAT");
    struct Case {
        std::string command;
        std::string found;  // relative to drive C:, empty when there is none
    };
    // A name without an extension gets .BAT in capitals: C:\TEMP finds TEMP.BAT, while C:LOWER
    // does not find lower.bat. A name with an extension is taken as spelled, so C:lower.bat is
    // found. Another extension is refused even where the file exists, as with C:\NOTES.TXT.
    const Case cases[] = {
        {"C:\\TEMP", "TEMP.BAT"},
        {"C:\\TEMP.BAT", "TEMP.BAT"},
        {"C:\\TEMP.bat", ""},  // names keep their case, as the menu writes them
        {"TEMP", "TEMP.BAT"},
        {"\\TEMP", "TEMP.BAT"},
        {"C:\\.\\TEMP", "TEMP.BAT"},
        {"C:lower.bat", "lower.bat"},
        {"C:\\Tools\\Run.Bat", "Tools/Run.Bat"},
        {"C:/Tools/Run.Bat", "Tools/Run.Bat"},
        {"C:\\Tools\\..\\TEMP", "TEMP.BAT"},
        // Written and read under one rule for names, so never another file:
        {"c:\\temp", ""},
        {"C:LOWER", ""},
        {"C:\\TOOLS\\RUN", ""},
        {"C:\\..\\TEMP", ""},   // no way above the drive's root
        {"/etc/TEMP.BAT", ""},  // a host path is no DOS name
        {"C:\\NOTES.TXT", ""},
        {"C:\\NOTES", ""},
        {"C:\\DIRONLY", ""},
        {"C:\\MISSING", ""},
        {"C:\\", ""},
        {"D:\\TEMP", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::string error;
        const auto path = FindBatchFile(c.command, files, error);
        // A missing path comes with a reason, which the caller can show.
        if (c.found.empty()) {
            EXPECT_FALSE(path);
            EXPECT_NE(error, "");
        } else {
            EXPECT_EQ(path, dir.Path() / c.found);
        }
    }
}

TEST_F(BatchFiles, TheMenusCommandFindsOnlyTheFileTheMenuWrote) {
    // A file that differs in case only is another file, whatever its age.
    WriteFile(dir.Path() / "temp.bat", MenuBatchFile({"echo stale"}));
    EXPECT_FALSE(ReadBatchForKeystrokes("C:\\TEMP\r", files).found);

    // Made through the DOS file services, as the menu does it, so that writing and finding are
    // tested under the same rule for names.
    const pc::DosResult created = headless.machine->Files().Create("C:\\TEMP.BAT", 0);
    ASSERT_FALSE(created.Failed());
    headless.machine->Files().Close(created.value);
    const BatchScript batch = ReadBatchForKeystrokes("C:\\TEMP\r", files);
    // Nothing was written into the file: an empty batch file still counts as found.
    EXPECT_TRUE(batch.found) << batch.error;
    EXPECT_EQ(batch.path, files.HostPath("C:\\TEMP.BAT"));
}

TEST_F(BatchFiles, KeystrokesUpToEnterNameTheBatchFile) {
    WriteFile(dir.Path() / "TEMP.BAT", MenuBatchFile({"cd work", "make"}));
    struct Case {
        std::string keystrokes;
        // Both are false when the keystrokes hold no complete command. An error is expected only
        // when a command was entered and its file is missing.
        bool found;
        bool error;
    };
    // Blanks before the name are skipped and an argument after it does not hinder the search.
    const Case cases[] = {
        {"C:\\TEMP\r", true, false},
        {"  C:\\TEMP arg\r", true, false},
        {"C:\\TEMP\rC:\\NONE\r", true, false},  // only the first line is a command
        {"C:\\TEMP", false, false},             // no Enter: nothing runs
        {"", false, false},
        {"\r", false, false},
        {"   \r", false, false},
        {"C:\\NONE\r", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keystrokes);
        const BatchScript batch = ReadBatchForKeystrokes(c.keystrokes, files);
        EXPECT_EQ(batch.found, c.found);
        EXPECT_EQ(!batch.error.empty(), c.error) << batch.error;
        if (c.found) {
            EXPECT_EQ(batch.path, dir.Path() / "TEMP.BAT");
            // No dialect is passed here, and the script comes out in the Posix form.
            EXPECT_EQ(batch.script,
                      "printf '%s\\n' '$ ECHO OFF'\nprintf '\\033[H\\033[2J'\ncommand eval 'cd "
                      "work'\ncommand eval 'make'\n");
        }
    }
}

TEST(DrainTypeAhead, TakesTheWaitingCharactersAndEmptiesTheBuffer) {
    testing::HeadlessPc pc;
    pc::Machine& m = *pc.machine;
    auto type = [&m](const std::string& text) {
        for (char c : text) m.KeyboardInterrupt(pc::KeyWord{static_cast<uint8_t>(c), 0});
    };
    type("0123456789");  // moves the head on, so that the next keys wrap round the ring
    EXPECT_EQ(DrainTypeAhead(m), "0123456789");
    // The BIOS ring has 16 slots. Ten keys have gone through it and nine more follow, counting F1
    // and Enter, so the 19 run past its end.
    type("C:\\TEMP");
    m.KeyboardInterrupt(pc::keys::FunctionKey(1));  // no character: not part of a command line
    m.KeyboardInterrupt(pc::keys::kEnter);
    EXPECT_EQ(DrainTypeAhead(m), "C:\\TEMP\r");
    // Equal head and tail mark the ring as empty, so a program reading the buffer later does not
    // get the same keys again.
    EXPECT_EQ(m.ReadWord(pc::bda::kSegment, pc::bda::kKeyboardHead),
              m.ReadWord(pc::bda::kSegment, pc::bda::kKeyboardTail));
    // Draining an empty buffer returns at once with an empty string instead of waiting for a key.
    EXPECT_EQ(DrainTypeAhead(m), "");
}

}  // namespace
}  // namespace fkmenu::host::shell
