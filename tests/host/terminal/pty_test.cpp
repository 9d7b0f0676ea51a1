// The terminal backend end to end: a program on the console services runs in a
// pseudo-terminal, and a real terminal emulator (libvterm) shows what it drew.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "support/pty_terminal.h"

namespace {

using fkmenu::testing::PtyTerminal;
using fkmenu::testing::Rgb;
using namespace std::chrono_literals;

const std::vector<std::string> kProgram = {FKMENU_PTY_PROGRAM};
const std::vector<std::string> kTrueColour = {"TERM=xterm-256color", "COLORTERM=truecolor",
                                              "LC_ALL=C.UTF-8", "HOME=/nonexistent"};

TEST(PtyTest, DrawsEditsFollowsAltAndRestoresTheTerminal) {
    PtyTerminal terminal(kProgram, kTrueColour);
    terminal.AnswerKittyQuery();
    ASSERT_TRUE(terminal.WaitFor([&] {
        // The whole first frame: the field and the last row.
        return terminal.Row(5).find("hello") != std::string::npos &&
               terminal.Row(24).find("Last") != std::string::npos;
    })) << terminal.Row(0);

    // Characters, code page 437 included, and the exact palette.
    EXPECT_EQ(terminal.Row(0).substr(0, 23), "Terminal test \u2554\u2550\u2557");
    EXPECT_NE(terminal.Row(0).find("Segment B800"), std::string::npos);
    EXPECT_EQ(terminal.Foreground(0, 0), (Rgb{255, 255, 255}));
    EXPECT_EQ(terminal.Background(0, 0), (Rgb{0, 0, 170}));
    EXPECT_EQ(terminal.Background(2, 0), (Rgb{170, 85, 0}));  // brown, not dark yellow
    EXPECT_EQ(terminal.Foreground(2, 0), (Rgb{255, 255, 85}));
    // Bright background once blinking is off, and no blinking.
    EXPECT_EQ(terminal.Background(3, 0), (Rgb{255, 85, 85}));
    EXPECT_EQ(terminal.Cell(3, 0).attrs.blink, 0u);
    EXPECT_EQ(terminal.Row(24).substr(76), "Last");
    EXPECT_EQ(terminal.Background(24, 79), (Rgb{170, 0, 0}));

    // The field: edit colours, the overwrite cursor as an underline at its start.
    EXPECT_EQ(terminal.Row(5).substr(9, 5), "hello");
    EXPECT_EQ(terminal.Background(5, 9), (Rgb{170, 170, 170}));
    EXPECT_EQ(terminal.Cursor().row, 5);
    EXPECT_EQ(terminal.Cursor().col, 9);
    EXPECT_TRUE(terminal.CursorVisible());
    // The shape is set once the terminal has told its own style, which comes back at the end.
    EXPECT_TRUE(terminal.WaitFor(
        [&] { return terminal.CursorShape() == VTERM_PROP_CURSORSHAPE_UNDERLINE; }));

    terminal.Type("ab");
    ASSERT_TRUE(terminal.WaitFor([&] { return terminal.Cursor().col == 11; }));
    EXPECT_EQ(terminal.Row(5).substr(9, 5), "abllo");
    EXPECT_EQ(terminal.CursorShape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);

    terminal.Type("\x1b[2~");  // Insert: the insert cursor is a block
    ASSERT_TRUE(
        terminal.WaitFor([&] { return terminal.CursorShape() == VTERM_PROP_CURSORSHAPE_BLOCK; }));
    EXPECT_EQ(terminal.Cursor().col, 11);
    terminal.Type("X\r");
    ASSERT_TRUE(terminal.WaitForText(7, "Edited: [abXll] code 13")) << terminal.Row(7);
    EXPECT_EQ(terminal.Foreground(7, 0), (Rgb{255, 255, 85}));
    EXPECT_EQ(terminal.Background(5, 9), (Rgb{0, 0, 170}));  // the done colour
    EXPECT_FALSE(terminal.CursorVisible());

    // Held Alt through kitty press and release events.
    ASSERT_TRUE(terminal.WaitForText(9, "Alt free"));
    EXPECT_NE(terminal.Output().find("\x1b[>27u"), std::string::npos);
    terminal.Type("\x1b[57443;1:1u");
    EXPECT_TRUE(terminal.WaitForText(9, "Alt held")) << terminal.Row(9);
    terminal.Type("\x1b[57443;1:3u");
    EXPECT_TRUE(terminal.WaitForText(9, "Alt free")) << terminal.Row(9);

    // A key ends the program; the terminal is as it was.
    const size_t before = terminal.Output().size();
    terminal.Type("\x1b[27u");
    const std::optional<int> status = terminal.WaitForExit();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 7);
    const std::string restore = terminal.Output().substr(before);
    for (const char* sequence : {"\x1b[<u", "\x1b[?1004l", "\x1b[?2004l", "\x1b[?1036r", "\x1b[?7h",
                                 "\x1b[?25h", "\x1b[1 q", "\x1b[?1049l"}) {
        EXPECT_NE(restore.find(sequence), std::string::npos) << sequence + 1;
    }
    EXPECT_EQ(restore.find("\x1b[?1036l"), std::string::npos);
    EXPECT_EQ(restore.find("\x1b[0 q"), std::string::npos);
    EXPECT_TRUE(terminal.CursorVisible());
    EXPECT_EQ(terminal.CursorShape(), VTERM_PROP_CURSORSHAPE_BLOCK);
    EXPECT_EQ(terminal.Row(0).find("Terminal"), std::string::npos);  // the normal screen
}

