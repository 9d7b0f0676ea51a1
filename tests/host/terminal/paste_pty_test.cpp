// Bracketed pastes with the fkmenu executable itself in a pseudo-terminal that libvterm
// shows: a paste is text, typed into a field and nothing at the menu or the access
// prompt, and a paste whose end never comes does not leave the keyboard dead.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/terminal/sequence_parser.h"
#include "support/pty_terminal.h"

namespace {

namespace fs = std::filesystem;
using fkmenu::testing::PtyTerminal;
using namespace std::chrono_literals;

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";
constexpr std::string_view kPgUp = "\x1b[5~";
constexpr int kTitleRow = 1;
constexpr int kPromptRow = 11;
constexpr size_t kTitleFieldColumn = 27;  // where the title editor shows the title

std::string Pasted(std::string_view text) {
    return std::string(kPasteStart) + std::string(text) + std::string(kPasteEnd);
}

// A copy of the executable with a blank menu and blank codes, a drive C: and a home of
// its own, running in the terminal.
class PastePtyTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "fkmenu-paste-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "drive-c");
        ASSERT_EQ(chmod((root_ / "drive-c").c_str(), 0700), 0);
        fs::copy_file(FKMENU_BUILT_BINARY, root_ / "fkmenu");
        const std::string reset = "'" + (root_ / "fkmenu").string() + "' --reset";
        ASSERT_EQ(std::system(reset.c_str()), 0) << reset;
        terminal_ = std::make_unique<PtyTerminal>(
            std::vector<std::string>{(root_ / "fkmenu").string()},
            std::vector<std::string>{"TERM=xterm-256color", "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin",
                                     "SHELL=/bin/sh", "HOME=" + (root_ / "home").string(),
                                     "FKMENU_DRIVE_C=" + (root_ / "drive-c").string()});
        ASSERT_TRUE(WaitForRow(kTitleRow, "Primary Menu")) << Row(kTitleRow);
    }
    void TearDown() override {
        terminal_.reset();
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }

    std::string Row(int row) const { return terminal_->Row(row); }
    bool WaitForRow(int row, std::string_view text,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return terminal_->WaitFor(
            [&] { return terminal_->Row(row).find(text) != std::string::npos; }, timeout);
    }
    // Tab, then any key at the prompt: blank codes open programming mode at the title.
    ::testing::AssertionResult OpenTitleEditor() {
        terminal_->Type("\t");
        if (!WaitForRow(kPromptRow, "Please Enter Access Code")) {
            return ::testing::AssertionFailure() << "no access prompt: " << Row(kPromptRow);
        }
        terminal_->Type("x");
        if (!terminal_->WaitFor([&] { return TitleField() == "Primary Menu"; })) {
            return ::testing::AssertionFailure() << "no title editor: " << Row(kTitleRow);
        }
        return ::testing::AssertionSuccess();
    }
    // The 12 cells of the title editor's field from its first, as UTF-8.
    std::string TitleField() const {
        const std::string row = Row(kTitleRow);
        size_t at = 0;
        for (size_t cells = 0; at < row.size(); ++at) {
            const bool lead = (static_cast<unsigned char>(row[at]) & 0xC0u) != 0x80u;
            if (lead && cells++ == kTitleFieldColumn) break;
        }
        return row.substr(at, 12);
    }

    fs::path root_;
    std::unique_ptr<PtyTerminal> terminal_;
};

// At the menu a pasted ";" would run Escape (which ends the menu), ")" ask for the
// access code and "-" act as Enter, as typed ones do. A page key after the paste shows
// that all of it has been read.
TEST_F(PastePtyTest, APasteAtTheMenuDoesNothing) {
    terminal_->Type(Pasted("cd /x; ls -l) a\rb\n") + std::string(kPgUp));
    EXPECT_TRUE(WaitForRow(kTitleRow, "Alternate Menu")) << Row(kTitleRow);
    EXPECT_EQ(Row(kPromptRow).find("Access Code"), std::string::npos) << Row(kPromptRow);
    EXPECT_FALSE(terminal_->WaitForExit(0ms).has_value()) << "the menu ended";
}

// With blank codes any key typed at the access prompt opens programming mode, and
// Escape in the title editor then asks for the key to program; a pasted key opens
// nothing, and Escape after it leaves the prompt for the menu.
TEST_F(PastePtyTest, APasteAtTheAccessPromptDoesNothing) {
    terminal_->Type("\t");
    ASSERT_TRUE(WaitForRow(kPromptRow, "Please Enter Access Code")) << Row(kPromptRow);
    terminal_->Type(Pasted("zz"));
    terminal_->Type("\x1b");
    const auto atMenu = [&] {
        return Row(kPromptRow).find("Access Code") == std::string::npos &&
               Row(kTitleRow).find("Primary Menu") != std::string::npos &&
               TitleField() != "Primary Menu";
    };
    const auto programming = [&] {
        return Row(kTitleRow).find("Press the Key to Program") != std::string::npos;
    };
    ASSERT_TRUE(terminal_->WaitFor([&] { return atMenu() || programming(); })) << Row(kTitleRow);
    EXPECT_FALSE(programming()) << "the paste opened programming mode";
}

// In a field a paste is typed, here over the title's first letters.
TEST_F(PastePtyTest, APasteIntoAFieldIsTyped) {
    ASSERT_TRUE(OpenTitleEditor());
    terminal_->Type(Pasted("Pasted"));
    EXPECT_TRUE(terminal_->WaitFor([&] { return TitleField() == "Pastedy Menu"; }))
        << Row(kTitleRow);
}

// A paste whose end marker never comes ends once the terminal has been silent for the
// paste's timeout, and a page key turns the page again. Nothing shows when the paste
// ends inside the program, so each try lets the timeout pass before the key: a key that
// comes while the paste still runs is the paste's, and starts its silence again.
TEST_F(PastePtyTest, APasteWithoutItsEndLeavesTheKeysWorking) {
    terminal_->Type(std::string(kPasteStart) + "abc");
    bool turned = false;
    for (int attempt = 0; attempt < 5 && !turned; ++attempt) {
        terminal_->Pump(fkmenu::host::terminal::kPasteTimeout + 500ms);
        terminal_->Type(kPgUp);
        turned = terminal_->WaitFor(
            [&] { return Row(kTitleRow).find("Primary Menu") == std::string::npos; }, 3s);
    }
    EXPECT_TRUE(turned) << Row(kTitleRow);
}

}  // namespace
