// The host that runs the emulated PC in a real terminal: raw keyboard input through
// the key decoder, the screen drawn by difference at each wait, held modifier keys as
// the shift flags, and the terminal put back as it was on every way out.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/file_watch.h"
#include "host/idle_logout.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/keyboard_feed.h"
#include "host/terminal/renderer.h"
#include "host/terminal/signals.h"
#include "pc/host.h"
#include "pc/video_adapter.h"

namespace fkmenu::host::terminal {

// Thrown out of a wait once the terminal has had no input for the idle logout's
// time, so that the menu ends wherever it waits: the menu, the access prompt,
// programming mode, a question. The host puts the terminal back as it unwinds.
using host::IdleLogoutReached;

class TerminalHost : public pc::Host {
public:
    // Opens the controlling terminal (/dev/tty), or where there is none the terminal
    // that standard input and output both are; nullptr and a one-line message when
    // there is neither.
    static std::unique_ptr<TerminalHost> Open(std::string& error);
    // The same with the terminal's description already read, so that a caller that
    // looked at it first does not make the terminfo search twice.
    static std::unique_ptr<TerminalHost> Open(std::string& error,
                                              std::optional<TerminalDescription> description);
    ~TerminalHost() override;
    TerminalHost(const TerminalHost&) = delete;
    TerminalHost& operator=(const TerminalHost&) = delete;

    // A colour adapter, or a monochrome one where the terminal shows no colours.
    pc::VideoAdapter Adapter() const;
    const TerminalTraits& Traits() const { return renderer_.Traits(); }
    // The terminal reports the mouse (SGR reports) while the menu runs: one that
    // takes xterm's private modes, other than a window of GNU screen.
    bool HasMouse() const { return renderer_.Traits().mouse; }
    // From now on a wait also ends when `path` (the program's own file) has been
    // replaced or rewritten, and tells the machine so.
    void FollowProgramFile(const std::string& path);
    // Puts the terminal back as it was; idempotent. Also run by the destructor, on
    // every signal that ends the program, when the terminal goes away, and at exit.
    void Restore();
    // From now on a wait that finds no input for `after` since `from` (or since the
    // last input, when later) throws IdleLogoutReached; zero: never. Input that
    // arrives before that moment is taken.
    void SetIdleLogout(std::chrono::nanoseconds after, std::chrono::steady_clock::time_point from);

    pc::LocalDateTime Now() override;
    void Wait(pc::Machine& machine, std::optional<std::chrono::nanoseconds> maxWait) override;
    void WaitIdle(pc::Machine& machine, std::chrono::nanoseconds tick,
                  std::chrono::nanoseconds idle) override;
    void SleepUntilTick(pc::Machine& machine, std::chrono::nanoseconds untilTick) override;
    void KeyboardFlushed(pc::Machine& machine) override;
    void Present(const pc::Machine& machine) override;

private:
    // One step that undoes part of the set-up: bytes for the terminal, or an action.
    struct RestoreStep {
        std::string bytes;
        std::function<void()> action;
    };

    struct SavedModes;  // the terminal's modes before the start
    TerminalHost(int tty, std::unique_ptr<SavedModes> saved, TerminalTraits traits,
                 std::vector<std::pair<std::string, pc::KeyWord>> terminfoKeys);
    bool Start(std::string& error);
    // Sets the terminal's modes up, `then` written in the same write after them.
    void Enter(std::string_view then = {});
    void Leave();
    void PushRestore(std::string bytes);
    // Keeps the bytes the fatal-signal handler writes up to date with the steps.
    void ArmEmergencyRestore();
    // Reads (briefly) the answers still due to the queries of the start.
    void AwaitAnswers();
    bool WriteAll(std::string_view bytes);
    void ApplyRawMode();
    void ReadSize();
    void HandleSignals(pc::Machine& machine);
    [[noreturn]] void HangUp();
    // Reads and decodes what the terminal has sent; whether anything reached the machine.
    bool ReadInput(pc::Machine& machine);
    bool Deliver(pc::Machine& machine, const std::vector<InputEvent>& events);
    std::chrono::milliseconds DecoderNow() const;

    int tty_ = -1;
    // The descriptor is standard input's, whose blocking mode the caller shares.
    bool blockingTty_ = false;
    HeldSignals signals_;
    std::unique_ptr<FileWatch> programFile_;
    std::unique_ptr<SavedModes> saved_;
    Renderer renderer_;
    Frame frame_;                           // the machine's screen as last read
    std::optional<uint64_t> shownVersion_;  // the machine's screen version that frame_ shows
    KeyDecoder decoder_;
    KeyboardFeed keyboard_;
    bool kittyActive_ = false;
    bool awaitingAnswers_ = false;    // the start's queries are not all answered yet
    std::optional<int> cursorStyle_;  // the style the terminal reported at the start
    bool entered_ = false;
    bool restored_ = false;
    std::vector<RestoreStep> restoreSteps_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::chrono::nanoseconds idleLogout_{0};
    std::chrono::steady_clock::time_point lastInput_{};
    // The local time of the last second read: the program reads the clock many times
    // a second, and the time zone's rules change only at a whole second.
    std::optional<std::pair<int64_t, pc::LocalDateTime>> lastSecond_;
};

}  // namespace fkmenu::host::terminal
