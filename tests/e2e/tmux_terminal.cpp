#include "e2e/tmux_terminal.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>

namespace fkmenu::e2e {

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;

// Quotes a text for /bin/sh.
std::string Quoted(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// One row with every character outside ASCII as '#', padded to 80 columns.
std::string AsciiRow(std::string_view utf8) {
    std::string row;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x80) {
            row += static_cast<char>(byte);
        } else if ((byte & 0xC0) != 0x80) {
            row += '#';  // the first byte of a multi-byte character
        }
    }
    if (row.size() < kColumns) row.append(kColumns - row.size(), ' ');
    return row;
}

}  // namespace

std::string Screen::Row(int row, int column, int length) const {
    if (row < 1 || row > static_cast<int>(rows.size())) return {};
    return rows[static_cast<size_t>(row - 1)].substr(static_cast<size_t>(column - 1),
                                                     static_cast<size_t>(length));
}

bool Screen::Contains(std::string_view text) const {
    for (const std::string& row : utf8Rows) {
        if (row.find(text) != std::string::npos) return true;
    }
    return false;
}

std::string Screen::Dump() const {
    std::string text;
    for (size_t i = 0; i < utf8Rows.size(); ++i) {
        text += (i < 9 ? " " : "") + std::to_string(i + 1) + "|" + utf8Rows[i] + "\n";
    }
    return text;
}

TmuxTerminal::TmuxTerminal(const std::string& command, const Options& options)
    : environment_(options.environment) {
    std::string pattern = (std::filesystem::temp_directory_path() / "fkmenu-tmux-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        startError_ = "cannot make a directory for the tmux server";
        return;
    }
    privateDir_ = pattern;
    socket_ = privateDir_ / "socket";
    const std::filesystem::path go = privateDir_ / "go";
    const std::filesystem::path status = privateDir_ / "status";
    // The command waits until the session is set up, so that nothing it draws is
    // lost to the resize that hiding the status line makes. Its exit status goes
    // into a file: tmux does not always reap a pane's process.
    const std::string wrapped = "until [ -e " + Quoted(go.string()) + " ]; do sleep 0.01; done; " +
                                "/bin/sh -c " + Quoted(command) + "; echo $? > " +
                                Quoted(status.string() + ".new") + "; mv " +
                                Quoted(status.string() + ".new") + " " + Quoted(status.string());
    int started = -1;
    const std::string output = Tmux({"new-session",
                                     "-d",
                                     "-x",
                                     std::to_string(kColumns),
                                     "-y",
                                     std::to_string(kRows),
                                     "-s",
                                     "e2e",
                                     "-c",
                                     options.directory.string(),
                                     wrapped,
                                     ";",  //
                                     "set-option",
                                     "-g",
                                     "status",
                                     "off",
                                     ";",  //
                                     "set-option",
                                     "-g",
                                     "remain-on-exit",
                                     "on"},
                                    &started);
    if (started != 0) {
        startError_ = "tmux new-session failed: " + output;
        return;
    }
    std::ofstream{go};
    started_ = true;
}

TmuxTerminal::~TmuxTerminal() {
    if (!socket_.empty()) Tmux({"kill-server"});
    std::error_code ignored;
    if (!privateDir_.empty()) std::filesystem::remove_all(privateDir_, ignored);
}

std::string TmuxTerminal::Tmux(const std::vector<std::string>& arguments, int* status) const {
    std::vector<std::string> argv = {"tmux", "-u", "-S", socket_.string(), "-f", "/dev/null"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProcessResult result = RunProcess(argv, environment_);
    if (status != nullptr) *status = result.status;
    return result.output;
}

void TmuxTerminal::Keys(const std::vector<std::string>& names) const {
    std::vector<std::string> arguments = {"send-keys", "-t", "e2e"};
    arguments.insert(arguments.end(), names.begin(), names.end());
    Tmux(arguments);
}

void TmuxTerminal::Type(std::string_view text) const {
    Tmux({"send-keys", "-t", "e2e", "-l", std::string(text)});
}

void TmuxTerminal::Paste(std::string_view text, bool raw) const {
    Tmux({"set-buffer", "-b", "e2e", "--", std::string(text)});
    std::vector<std::string> arguments = {"paste-buffer", "-d", "-b", "e2e", "-t", "e2e"};
    if (!raw) arguments.push_back("-p");  // brackets, where the program asked for them
    Tmux(arguments);
}

Screen TmuxTerminal::Capture() const {
    Screen screen;
    std::istringstream lines(Tmux({"capture-pane", "-p", "-t", "e2e"}));
    std::string line;
    while (std::getline(lines, line) && screen.rows.size() < kRows) {
        screen.utf8Rows.push_back(line);
        screen.rows.push_back(AsciiRow(line));
    }
    while (screen.rows.size() < kRows) {
        screen.utf8Rows.emplace_back();
        screen.rows.push_back(AsciiRow(""));
    }
    return screen;
}

std::string TmuxTerminal::CaptureStyled() const {
    return Tmux({"capture-pane", "-p", "-e", "-t", "e2e"});
}

bool TmuxTerminal::WaitForText(std::string_view text, Screen& last,
                               std::chrono::milliseconds timeout) const {
    return WaitFor([text](const Screen& screen) { return screen.Contains(text); }, last, timeout);
}

bool TmuxTerminal::WaitForChange(const std::string& before,
                                 std::chrono::milliseconds timeout) const {
    return Eventually([&] { return CaptureStyled() != before; }, timeout);
}

std::optional<int> TmuxTerminal::WaitForExit(std::chrono::milliseconds timeout) const {
    std::optional<int> status;
    Eventually(
        [&] {
            std::ifstream file(privateDir_ / "status");
            if (int code = 0; file >> code) status = code;
            return status.has_value();
        },
        timeout);
    return status;
}

}  // namespace fkmenu::e2e
