// The fkmenu executable itself in a pseudo-terminal that libvterm shows: what it asks
// of the terminal at the start, and that it leaves the terminal as it found it.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "support/pty_terminal.h"

namespace {

namespace fs = std::filesystem;
using fkmenu::testing::PtyTerminal;
using namespace std::chrono_literals;

// A copy of the executable (a run writes into it) with a drive C: and a home of its own.
class MenuPtyTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "fkmenu-pty-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "home");
        fs::create_directories(DriveC());
        ASSERT_EQ(chmod(DriveC().c_str(), 0700), 0);
        fs::copy_file(FKMENU_BUILT_BINARY, Binary());
        // The build tree's file may hold a programmed menu (a rebuild keeps it).
        const std::string reset = "'" + Binary().string() + "' --reset";
        ASSERT_EQ(std::system(reset.c_str()), 0) << reset;
    }
    void TearDown() override {
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }

    fs::path Binary() const { return root_ / "fkmenu"; }
    fs::path DriveC() const { return root_ / "drive-c"; }
    std::vector<std::string> Environment(const std::string& term) const {
        return {"TERM=" + term,
                "LC_ALL=C.UTF-8",
                "PATH=/usr/bin:/bin",
                "SHELL=/bin/sh",
                "HOME=" + (root_ / "home").string(),
                "FKMENU_DRIVE_C=" + DriveC().string()};
    }

    fs::path root_;
};

// The position of `what` in `bytes` at or after `from`, npos when absent.
size_t Find(const std::string& bytes, std::string_view what, size_t from = 0) {
    return bytes.find(what, from);
}

TEST_F(MenuPtyTest, RefusedDriveCLeavesNoAnswerForTheShell) {
    ASSERT_EQ(chmod(DriveC().c_str(), 0777), 0);
    // What the shell reads next shows as cat -v shows it, up to the end of the
    // answers to two queries of its own: the terminal answers in order, so an
    // answer to a query the menu had sent would come before them.
    PtyTerminal terminal(
        {"/bin/sh", "-c",
         "\"$0\"; echo \"status $?\"; stty -icanon -echo min 1 time 0; printf '\\033[5n\\033[c'; "
         "while c=$(dd bs=1 count=1 2>/dev/null) && [ \"$c\" != c ]; do printf %s \"$c\"; done "
         "| cat -v; echo; echo END",
         Binary().string()},
        Environment("xterm-256color"), 25, 80);
    ASSERT_TRUE(terminal.WaitFor([&] {
        return Find(terminal.Output(), "END") != std::string::npos;
    })) << terminal.Output();
    const std::string& output = terminal.Output();
    EXPECT_NE(Find(output, "writable by other users"), std::string::npos) << output;
    EXPECT_NE(Find(output, "status 2"), std::string::npos) << output;
    // The answer to the first query of its own comes first, and only once.
    const size_t answers = Find(output, "^[");
    EXPECT_EQ(answers, Find(output, "^[[0n")) << output;
    EXPECT_EQ(Find(output.substr(answers + 1), "^[[0n"), std::string::npos) << output;
    EXPECT_EQ(Find(output.substr(0, Find(output, "status 2")), "\x1b"), std::string::npos)
        << output;
}

