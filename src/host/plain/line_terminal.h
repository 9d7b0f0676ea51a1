// The host of the plain line mode: the menu as lines of text on one descriptor
// and the user's answers read a line at a time from another, for screen readers,
// braille displays and terminals that cannot place the cursor. It has no screen:
// the emulated PC's screen is never shown, and not one escape sequence is
// written. A code is read with the terminal's echo off. The idle logout ends a
// question left unanswered as the terminal's host ends a wait.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/line_console.h"
#include "host/idle_logout.h"
#include "pc/host.h"

namespace fkmenu::host::plain {

class LineTerminal : public pc::Host, public common::LineConsole {
public:
    // Reads from `input` and writes to `output` (standard input and output as a
    // rule), texts in the character set `codeset`.
    LineTerminal(int input, int output, std::string codeset);
    // From now on a question that gets no whole line for `after` since `from` (or
    // since the last line read, when later), and a wait past that moment, throw
    // IdleLogoutReached; zero: never. A line that came before it is taken.
    void SetIdleLogout(std::chrono::nanoseconds after, std::chrono::steady_clock::time_point from);

    pc::LocalDateTime Now() override;
    // The menu is asked in lines, never for a key while it waits here: a wait only
    // lets the time pass.
    void Wait(pc::Machine& machine, std::optional<std::chrono::nanoseconds> maxWait) override;
    void KeyboardFlushed(pc::Machine& /*machine*/) override {}
    void Present(const pc::Machine& /*machine*/) override {}

    void WriteLine(std::string_view text) override;
    std::optional<std::string> ReadLine(std::string_view prompt) override;
    std::optional<std::string> ReadHiddenLine(std::string_view prompt) override;
    bool InputEnded() const override { return ended_; }

private:
    std::optional<std::string> Read(std::string_view prompt, bool hidden);
    // Waits for a line (a terminal gives one only once it is whole) until the idle
    // logout; false when none came by then.
    bool LineBeforeLogout() const;
    // One line's bytes, without its end; nullopt at the end of input before any.
    std::optional<std::string> ReadBytes();
    void Write(std::string_view bytes);

    int input_ = 0;
    int output_ = 1;
    std::string codeset_;
    bool ended_ = false;
    std::chrono::nanoseconds idleLogout_{0};
    std::chrono::steady_clock::time_point lastInput_{};
};

}  // namespace fkmenu::host::plain
