// The plain line mode of the real executable in a pseudo-terminal: chosen by
// --plain and by a terminal that cannot place the cursor; not one control
// sequence in what it writes; keys by name and by number on each page; a
// protected key's code read without echo; the steps of the page as listed; the
// end of input; the idle logout.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/menu_copy.h"
#include "e2e/process.h"
#include "store/block_layout.h"
#include "support/file_bytes.h"
#include "support/pty_terminal.h"

namespace fkmenu::e2e {
namespace {

using namespace std::chrono_literals;
using fkmenu::testing::PtyTerminal;
namespace layout = store::layout;

constexpr std::string_view kPrompt = "Key (name or number; next, previous, page 1-4): ";
constexpr std::string_view kEndOfInput = "\x04";  // Ctrl-D at the start of a line

// The first byte of `bytes` that is no character to read (a C0 control but the
// line's end, DEL, a C1 control as UTF-8 encodes it, or broken UTF-8), or npos.
size_t FirstControl(std::string_view bytes) {
    for (size_t at = 0; at < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte == '\r' || byte == '\n' || (byte >= 0x20 && byte < 0x7F)) {
            ++at;
            continue;
        }
        if (byte < 0x20 || byte == 0x7F) return at;
        const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
        if (length == 0 || at + length > bytes.size()) return at;
        for (size_t i = 1; i < length; ++i) {
            if ((static_cast<unsigned char>(bytes[at + i]) & 0xC0) != 0x80) return at;
        }
        // U+0080 to U+009F, CSI (U+009B) among them.
        if (byte == 0xC2 && static_cast<unsigned char>(bytes[at + 1]) < 0xA0) return at;
        at += length;
    }
    return std::string_view::npos;
}

class PlainTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(copy.Error().empty()) << copy.Error(); }

    // The copy on a terminal named `term`, with `arguments` and settings beside the
    // copy's.
    std::unique_ptr<PtyTerminal> Start(const std::string& term,
                                       const std::vector<std::string>& arguments = {},
                                       const std::vector<std::string>& settings = {}) {
        std::vector<std::string> environment;
        for (const std::string& setting : copy.Environment()) {
            if (!setting.starts_with("TERM=")) environment.push_back(setting);
        }
        environment.push_back("TERM=" + term);
        environment.insert(environment.end(), settings.begin(), settings.end());
        std::vector<std::string> argv{copy.Binary().string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return std::make_unique<PtyTerminal>(argv, environment, 25, 80, copy.Dir());
    }
    // Waits until the output ends in `text`.
    static ::testing::AssertionResult WaitForEnd(PtyTerminal& terminal, std::string_view text) {
        if (terminal.WaitFor([&] { return terminal.Output().ends_with(text); })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the output does not end in \"" << text << "\":\n"
                                             << terminal.Output();
    }
    static ::testing::AssertionResult EndedWith(PtyTerminal& terminal, int expected) {
        const std::optional<int> status = terminal.WaitForExit();
        if (!status) return ::testing::AssertionFailure() << "the menu did not end";
        if (!WIFEXITED(*status) || WEXITSTATUS(*status) != expected) {
            return ::testing::AssertionFailure() << "wait status " << *status;
        }
        return ::testing::AssertionSuccess();
    }

    MenuCopy copy;
};

// A description may hold any byte, an escape sequence among them: the line mode
// shows it as text.
TEST_F(PlainTest, TheLineModeWritesNoControlSequenceAndEndsWithItsInput) {
    std::string why;
    ASSERT_TRUE(copy.WriteField(layout::kTitles, 0,
                                "Tools \x9b"
                                "2J",
                                why))
        << why;
    ASSERT_TRUE(copy.WriteField(layout::DescriptionRow(1), 0, "Caf\x82 \x1b[31mred\x07", why))
        << why;
    ASSERT_TRUE(copy.WriteField(layout::DescriptionRow(12), 1, "Backups", why)) << why;
    ASSERT_TRUE(copy.WriteSteps(store::layout::kEscapeKey, {"echo ran > ran.txt"}, why)) << why;
    struct Case {
        std::string term;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"dumb", {}},
        {"", {}},
        {"xterm-256color", {"--plain"}},
        {"xterm-256color", {"2", "--plain"}},  // the command tail stands on either side
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("TERM=" + c.term + (c.arguments.empty() ? "" : " " + c.arguments.back()));
        auto terminal = Start(c.term, c.arguments);
        ASSERT_TRUE(WaitForEnd(*terminal, kPrompt));
        const bool second = c.arguments.size() == 2;
        terminal->Type(second ? "previous\n" : "next\n");
        // The other page, then the prompt once more.
        ASSERT_TRUE(terminal->WaitFor([&] {
            const std::string& output = terminal->Output();
            return output.ends_with(std::string(kPrompt)) &&
                   output.find(kPrompt) != output.size() - kPrompt.size();
        })) << terminal->Output();
        terminal->Type(kEndOfInput);
        EXPECT_TRUE(EndedWith(*terminal, 0));
        const std::string& output = terminal->Output();
        EXPECT_EQ(FirstControl(output), std::string::npos) << output;
        EXPECT_NE(output.find("Tools \xC2\xA2"
                              "2J (page 1 of 4)\r\n"
                              " 1  F1         Caf\xC3\xA9 \xE2\x86\x90[31mred\xE2\x80\xA2\r\n"
                              "    Escape     Exit to DOS\r\n"),
                  std::string::npos)
            << output;
        EXPECT_NE(output.find("Alternate Menu (page 2 of 4)\r\n"
                              "12  Alt-F12    Backups\r\n"),
                  std::string::npos)
            << output;
        EXPECT_FALSE(std::filesystem::exists(copy.Dir() / "ran.txt")) << "a key ran";
    }
}