TEST_F(MenuPtyTest, ModesAreAsBeforeOnceTheMenuHasEnded) {
    PtyTerminal terminal({Binary().string()}, Environment("xterm-256color"), 25, 80);
    ASSERT_TRUE(terminal.WaitFor([&] {
        return terminal.Row(1).find("Primary Menu") != std::string::npos;
    })) << terminal.Row(1);
    terminal.Type("\x1b");  // Escape: runs its step and ends the menu
    const std::optional<int> status = terminal.WaitForExit();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    const std::string& output = terminal.Output();
    // Each mode switched on is switched off later; 1036 is saved first and put back as
    // it was rather than switched off.
    const std::pair<const char*, const char*> modes[] = {
        {"\x1b[?1004h", "\x1b[?1004l"},
        {"\x1b[?2004h", "\x1b[?2004l"},
        {"\x1b[?1036s\x1b[?1036h", "\x1b[?1036r"},
        {"\x1b[?1049h", "\x1b[?1049l"},
        {"\x1b[?7l", "\x1b[?7h"},
    };
    for (const auto& [on, off] : modes) {
        SCOPED_TRACE(on + 1);
        const size_t at = Find(output, on);
        ASSERT_NE(at, std::string::npos);
        EXPECT_NE(Find(output, off, at), std::string::npos);
    }
    EXPECT_EQ(Find(output, "\x1b[?1036l"), std::string::npos);
    // The cursor style: asked for, and the one reported (libvterm's blinking block)
    // set last; never the terminal's default blindly.
    EXPECT_NE(Find(output, "\x1bP$q q\x1b\\"), std::string::npos);
    EXPECT_EQ(Find(output, "\x1b[0 q"), std::string::npos);
    const size_t lastStyle = output.rfind(" q");
    ASSERT_NE(lastStyle, std::string::npos);
    EXPECT_EQ(output.substr(output.rfind("\x1b[", lastStyle),
                            lastStyle + 2 - output.rfind("\x1b[", lastStyle)),
              "\x1b[1 q");
    EXPECT_EQ(terminal.CursorShape(), VTERM_PROP_CURSORSHAPE_BLOCK);
    EXPECT_TRUE(terminal.CursorVisible());
}

// Whatever signal ends the menu, the terminal is put back: every mode switched on is
// off (the mouse among them), the screen and the line discipline are the user's again;
// the signal then ends the program as it would have. The list is every signal whose
// default action ends a program, the real-time ones at both ends of their range.
TEST_F(MenuPtyTest, EverySignalThatEndsTheMenuRestoresTheTerminal) {
    const int signals[] = {SIGTERM, SIGHUP,   SIGINT,       SIGQUIT,   SIGABRT, SIGALRM, SIGUSR1,
                           SIGUSR2, SIGPIPE,  SIGXCPU,      SIGXFSZ,   SIGSEGV, SIGBUS,  SIGFPE,
                           SIGILL,  SIGTRAP,  SIGSYS,       SIGVTALRM, SIGPROF, SIGPWR,  SIGSTKFLT,
                           SIGIO,   SIGRTMIN, SIGRTMIN + 1, SIGRTMAX};
    for (const int signal : signals) {
        SCOPED_TRACE(std::to_string(signal) + " " + strsignal(signal));
        PtyTerminal terminal({Binary().string()}, Environment("xterm-256color"), 25, 80);
        ASSERT_TRUE(terminal.WaitFor(
            [&] { return terminal.Row(1).find("Primary Menu") != std::string::npos; }));
        const size_t before = terminal.Output().size();
        terminal.Signal(signal);
        const std::optional<int> status = terminal.WaitForExit();
        ASSERT_TRUE(status.has_value());
        ASSERT_TRUE(WIFSIGNALED(*status)) << *status;
        EXPECT_EQ(WTERMSIG(*status), signal);
        const std::string restore = terminal.Output().substr(before);
        for (const char* sequence : {"\x1b[?1004l", "\x1b[?2004l", "\x1b[?1000l", "\x1b[?1006l",
                                     "\x1b[?1036r", "\x1b[?7h", "\x1b[?25h", "\x1b[?1049l"}) {
            EXPECT_NE(restore.find(sequence), std::string::npos) << sequence + 1;
        }
        // The cursor's style is changed only once the terminal has reported its own,
        // which may come after the signal: then it is put back as reported.
        const std::string shown = terminal.Output().substr(0, before);
        bool styleSet = false;
        for (const char digit : std::string_view("0123456")) {
            styleSet =
                styleSet || shown.find(std::string("\x1b[") + digit + " q") != std::string::npos;
        }
        if (styleSet) {
            EXPECT_NE(restore.find("\x1b[1 q"), std::string::npos);
        }
        EXPECT_EQ(terminal.CursorShape(), VTERM_PROP_CURSORSHAPE_BLOCK);
        EXPECT_TRUE(terminal.CursorVisible());
        EXPECT_EQ(terminal.Row(1).find("Primary Menu"), std::string::npos);  // the normal screen
        const termios modes = terminal.Modes();
        EXPECT_NE(modes.c_lflag & ICANON, 0u);
        EXPECT_NE(modes.c_lflag & ECHO, 0u);
    }
}

