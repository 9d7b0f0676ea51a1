#include "e2e/menu_test.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>

namespace fkmenu::e2e {

namespace {

// How each page labels its keys: the prefix of the function-key labels, the label
// width, what stands before the label, and the End, Home and Escape labels.
struct PageLabels {
    std::string_view prefix;
    // The label is cut to this many characters from its right end.
    size_t width;
    std::string_view lead;
    // These include the lead and the closing blank, so they are lead + width + 1 long: 3 + 4 + 1 =
    // 8 on the first page.
    std::array<std::string_view, 3> special;  // End, Home, Escape
};
// clang-format off
constexpr std::array<PageLabels, 4> kPages = {{
    {"F",     4, "   ", {"    End ",   "   Home ",   " Escape "}},
    {"Alt-F", 8, " ",   {"      End ", "     Home ", "   Escape "}},
    {"Ctl-F", 8, " ",   {"      End ", "     Home ", "   Escape "}},
    {"Sh-F",  7, " ",   {"     End ",  "    Home ",  "  Escape "}},
}};
// clang-format on
constexpr std::array<std::string_view, 4> kTitles = {"Primary Menu", "Alternate Menu",
                                                     "Control Menu", "Shift Menu"};

// The line (1 to 15) that the table shows at a row of the panel, 0 for none.
int LineAtRow(int row) {
    for (int line = 1; line <= 15; ++line) {
        if (line + 3 + (line > 4) + (line > 8) + (line > 12) == row) return line;
    }
    return 0;
}

}  // namespace

std::string ExpectedTableRow(int page, int row) {
    const PageLabels& labels = kPages[static_cast<size_t>(page - 1)];
    const int line = LineAtRow(row);
    std::string text;
    if (line >= 1 && line <= 12) {
        // The two blanks in front let the cut right-align the number: with width 4, "  F1" stays
        // whole and "  F12" becomes " F12".
        const std::string label = "  " + std::string(labels.prefix) + std::to_string(line);
        text = std::string(labels.lead) + label.substr(label.size() - labels.width) + " ";
    } else if (line >= 13) {
        text = std::string(labels.special[static_cast<size_t>(line - 13)]);
        if (line == 15) text += "Exit to DOS";
    }
    return Padded(text, 40);
}

std::string_view DefaultTitle(int page) {
    return kTitles[static_cast<size_t>(page - 1)];
}

int TitleColumn(std::string_view title) {
    // "Primary Menu" has 12 characters and starts at 41 - 6 = 35; "Shift Menu" has 10 and starts
    // at 36.
    return 41 - static_cast<int>(title.size()) / 2;
}

bool ShowsTitle(const Screen& screen, std::string_view title) {
    // The panel to the left of the title must be blank as well, or a longer title that ends in the
    // same words at this place would pass.
    const int column = TitleColumn(title);
    return screen.Row(2, column, static_cast<int>(title.size())) == title &&
           screen.Row(2, 19, column - 19) == std::string(static_cast<size_t>(column - 19), ' ');
}

// A time zone whose summer time begins `seconds` from now, near ten in the morning:
// the local clock then leaps an hour ahead, as if the menu had waited that long.
std::string TimeZoneLeapingIn(int seconds) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // Local standard time = UTC - offset; ten o'clock now.
    int offsetMinutes = utc.tm_hour * 60 + utc.tm_min - 10 * 60;
    if (offsetMinutes > 12 * 60) offsetMinutes -= 24 * 60;
    if (offsetMinutes < -12 * 60) offsetMinutes += 24 * 60;
    const std::time_t leap = now + seconds - static_cast<std::time_t>(offsetMinutes) * 60;
    std::tm local{};
    gmtime_r(&leap, &local);
    const int magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char zone[96];
    std::snprintf(zone, sizeof zone, "STD%c%d:%02dDST,%d/%02d:%02d:%02d,%d/23:00:00",
                  offsetMinutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60, local.tm_yday,
                  local.tm_hour, local.tm_min, local.tm_sec, local.tm_yday + 1);
    return zone;
}

void MenuTest::SetUp() {
    // Both a skip and a fatal failure in SetUp keep the test body from running.
    if (FindProgram("tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
}

std::unique_ptr<TmuxTerminal> MenuTest::StartMenu(const std::string& command) {
    return StartInTerminal(command, copy.Environment());
}

std::unique_ptr<TmuxTerminal> MenuTest::StartInTerminal(
    const std::string& command, const std::vector<std::string>& environment) {
    auto terminal =
        std::make_unique<TmuxTerminal>(command, TmuxTerminal::Options{copy.Dir(), environment});
    // An ASSERT cannot be used in a function that returns a value, so a failed start is recorded
    // and the terminal is returned all the same.
    EXPECT_TRUE(terminal->Started()) << terminal->StartError();
    return terminal;
}

::testing::AssertionResult MenuTest::WaitForPage(const TmuxTerminal& terminal,
                                                 std::string_view title) {
    Screen screen;
    // The title is drawn after the table, so once it shows the page is complete.
    if (terminal.WaitFor([&](const Screen& s) { return ShowsTitle(s, title); }, screen)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "the page \"" << title << "\" did not show; the screen:\n"
           << screen.Dump();
}

::testing::AssertionResult MenuTest::WaitForText(const TmuxTerminal& terminal,
                                                 std::string_view text) {
    Screen screen;
    if (terminal.WaitForText(text, screen)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" did not show; the screen:\n"
                                         << screen.Dump();
}

::testing::AssertionResult MenuTest::TypeIntoField(const TmuxTerminal& terminal,
                                                   std::string_view text, int row, int column) {
    constexpr size_t kGroup = 8;
    for (size_t done = 0; done < text.size();) {
        // A text of 20 characters goes in as 8, 8 and 4. The wait compares everything typed so
        // far, so a lost earlier character is noticed too.
        const size_t group = std::min(kGroup, text.size() - done);
        terminal.Type(text.substr(done, group));
        done += group;
        const std::string shown(text.substr(0, done));
        Screen screen;
        if (!terminal.WaitFor(
                [&](const Screen& s) {
                    return s.Row(row, column, static_cast<int>(shown.size())) == shown;
                },
                screen)) {
            return ::testing::AssertionFailure()
                   << "\"" << shown << "\" did not show at row " << row << ", column " << column
                   << "; the screen:\n"
                   << screen.Dump();
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult MenuTest::PressAtAccessPrompt(const TmuxTerminal& terminal,
                                                         const std::string& key) {
    // The whole prompt, in one colour.
    const auto prompt = [&terminal] {
        return terminal.UniformBackground() &&
               terminal.Capture().Contains("Please Enter Access Code");
    };
    if (!terminal.WaitUntil(prompt)) {
        return ::testing::AssertionFailure()
               << "no whole access prompt before " << key << "; the screen:\n"
               << terminal.Capture().Dump();
    }
    const std::optional<testing::Rgb> before = terminal.UniformBackground();
    terminal.Keys({key});
    if (terminal.WaitUntil([&] { return prompt() && terminal.UniformBackground() != before; })) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "the access prompt did not take " << key << " (its colour stayed); the screen:\n"
           << terminal.Capture().Dump();
}

std::string FindProgram(std::string_view name) {
    for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
        const std::filesystem::path path = std::filesystem::path(dir) / name;
        std::error_code failed;
        // Directories can pass the X_OK test too, hence the check for a regular file.
        if (std::filesystem::is_regular_file(path, failed) && ::access(path.c_str(), X_OK) == 0) {
            return path.string();
        }
    }
    return {};
}

}  // namespace fkmenu::e2e