TEST(PtyTest, SigtermRestoresTheTerminal) {
    PtyTerminal terminal(kProgram, kTrueColour);
    ASSERT_TRUE(terminal.WaitForText(5, "hello"));
    // Where the terminal gives no kitty answer, no flags are pushed, nor popped.
    EXPECT_EQ(terminal.Output().find("\x1b[>27u"), std::string::npos);
    const size_t before = terminal.Output().size();
    terminal.Signal(SIGTERM);
    const std::optional<int> status = terminal.WaitForExit();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFSIGNALED(*status)) << *status;
    EXPECT_EQ(WTERMSIG(*status), SIGTERM);
    const std::string restore = terminal.Output().substr(before);
    for (const char* sequence : {"\x1b[?1004l", "\x1b[?25h", "\x1b[?1049l"}) {
        EXPECT_NE(restore.find(sequence), std::string::npos) << sequence + 1;
    }
    EXPECT_EQ(restore.find("\x1b[<u"), std::string::npos);
    EXPECT_TRUE(terminal.CursorVisible());
}

TEST(PtyTest, ModifiersThatCameWithAKeyHoldUntilItIsRead) {
    PtyTerminal terminal(kProgram, kTrueColour);
    ASSERT_TRUE(terminal.WaitForText(5, "hello"));
    terminal.Type("\r");
    ASSERT_TRUE(terminal.WaitForText(9, "Alt free"));
    const size_t before = terminal.Output().size();
    terminal.Type("\x1b[1;3R");  // Alt-F3 from xterm
    ASSERT_TRUE(terminal.WaitForText(10, "Key 6A00")) << terminal.Row(10);
    // The frame drawn while the key waited showed Alt held; once read, it is released.
    EXPECT_NE(terminal.Output().find("held", before), std::string::npos);
    EXPECT_TRUE(terminal.WaitForText(9, "Alt free"));

    terminal.Type("\x1b");  // a lone Escape, after its short wait
    const std::optional<int> status = terminal.WaitForExit();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 7);
}

TEST(PtyTest, TerminalGoneEndsTheProgram) {
    PtyTerminal terminal(kProgram, kTrueColour);
    ASSERT_TRUE(terminal.WaitForText(5, "hello"));
    terminal.HangUp();
    const std::optional<int> status = terminal.WaitForExit();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFSIGNALED(*status)) << *status;
    EXPECT_EQ(WTERMSIG(*status), SIGHUP);
}

TEST(PtyTest, SmallTerminalShowsTheSizeNeededUntilItGrows) {
    PtyTerminal terminal(kProgram, kTrueColour, 20, 70);
    ASSERT_TRUE(terminal.WaitFor([&] {
        for (int row = 0; row < 20; ++row) {
            if (terminal.Row(row).find("at least 80 x 24") != std::string::npos) return true;
        }
        return false;
    }));
    terminal.Resize(25, 80);
    EXPECT_TRUE(terminal.WaitForText(5, "hello"));
    EXPECT_NE(terminal.Row(0).find("Terminal test"), std::string::npos);
}

TEST(PtyTest, LinuxConsoleUsesWhatItOffers) {
    PtyTerminal terminal(kProgram, {"TERM=linux", "LC_ALL=C.UTF-8", "HOME=/nonexistent"});
    ASSERT_TRUE(terminal.WaitForText(5, "hello"));
    EXPECT_EQ(terminal.Output().find("\x1b[?1049h"), std::string::npos);
    EXPECT_EQ(terminal.Output().find("\x1b[?2026h"), std::string::npos);
    // Its underline cursor, drawn with the field or just after.
    EXPECT_TRUE(
        terminal.WaitFor([&] { return terminal.Output().find("\x1b[?2c") != std::string::npos; }));
    // None of xterm's private modes, nor its queries.
    for (const char* sequence :
         {"\x1b[?1004h", "\x1b[?2004h", "\x1b[?1036", "\x1b[?u", "\x1bP$q"}) {
        EXPECT_EQ(terminal.Output().find(sequence), std::string::npos) << sequence + 1;
    }
    EXPECT_EQ(terminal.Cell(3, 0).attrs.blink, 1u);  // a bright background
    EXPECT_EQ(terminal.Cell(0, 0).attrs.bold, 1u);   // a bright foreground
}

TEST(PtyTest, MonochromeShowsAsTheMonochromeAdapter) {
    std::vector<std::string> environment = kTrueColour;
    environment.push_back("NO_COLOR=1");
    PtyTerminal terminal(kProgram, environment);
    ASSERT_TRUE(terminal.WaitForText(5, "hello"));
    EXPECT_NE(terminal.Row(0).find("Segment B000"), std::string::npos);
    EXPECT_EQ(terminal.Cell(5, 9).attrs.reverse, 1u);  // the edit colour 70h
    EXPECT_EQ(terminal.Cell(0, 0).attrs.bold, 1u);     // 1Fh: bright
    EXPECT_EQ(terminal.Output().find("38;2;"), std::string::npos);
}

}  // namespace
