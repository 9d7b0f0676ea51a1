// A real terminal for the end-to-end tests: a detached tmux session of 80 x 25 on a
// server of its own, driven by key names and read back as the screen shows it.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/process.h"

namespace fkmenu::e2e {

// What the terminal shows: 25 rows of 80 columns. `rows` holds the characters with
// everything outside ASCII shown as '#', so that columns can be counted in bytes;
// `utf8Rows` holds them as the terminal gave them.
struct Screen {
    std::vector<std::string> rows;
    std::vector<std::string> utf8Rows;

    // Row `row` (1-based), or `length` characters of it from `column` (1-based).
    std::string Row(int row, int column = 1, int length = 80) const;
    bool Contains(std::string_view text) const;
    // The whole screen, one line per row, for failure messages.
    std::string Dump() const;
};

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

    // Keys by tmux's names: "F1", "M-F3", "PPage", "Tab", "M-End", "Escape", "Enter".
    void Keys(const std::vector<std::string>& names) const;
    // Text typed literally, in one write to the terminal.
    void Type(std::string_view text) const;
    // Text pasted as the terminal pastes it, in one write: bracketed where the program
    // asked for it (unless `raw`), each line feed sent as a carriage return.
    void Paste(std::string_view text, bool raw = false) const;

    Screen Capture() const;
    // The screen with its colours as escape sequences.
    std::string CaptureStyled() const;

    // Polls until the screen satisfies `condition`; the last screen comes back in
    // `last` either way.
    template <typename Condition>
    bool WaitFor(Condition condition, Screen& last,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool WaitForText(std::string_view text, Screen& last,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Polls until the styled screen differs from `before`.
    bool WaitForChange(const std::string& before,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // The exit status once the command has ended; empty on timeout.
    std::optional<int> WaitForExit(
        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // Whether tmux started; the reason when not.
    bool Started() const { return started_; }
    const std::string& StartError() const { return startError_; }

private:
    std::string Tmux(const std::vector<std::string>& arguments, int* status = nullptr) const;

    std::filesystem::path privateDir_;  // the server's socket and the start signal
    std::filesystem::path socket_;
    std::vector<std::string> environment_;
    bool started_ = false;
    std::string startError_;
};

template <typename Condition>
bool TmuxTerminal::WaitFor(Condition condition, Screen& last,
                           std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        last = Capture();
        if (condition(last)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        SleepBriefly();
    }
}

}  // namespace fkmenu::e2e
