// The fixture of the end-to-end tests: a fresh copy of the executable per test, the
// menu started in a terminal, and what the menu screen looks like.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/menu_copy.h"
#include "e2e/tmux_terminal.h"

namespace fkmenu::e2e {

// The 80 columns of one row as the menu draws it for `page` (1 to 4), with the
// default descriptions; rows without a key line give the blank table area.
std::string ExpectedTableRow(int page, int row);
// The default title of a page.
std::string_view DefaultTitle(int page);
// The column at which the menu centres a title.
int TitleColumn(std::string_view title);
// A time zone (a TZ value) whose summer time begins `seconds` from now, near ten in
// the morning: the local clock then leaps an hour ahead, as if the menu had waited
// that long, and the clock line changes.
std::string TimeZoneLeapingIn(int seconds);
// Whether row 2 shows `title` centred, as the menu (not the title editor) draws it.
bool ShowsTitle(const Screen& screen, std::string_view title);

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override;

    // Starts the copy directly as the terminal's command; its pane stays when it ends.
    std::unique_ptr<TmuxTerminal> StartMenu(const std::string& command = "fkmenu");
    // Starts a command (an interactive shell) in the copy's terminal.
    std::unique_ptr<TmuxTerminal> StartInTerminal(const std::string& command,
                                                  const std::vector<std::string>& environment);
    // Waits until the menu shows the page with `title` and its table is drawn.
    ::testing::AssertionResult WaitForPage(const TmuxTerminal& terminal, std::string_view title);
    // Waits for a text anywhere on the screen.
    ::testing::AssertionResult WaitForText(const TmuxTerminal& terminal, std::string_view text);
    // Types `text` into a field at (row, column) a few keys at a time, each group once
    // the field shows the one before, so that the type-ahead buffer never overflows.
    ::testing::AssertionResult TypeIntoField(const TmuxTerminal& terminal, std::string_view text,
                                             int row, int column);
    // Presses one key at the access prompt and waits until the prompt stands whole
    // in its next colour. The prompt empties the keyboard before it is drawn, so a
    // key typed before the redraw for the key ahead of it shows could be dropped;
    // a change of the screen alone may still be the previous redraw coming in.
    ::testing::AssertionResult PressAtAccessPrompt(const TmuxTerminal& terminal,
                                                   const std::string& key);

    MenuCopy copy;
};

// The path of a program in the usual directories that may be run, empty when there
// is none.
std::string FindProgram(std::string_view name);

}  // namespace fkmenu::e2e