// A resize reaches the waiting menu as a signal: the menu is drawn anew for the new
// size (on 24 rows without the pattern's top row), and still ends by its key.
TEST_F(MenuPtyTest, AResizeDrawsTheMenuAnew) {
    PtyTerminal terminal({Binary().string()}, Environment("xterm-256color"), 25, 80);
    ASSERT_TRUE(terminal.WaitFor(
        [&] { return terminal.Row(1).find("Primary Menu") != std::string::npos; }));
    terminal.Resize(24, 80);
    EXPECT_TRUE(terminal.WaitFor([&] {
        return terminal.Row(0).find("Primary Menu") != std::string::npos;
    })) << terminal.Row(0);
    terminal.Type("\x1b");
    const std::optional<int> status = terminal.WaitForExit();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// Keys that arrive faster than the menu reads them are all taken: 21 page turns in one
// write, from the first of four pages, end on the second.
TEST_F(MenuPtyTest, PageKeysInOneWriteAreAllTaken) {
    PtyTerminal terminal({Binary().string()}, Environment("xterm-256color"), 25, 80);
    ASSERT_TRUE(terminal.WaitFor(
        [&] { return terminal.Row(1).find("Primary Menu") != std::string::npos; }));
    std::string pageUps;
    for (int i = 0; i < 21; ++i) pageUps += "\x1b[5~";
    terminal.Type(pageUps);
    // Until every turn's zoom has run: the output has paused on the second page. A
    // pause on another page is a machine that stalled, not the end, so it waits on;
    // a turn that was lost leaves the menu on another page, where the wait runs out.
    size_t seen = 0;
    auto grew = std::chrono::steady_clock::now();
    EXPECT_TRUE(terminal.WaitFor(
        [&] {
            if (terminal.Output().size() != seen) {
                seen = terminal.Output().size();
                grew = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - grew > 700ms &&
                   terminal.Row(1).find("Alternate Menu") != std::string::npos;
        },
        30s));
    EXPECT_NE(terminal.Row(1).find("Alternate Menu"), std::string::npos) << terminal.Row(1);
}

// An 80 x 24 terminal shows rows 2 to 25 of the menu: the title, the Escape line and
// the clock line stay, the frame pattern's top row is left out.
TEST_F(MenuPtyTest, EightyByTwentyFourShowsTheMenuWithoutItsTopRow) {
    PtyTerminal terminal({Binary().string()}, Environment("xterm-256color"), 24, 80);
    ASSERT_TRUE(terminal.WaitFor([&] {
        return terminal.Row(0).find("Primary Menu") != std::string::npos;
    })) << terminal.Row(0)
        << "\n"
        << terminal.Row(11);
    EXPECT_NE(terminal.Row(19).find("Escape"), std::string::npos) << terminal.Row(19);
    const std::string clock = terminal.Row(21);
    EXPECT_TRUE(clock.find("AM") != std::string::npos || clock.find("PM") != std::string::npos)
        << clock;
    for (int row = 0; row < 24; ++row) {
        EXPECT_EQ(terminal.Row(row).find("at least 80"), std::string::npos) << row;
    }
    terminal.Type("\x1b");
    const std::optional<int> status = terminal.WaitForExit();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
}

}  // namespace
