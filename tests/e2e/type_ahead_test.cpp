// Input that arrives faster than the menu reads it: pasted text sent in one write is
// all taken, in order; the access prompt still drops what came before it. (Page keys
// in one write: the pseudo-terminal tests of the terminal host.)
#include <chrono>

#include "e2e/menu_test.h"

namespace fkmenu::e2e {
namespace {

using EndToEndTypeAhead = MenuTest;

constexpr int kStepColumn = 21;

// From the menu to F1's first step line: programming mode with blank codes, the title
// kept, F1, a short description.
::testing::AssertionResult OpenFirstStep(const TmuxTerminal& terminal) {
    terminal.Keys({"Tab"});
    Screen screen;
    if (!terminal.WaitForText("Please Enter Access Code", screen)) {
        return ::testing::AssertionFailure() << "no access prompt:\n" << screen.Dump();
    }
    terminal.Type("x");
    if (!terminal.WaitFor([](const Screen& s) { return s.Row(2, 28, 12) == "Primary Menu"; },
                          screen)) {
        return ::testing::AssertionFailure() << "no title editor:\n" << screen.Dump();
    }
    terminal.Keys({"Enter"});
    if (!terminal.WaitForText("Press the Key to Program", screen)) {
        return ::testing::AssertionFailure() << "no key question:\n" << screen.Dump();
    }
    terminal.Keys({"F1"});
    if (!terminal.WaitForText("Enter the Key Description", screen)) {
        return ::testing::AssertionFailure() << "no description field:\n" << screen.Dump();
    }
    terminal.Type("Pasted");
    terminal.Keys({"Enter"});
    if (!terminal.WaitForText("Enter Steps to be Performed", screen)) {
        return ::testing::AssertionFailure() << "no step field:\n" << screen.Dump();
    }
    return ::testing::AssertionSuccess();
}

// Leaves the steps and programming mode, and runs F1.
::testing::AssertionResult SaveAndRunF1(const TmuxTerminal& terminal) {
    terminal.Keys({"Tab"});
    Screen screen;
    if (!terminal.WaitForText("Press the Key to Program", screen)) {
        return ::testing::AssertionFailure() << "the steps did not end:\n" << screen.Dump();
    }
    terminal.Keys({"Tab"});
    if (!terminal.WaitFor([](const Screen& s) { return ShowsTitle(s, "Primary Menu"); }, screen)) {
        return ::testing::AssertionFailure() << "no menu:\n" << screen.Dump();
    }
    terminal.Keys({"F1"});
    if (terminal.WaitForExit() != 0) {
        return ::testing::AssertionFailure() << "F1 did not run:\n" << terminal.Capture().Dump();
    }
    return ::testing::AssertionSuccess();
}

TEST_F(EndToEndTypeAhead, StepTypedInOneWriteIsStoredWholeAndRuns) {
    const std::string step = "echo 0123456789abcdefghijklmnopq > p.txt";
    ASSERT_EQ(step.size(), 40u);
    auto terminal = StartMenu();
    ASSERT_TRUE(WaitForPage(*terminal, "Primary Menu"));
    ASSERT_TRUE(OpenFirstStep(*terminal));

    terminal->Paste(step, true);
    Screen screen;
    ASSERT_TRUE(terminal->WaitFor(
        [&](const Screen& s) { return s.Row(6, kStepColumn, 40) == step; }, screen))
        << screen.Dump();
    ASSERT_TRUE(SaveAndRunF1(*terminal));
    EXPECT_EQ(copy.StoredStep(kF1, 1), step);
    EXPECT_EQ(copy.WaitForFile("p.txt").value_or("(no file)"), "0123456789abcdefghijklmnopq\n");
}

TEST_F(EndToEndTypeAhead, PastedLinesFillSuccessiveSteps) {
    const std::vector<std::string> steps = {"echo one > lines.txt", "echo two >> lines.txt",
                                            "echo three >> lines.txt"};
    auto terminal = StartMenu();
    ASSERT_TRUE(WaitForPage(*terminal, "Primary Menu"));
    ASSERT_TRUE(OpenFirstStep(*terminal));

    terminal->Paste(steps[0] + "\n" + steps[1] + "\n" + steps[2]);
    Screen screen;
    ASSERT_TRUE(terminal->WaitFor(
        [&](const Screen& s) { return s.Row(8, kStepColumn, 40) == Padded(steps[2], 40); }, screen))
        << screen.Dump();
    EXPECT_EQ(screen.Row(6, kStepColumn, 40), Padded(steps[0], 40));
    EXPECT_EQ(screen.Row(7, kStepColumn, 40), Padded(steps[1], 40));
    ASSERT_TRUE(SaveAndRunF1(*terminal));
    for (int step = 1; step <= 3; ++step) {
        EXPECT_EQ(copy.StoredStep(kF1, step), Padded(steps[static_cast<size_t>(step - 1)], 40));
    }
    EXPECT_EQ(copy.WaitForFile("lines.txt").value_or("(no file)"), "one\ntwo\nthree\n");
}

TEST_F(EndToEndTypeAhead, AccessPromptDropsWhatCameBeforeIt) {
    auto terminal = StartMenu();
    ASSERT_TRUE(WaitForPage(*terminal, "Primary Menu"));
    // Tab and a pasted code in one write: the prompt empties the type-ahead, so the
    // code is no answer (with blank codes any key would be).
    terminal->Paste("\t" + std::string(40, 'c'), true);
    ASSERT_TRUE(WaitForText(*terminal, "Please Enter Access Code"));
    // A key typed at the prompt is taken, and opens the title for editing as it
    // was. Keys are read in order, so a pasted c taken as the answer would have
    // opened it first, and the c's after it, or this x, would stand in the title.
    terminal->Type("x");
    Screen screen;
    EXPECT_TRUE(terminal->WaitFor(
        [](const Screen& s) { return s.Row(2, 28, 12) == "Primary Menu"; }, screen))
        << screen.Dump();
}

}  // namespace
}  // namespace fkmenu::e2e
