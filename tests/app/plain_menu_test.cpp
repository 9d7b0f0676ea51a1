// The plain line mode in the whole menu: the page as lines, keys by name and by
// number on each page, the page words, a protected key's code read as a hidden
// line, what a key that runs nothing says, and the end of input.
#include "app/plain_menu.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/line_console.h"
#include "console/menu_keys.h"
#include "store/block_layout.h"
#include "support/menu_pc.h"

namespace fkmenu::testing {
namespace {

namespace layout = store::layout;
using app::PlainCommand;

// The user at a line terminal: the lines typed, one per question, then the end
// of input; everything asked and written kept as one transcript, a prompt and
// the line typed after it as a terminal with echo shows them. A hidden line
// shows only its end.
class TypedLines : public common::LineConsole {
public:
    explicit TypedLines(std::vector<std::string> typed) : typed_(std::move(typed)) {}

    void WriteLine(std::string_view text) override { transcript += std::string(text) + "\n"; }
    std::optional<std::string> ReadLine(std::string_view prompt) override {
        if (atFirstQuestion) std::exchange(atFirstQuestion, nullptr)();
        return Next(prompt, false);
    }
    std::optional<std::string> ReadHiddenLine(std::string_view prompt) override {
        ++hiddenReads;
        return Next(prompt, true);
    }
    bool InputEnded() const override { return ended_; }

    std::string transcript;
    int hiddenReads = 0;
    // Run once, as the menu asks its first question.
    std::function<void()> atFirstQuestion;

private:
    std::optional<std::string> Next(std::string_view prompt, bool hidden) {
        transcript += prompt;
        if (ended_ || next_ == typed_.size()) {
            ended_ = true;
            transcript += "\n";
            return std::nullopt;
        }
        const std::string& line = typed_[next_++];
        transcript += (hidden ? "" : line) + "\n";
        return line;
    }

