// The menu inside tmux, in the one terminal harness: a tmux client of 80 x 25 on a
// server of its own runs in support/pty_terminal.h's terminal, so that keys, pastes
// and the screen pass through tmux as a user's do.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/pty_terminal.h"

namespace fkmenu::e2e {

using Screen = testing::ScreenText;

class TmuxTerminal {
public:
    struct Options {
        std::filesystem::path directory;       // where the command starts
        std::vector<std::string> environment;  // "NAME=value", all the command gets
    };

    // Runs `command` with /bin/sh -c in a new session. When the command ends its pane
    // stays, so that its last screen and exit status can be read.
    TmuxTerminal(const std::string& command, const Options& options);
    ~TmuxTerminal();
    TmuxTerminal(const TmuxTerminal&) = delete;
    TmuxTerminal& operator=(const TmuxTerminal&) = delete;

    // Keys by name (support/key_bytes.h): "F1", "Alt-F3", "PgUp", "Tab", "Alt-End".
    void Keys(const std::vector<std::string>& names) const { terminal_->Keys(names); }
    // Text typed literally, in one write to the terminal.
    void Type(std::string_view text) const { terminal_->Type(text); }
    // Text pasted into the terminal that tmux runs in, in one write: bracketed where
    // tmux asked for it (unless `raw`), each line feed sent as a carriage return.
    void Paste(std::string_view text, bool raw = false) const { terminal_->Paste(text, raw); }

    Screen Capture() const { return terminal_->Text(); }
    // The screen with its colours.
    std::string CaptureStyled() const { return terminal_->Styled(); }

    // Reads until the screen satisfies `condition`; the last screen comes back in
    // `last` either way.
    template <typename Condition>
    bool WaitFor(Condition condition, Screen& last,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        return terminal_->WaitForScreen(condition, last, timeout);
    }
    bool WaitForText(std::string_view text, Screen& last,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // The background colour of every cell when all share one (a screen filled with
    // one colour, as the access prompt is), else empty.
    std::optional<testing::Rgb> UniformBackground() const;
    // Reads until `done` holds.
    bool WaitUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        return terminal_->WaitFor(done, timeout);
    }

    // The exit status once the command has ended; empty on timeout.
    std::optional<int> WaitForExit(
        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // Whether tmux started; the reason when not.
    bool Started() const { return started_; }
    const std::string& StartError() const { return startError_; }

private:
    std::filesystem::path privateDir_;  // the server's socket, its settings, the exit status
    std::filesystem::path socket_;
    std::vector<std::string> environment_;
    std::unique_ptr<testing::PtyTerminal> terminal_;
    bool started_ = false;
    std::string startError_;
};

}  // namespace fkmenu::e2e