TEST_F(PlainTest, KeysByNameAndByNumberOnEachPageRunTheirOwnSteps) {
    struct Case {
        std::vector<std::string> lines;
        int keyNumber;
    };
    const Case cases[] = {
        {{"3"}, 2},
        {{"shift-f12"}, layout::kEscapeKey - 1},
        {{"next", "5"}, 16},
        {{"Alt-F3"}, 14},
        {{"page 3", "12"}, 35},
        {{"ctrl-f1"}, 24},
        {{"previous", "1"}, 36},
        {{"next", "next", "next", "10"}, 45},
        {{"escape"}, layout::kEscapeKey},
    };
    std::string why;
    for (const Case& c : cases) {
        ASSERT_TRUE(copy.WriteSteps(c.keyNumber,
                                    {"echo " + std::to_string(c.keyNumber) + " > ran.txt"}, why))
            << why;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.back() + " after " + std::to_string(c.lines.size() - 1) + " lines");
        std::filesystem::remove(copy.Dir() / "ran.txt");
        auto terminal = Start("dumb");
        for (const std::string& line : c.lines) {
            ASSERT_TRUE(WaitForEnd(*terminal, kPrompt));
            terminal->Type(line + "\n");
        }
        EXPECT_EQ(copy.WaitForFile("ran.txt"), std::to_string(c.keyNumber) + "\n");
        EXPECT_TRUE(EndedWith(*terminal, 0));
        // Nor does the batch file's CLS clear a screen that the line mode has not.
        EXPECT_EQ(FirstControl(terminal->Output()), std::string::npos) << terminal->Output();
    }
}

TEST_F(PlainTest, AProtectedKeyAsksForItsCodeWithoutEcho) {
    const std::string step = "echo secret-ran > ran.txt";
    std::string why;
    ASSERT_TRUE(copy.WriteSteps(4, {step + std::string(39 - step.size(), ' ') + "3"}, why)) << why;
    auto terminal = Start("dumb");
    ASSERT_TRUE(WaitForEnd(*terminal, kPrompt));
    terminal->Type("F5\n");
    const std::string codePrompt = "Access code (not shown; Enter alone gives up): ";
    ASSERT_TRUE(WaitForEnd(*terminal, codePrompt));
    const size_t asked = terminal->Output().size();
    terminal->Type("WUTR\n");  // a master code
    EXPECT_EQ(copy.WaitForFile("ran.txt"), "secret-ran\n");
    EXPECT_TRUE(EndedWith(*terminal, 0));
    const std::string& output = terminal->Output();
    EXPECT_EQ(output.find("WUTR"), std::string::npos) << output;
    EXPECT_EQ(output.substr(asked, 2), "\r\n") << output;  // only the line's end is shown
    EXPECT_EQ(FirstControl(output.substr(0, asked)), std::string::npos) << output;
}