    std::vector<std::string> typed_;
    size_t next_ = 0;
    bool ended_ = false;
};

constexpr std::string_view kPrompt = "Key (name or number; next, previous, page 1-4): ";
constexpr std::string_view kCodePrompt = "Access code (not shown; Enter alone gives up): ";

std::string StepOf(int keyNumber) {
    return "ECHO KEY " + std::to_string(keyNumber);
}

// The batch file's first step: what ran.
std::string FirstStep(const MenuPc& pc) {
    const std::string batch = pc.BatchFile();
    const size_t end = batch.find("\r\n", 15);
    return batch.size() < 15 || end == std::string::npos ? "" : batch.substr(15, end - 15);
}

TEST(PlainMenu, ReadsKeysPagesAndWords) {
    using Kind = PlainCommand::Kind;
    const auto key = [](console::KeyCode code) { return PlainCommand{Kind::Key, code, 0}; };
    const auto number = [](int n) { return console::MenuKeyOf(n).code; };
    struct Case {
        std::string_view line;
        int page;
        PlainCommand command;
    };
    // clang-format off
    const Case cases[] = {
        {"F1",         3, key(number(0))},    // a name stands for its key on any page
        {"alt-f3",     1, key(number(14))},
        {" ALT-F3 ",   1, key(number(14))},
        {"Ctrl-F12",   1, key(number(35))},
        {"ctl-f12",    1, key(number(35))},   // as the screen labels it
        {"Sh-F2",      1, key(number(37))},
        {"shift-f10",  1, key(number(45))},
        {"Escape",     2, key(number(48))},
        {"end",        2, key(number(49))},
        {"HOME",       2, key(number(50))},
        {"up",         2, key(number(51))},
        {"1",          1, key(number(0))},    // a number is the page shown's key
        {"3",          2, key(number(14))},
        {"12",         3, key(number(35))},
        {"10",         4, key(number(45))},
        {"0",          1, {Kind::Unknown, 0, 0}},
        {"13",         1, {Kind::Unknown, 0, 0}},
        {"01",         1, key(number(0))},
        {"1 2",        1, {Kind::Unknown, 0, 0}},
        {"next",       1, key(console::key_code::kPgUp)},
        {"PgUp",       1, key(console::key_code::kPgUp)},
        {"previous",   1, key(console::key_code::kPgDn)},
        {"prev",       1, key(console::key_code::kPgDn)},
        {"pgdn",       1, key(console::key_code::kPgDn)},
        {"Space",      3, key(console::key_code::kSpace)},
        {"page 3",     1, {Kind::Page, 0, 3}},
        {"Page4",      1, {Kind::Page, 0, 4}},
        {"page 5",     1, {Kind::Unknown, 0, 0}},
        {"page",       1, {Kind::Unknown, 0, 0}},
        {"",           1, {Kind::List, 0, 0}},
        {"   ",        1, {Kind::List, 0, 0}},
        {"tab",        1, {Kind::Programming, 0, 0}},
        {"Program",    1, {Kind::Programming, 0, 0}},
        {"help",       1, {Kind::Help, 0, 0}},
        {"?",          1, {Kind::Help, 0, 0}},
        {"f13",        1, {Kind::Unknown, 0, 0}},
        {"alt-",       1, {Kind::Unknown, 0, 0}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " on page " + std::to_string(c.page));
        EXPECT_EQ(app::ReadPlainCommand(c.line, c.page), c.command);
    }
}

TEST(PlainMenu, ListsThePageAndEndsAtTheEndOfInputRunningNothing) {
    TypedLines lines({});
    MenuPc pc;
    pc.lines = &lines;
    pc.SetTitle(2, "Tools");
    pc.SetDescription(2, 1, "Editor");
    pc.SetDescription(2, 3, "Caf\x82 \x1b[2J");  // code page 437, as kept
    pc.SetDescription(2, 12, "Shut down");
    pc.WriteField(layout::kSpecialDescriptions, 1, "End of day");
    ASSERT_EQ(pc.StartUp("2"), Ending::Returned);
    EXPECT_EQ(pc.outcome, app::MenuOutcome::InputEnded);
    EXPECT_EQ(lines.transcript,
              "Tools (page 2 of 4)\n"
              " 1  Alt-F1     Editor\n"
              " 3  Alt-F3     Caf\x82 \x1b[2J\n"
              "12  Alt-F12    Shut down\n"
              "    End        End of day\n"
              "    Escape     Exit to DOS\n" +
                  std::string(kPrompt) + "\n");
    EXPECT_EQ(pc.BatchFile(), "");
    EXPECT_EQ(pc.TypeAhead(), "");
}

TEST(PlainMenu, KeysByNameAndByNumberOnEachPageRunTheirOwnSteps) {
    struct Case {
        std::string tail;  // the start page
        std::vector<std::string> lines;
        int keyNumber;
    };
    const Case cases[] = {
        {"", {"1"}, 0},
        {"", {"f12"}, 11},
        {"", {"next", "3"}, 14},
        {"", {"page 3", "12"}, 35},
        {"", {"previous", "1"}, 36},
        {"", {"pgup", "PgUp", "5"}, 28},
        {"2", {"10"}, 21},
        {"4", {"7"}, 42},
        {"4", {"ALT-F3"}, 14},
        {"3", {"space", "2"}, 1},
        {"", {"ctl-f7"}, 30},
        {"", {"Shift-F10"}, 45},
        {"", {"Escape"}, 48},
        {"", {"home"}, 50},
        {"", {"nonsense", "", "help", "right"}, 54},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.back() + " after " + std::to_string(c.lines.size() - 1));
        TypedLines lines(c.lines);
        MenuPc pc;
        pc.lines = &lines;
        pc.SetSteps(c.keyNumber, {StepOf(c.keyNumber)});
        ASSERT_EQ(pc.StartUp(c.tail), Ending::ProgramEnded) << lines.transcript;
        EXPECT_EQ(FirstStep(pc), StepOf(c.keyNumber));
        EXPECT_EQ(pc.TypeAhead(), "C:\\TEMP\r");
    }
}

TEST(PlainMenu, APageTurnListsTheNewPage) {
    TypedLines lines({"next", "page 4", "page 4"});
    MenuPc pc;
    pc.lines = &lines;
    ASSERT_EQ(pc.StartUp(), Ending::Returned);
    const std::string prompt(kPrompt);
    EXPECT_EQ(lines.transcript, "Primary Menu (page 1 of 4)\n    Escape     Exit to DOS\n" +
                                    prompt +
                                    "next\nAlternate Menu (page 2 of 4)\n    Escape     Exit to "
                                    "DOS\n" +
                                    prompt +
                                    "page 4\nShift Menu (page 4 of 4)\n    Escape     "
                                    "Exit to DOS\n" +
                                    prompt +
                                    "page 4\nShift Menu (page 4 of 4)\n    Escape     "
                                    "Exit to DOS\n" +
                                    prompt + "\n");
}

TEST(PlainMenu, AProtectedKeyReadsItsCodeAsAHiddenLine) {
    const std::string protectedStep = "ECHO SECRET" + std::string(28, ' ') + "2";
    ASSERT_EQ(protectedStep.size(), 40u);
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        bool runs;
        int hiddenReads;
    };
    const Case cases[] = {
        {"the level-2 code", {"F5", "b"}, true, 1},
        {"a wrong code, then a level-1 code, then the right one", {"F5", "zz", "a", "xb"}, true, 3},
        {"a master code", {"F5", "KV39"}, true, 1},
        {"Enter alone gives up", {"F5", ""}, false, 1},
        {"the end of input gives up and ends the menu", {"F5"}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TypedLines lines(c.lines);
        MenuPc pc;
        pc.lines = &lines;
        pc.SetSteps(4, {protectedStep, "ECHO AFTER"});
        // The codes as if the file held them, once the start has read it.
        lines.atFirstQuestion = [&] { pc.Menu().Shared().SecurityCodes = {"", "a", "b", "c"}; };
        EXPECT_EQ(pc.StartUp(), c.runs ? Ending::ProgramEnded : Ending::Returned);
        EXPECT_EQ(lines.hiddenReads, c.hiddenReads);
        // The code never shows: a hidden line leaves only its end.
        EXPECT_EQ(lines.transcript.find("KV39"), std::string::npos);
        if (c.runs) {
            EXPECT_EQ(FirstStep(pc), protectedStep.substr(0, 39));
        } else {
            EXPECT_EQ(pc.outcome, app::MenuOutcome::InputEnded);
            EXPECT_EQ(pc.BatchFile(), "");
            EXPECT_NE(lines.transcript.find(std::string(kCodePrompt) + "\nF5 ran nothing.\n"),
                      std::string::npos)
                << lines.transcript;
        }
    }
}

TEST(PlainMenu, AKeyThatRunsNothingSaysSoOrWhy) {
    {
        TypedLines lines({"2"});
        MenuPc pc;
        pc.lines = &lines;
        ASSERT_EQ(pc.StartUp(), Ending::Returned);
        EXPECT_TRUE(
            lines.transcript.ends_with("2\nF2 ran nothing.\n" + std::string(kPrompt) + "\n"))
            << lines.transcript;
    }
    TypedLines lines({"1"});
    MenuPc pc;
    pc.lines = &lines;
    pc.SetSteps(0, {"DIR"});
    std::filesystem::remove(pc.driveC);
    ASSERT_EQ(pc.StartUp(), Ending::Returned);
    EXPECT_NE(lines.transcript.find("1\nKey not run: C:\\TEMP.BAT: path not found\n"),
              std::string::npos)
        << lines.transcript;
}

TEST(PlainMenu, ProgrammingModeIsRefusedInALine) {
    TypedLines lines({"tab", "Program"});
    MenuPc pc;
    pc.lines = &lines;
    ASSERT_EQ(pc.StartUp(), Ending::Returned);
    const std::string refusal =
        "Programming mode needs the full screen: start fkmenu without --plain in a terminal "
        "that can place the cursor.\n";
    EXPECT_NE(
        lines.transcript.find("tab\n" + refusal + std::string(kPrompt) + "Program\n" + refusal),
        std::string::npos)
        << lines.transcript;
    EXPECT_EQ(lines.hiddenReads, 0);  // no access code asked for
}

TEST(PlainMenu, ASecureStartEndsAtTheEndOfInput) {
    // Escape only asks again at a secure start; the end of input must end it.
    TypedLines lines({"", ""});
    MenuPc pc;
    pc.lines = &lines;
    ASSERT_EQ(pc.StartUp("S"), Ending::Returned);
    EXPECT_EQ(pc.outcome, app::MenuOutcome::InputEnded);
    EXPECT_EQ(lines.hiddenReads, 3);
    EXPECT_EQ(lines.transcript.find("Primary Menu"), std::string::npos);
}

}  // namespace
}  // namespace fkmenu::testing
