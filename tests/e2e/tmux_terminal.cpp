/*
 * Runs a command in a tmux session on a server of its own, with the tmux client inside a
 * PtyTerminal that supplies the keys and the screen. The constructor makes a private directory,
 * writes the server's settings there and wraps the command so that its exit status lands in a
 * file. WaitForExit reads that file while the terminal goes on being read. The destructor stops
 * the server through its socket before it removes the directory that holds the socket.
 */
#include "e2e/tmux_terminal.h"

#include <stdlib.h>

#include <fstream>

#include "e2e/menu_test.h"
#include "e2e/process.h"

namespace fkmenu::e2e {

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;

// Quotes a text for /bin/sh.
std::string Quoted(std::string_view text) {
    // Inside single quotes the shell takes everything literally except the quote itself, so each
    // one closes the text, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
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

}  // namespace

TmuxTerminal::TmuxTerminal(const std::string& command, const Options& options)
    : environment_(options.environment) {
    const std::string tmux = FindProgram("tmux");
    std::string pattern = (std::filesystem::temp_directory_path() / "fkmenu-tmux-XXXXXX").string();
    if (tmux.empty() || mkdtemp(pattern.data()) == nullptr) {
        // terminal_ stays null on this path, so callers check Started() before they send keys or
        // read the screen.
        startError_ =
            tmux.empty() ? "tmux is not installed" : "cannot make a directory for the tmux server";
        return;
    }
    privateDir_ = pattern;
    socket_ = privateDir_ / "socket";
    // Set before the session starts, so that the pane has all 25 rows from the first.
    const std::filesystem::path settings = privateDir_ / "tmux.conf";
    // The unnamed stream closes at the end of the statement, so the settings are on disk before
    // tmux reads them.
    std::ofstream(settings) << "set-option -g status off\nset-option -g remain-on-exit on\n";
    // The exit status goes into a file: the pane's process is tmux's child, not ours.
    const std::filesystem::path status = privateDir_ / "status";
    // The inner sh keeps an exec or exit in the command from skipping the echo. The status is
    // written under another name and then moved, so a reader finds a whole number or no file.
    const std::string wrapped = "/bin/sh -c " + Quoted(command) + "; echo $? > " +
                                Quoted(status.string() + ".new") + "; mv " +
                                Quoted(status.string() + ".new") + " " + Quoted(status.string());
    terminal_ = std::make_unique<testing::PtyTerminal>(
        std::vector<std::string>{tmux, "-u", "-S", socket_.string(), "-f", settings.string(),
                                 "new-session", "-s", "e2e", "-c", options.directory.string(),
                                 wrapped},
        environment_, kRows, kColumns, options.directory);
    started_ = true;
}

TmuxTerminal::~TmuxTerminal() {
    if (!socket_.empty()) {
        RunProcess({"tmux", "-S", socket_.string(), "kill-server"}, environment_);
    }
    terminal_.reset();
    // Removal reports through an error code because a destructor must not throw.
    std::error_code ignored;
    if (!privateDir_.empty()) std::filesystem::remove_all(privateDir_, ignored);
}

bool TmuxTerminal::WaitForText(std::string_view text, Screen& last,
                               std::chrono::milliseconds timeout) const {
    return WaitFor([text](const Screen& screen) { return screen.Contains(text); }, last, timeout);
}

std::optional<testing::Rgb> TmuxTerminal::UniformBackground() const {
    const testing::Rgb first = terminal_->Background(0, 0);
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            if (!(terminal_->Background(row, column) == first)) return std::nullopt;
        }
    }
    return first;
}

std::optional<int> TmuxTerminal::WaitForExit(std::chrono::milliseconds timeout) const {
    std::optional<int> status;
    terminal_->WaitFor(
        [&] {
            std::ifstream file(privateDir_ / "status");
            // Until the wrapper has moved the file into place the read fails and status stays
            // empty, so the wait goes on.
            if (int code = 0; file >> code) status = code;
            return status.has_value();
        },
        timeout);
    return status;
}

}  // namespace fkmenu::e2e