// The steps a key runs are those of the page as listed: after another process has
// imported a new menu, the key runs nothing and the page is listed anew, and the
// next line runs the new steps, never the old ones.
TEST_F(PlainTest, AKeyAfterAnImportRunsNothingUntilTheNewPageIsListed) {
    const auto import = [&](const std::string& description, const std::string& word) {
        const std::filesystem::path file = copy.Dir() / "import.toml";
        testing::WriteFile(file, "format = 1\n[keys.F1]\ndescription = \"" + description +
                                     "\"\nsteps = [\"echo " + word + " >> ran.txt\"]\n");
        return RunProcess({copy.Binary().string(), "--import", file.string()}, copy.Environment())
            .status;
    };
    ASSERT_EQ(import("Old key", "OLD"), 0);
    auto terminal = Start("dumb");
    ASSERT_TRUE(WaitForEnd(*terminal, kPrompt));
    ASSERT_EQ(import("New key", "NEW"), 0);
    terminal->Type("1\n");
    ASSERT_TRUE(terminal->WaitFor([&] {
        const std::string& output = terminal->Output();
        const size_t typed = output.find("1\r\n");
        return typed != std::string::npos && output.ends_with(kPrompt) &&
               output.find("New key", typed) != std::string::npos;
    })) << terminal->Output();
    EXPECT_NE(terminal->Output().find("F1 ran nothing."), std::string::npos) << terminal->Output();
    EXPECT_FALSE(std::filesystem::exists(copy.Dir() / "ran.txt")) << "the old steps ran";
    terminal->Type("1\n");
    EXPECT_EQ(copy.WaitForFile("ran.txt"), "NEW\n");
    EXPECT_TRUE(EndedWith(*terminal, 0));
}

// Before --kiosk the option makes the kiosk plain: the menu comes back after a key
// as lines; after it, the option is the visitor's and changes nothing.
TEST_F(PlainTest, PlainBeforeKioskOnlyMakesAPlainKiosk) {
    std::string why;
    ASSERT_TRUE(copy.WriteSteps(0, {"echo ran > ran.txt"}, why)) << why;
    {
        auto terminal = Start("xterm-256color", {"--plain", "--kiosk"});
        ASSERT_TRUE(WaitForEnd(*terminal, kPrompt));
        terminal->Type("1\n");
        EXPECT_EQ(copy.WaitForFile("ran.txt"), "ran\n");
        ASSERT_TRUE(terminal->WaitFor([&] {
            const std::string& output = terminal->Output();
            return output.ends_with(std::string(kPrompt)) &&
                   output.find("Primary Menu", output.find("1\r\n")) != std::string::npos;
        })) << terminal->Output();
        terminal->Type(kEndOfInput);
        EXPECT_TRUE(EndedWith(*terminal, 0));
        EXPECT_EQ(FirstControl(terminal->Output()), std::string::npos) << terminal->Output();
    }
    auto terminal = Start("xterm-256color", {"--kiosk", "--plain"});
    ASSERT_TRUE(terminal->WaitFor([&] {
        return terminal->Row(1).find("Primary Menu") != std::string::npos;
    })) << terminal->Output();
    EXPECT_NE(FirstControl(terminal->Output()), std::string::npos);  // the full screen
}

// The idle logout ends a question left unanswered, the menu's or a code's, in a
// plain menu and in a plain kiosk alike.
TEST_F(PlainTest, TheIdleLogoutEndsAQuestionLeftUnanswered) {
    const std::string step = "echo secret-ran > ran.txt";
    std::string why;
    ASSERT_TRUE(copy.WriteSteps(4, {step + std::string(39 - step.size(), ' ') + "3"}, why)) << why;
    const std::string codePrompt = "Access code (not shown; Enter alone gives up): ";
    struct Case {
        std::vector<std::string> arguments;
        std::string typed;  // before the question left unanswered
    };
    const Case cases[] = {
        {{}, ""},
        {{}, "F5\n"},
        {{"--plain", "--kiosk"}, ""},
        {{"--plain", "--kiosk"}, "F5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "menu" : "kiosk");
        SCOPED_TRACE(c.typed.empty() ? "at the menu's question" : "at the code's");
        auto terminal = Start("dumb", c.arguments, {"FKMENU_IDLE_LOGOUT=1"});
        ASSERT_TRUE(WaitForEnd(*terminal, kPrompt));
        if (!c.typed.empty()) {
            terminal->Type(c.typed);
            ASSERT_TRUE(WaitForEnd(*terminal, codePrompt));
        }
        EXPECT_TRUE(EndedWith(*terminal, 3));
        EXPECT_FALSE(std::filesystem::exists(copy.Dir() / "ran.txt")) << "a key ran";
        EXPECT_EQ(FirstControl(terminal->Output()), std::string::npos) << terminal->Output();
    }
}

}  // namespace
}  // namespace fkmenu::e2e
