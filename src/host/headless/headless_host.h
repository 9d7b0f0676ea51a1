// A host for tests: scripted key words, shift-flag changes and mouse reports, and a
// virtual clock that moves only while the program waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include "pc/host.h"
#include "pc/mouse.h"
#include "pc/types.h"

namespace fkmenu::host::headless {

// Thrown out of a wait when the script has nothing more to give.
struct ScriptEnded {};

class HeadlessHost : public pc::Host {
public:
    using Duration = std::chrono::nanoseconds;

    // The virtual clock starts at `start`, local time.
    explicit HeadlessHost(pc::LocalDateTime start = {1991, 5, 5, 0, 14, 5, 0, 0});

    // Script. Each event comes at least `delay` after the previous one was
    // delivered; a key word is delivered only while the keyboard buffer is empty,
    // one per wait, the way a person types into a program that is waiting.
    HeadlessHost& Key(pc::KeyWord key, Duration delay = Duration::zero());
    HeadlessHost& Type(std::string_view text, Duration delay = Duration::zero());
    HeadlessHost& Shift(uint8_t flags, uint8_t extendedFlags = 0,
                        Duration delay = Duration::zero());
    // A report of the mouse's interrupt; like a shift change it comes whether or not
    // keys wait.
    HeadlessHost& Mouse(pc::Mouse::Report report, Duration delay = Duration::zero());
    // The left button pressed at `from` and released at `to` (0-based cells).
    HeadlessHost& Click(pc::MouseCell from, pc::MouseCell to);
    HeadlessHost& Click(pc::MouseCell at) { return Click(at, at); }
    // The wheel turned by `notches` (positive down) with the pointer at `at`.
    HeadlessHost& Wheel(int notches, pc::MouseCell at = {});
    // Something done to the world at that point of the script (a file changed, say),
    // with the machine to tell; like a shift change it comes whether or not keys wait.
    HeadlessHost& Do(std::function<void(pc::Machine&)> action, Duration delay = Duration::zero());
    // The next event comes `delay` later than it would.
    HeadlessHost& Pause(Duration delay);
    // After the script has run out, waits go on for `grace` of virtual time before
    // ScriptEnded is thrown (default 10 minutes).
    void SetGrace(Duration grace) { grace_ = grace; }
    bool ScriptDone() const { return events_.empty(); }

    Duration Elapsed() const { return now_; }
    uint64_t PresentCount() const { return presents_; }
    // How often the program has read `port`.
    uint64_t PortReads(uint16_t port) const;

    pc::LocalDateTime Now() override;
    void Wait(pc::Machine& machine, std::optional<Duration> maxWait) override;
    // Scripted keys wait for their time and an empty buffer; none has arrived early.
    void KeyboardFlushed(pc::Machine&) override {}
    void Present(const pc::Machine& machine) override;
    void PortRead(uint16_t port) override;

private:
    struct Event {
        enum class Kind { Key, Shift, Mouse, Action };
        Kind kind = Kind::Key;
        std::function<void(pc::Machine&)> action;
        pc::KeyWord key;
        pc::Mouse::Report mouse;
        uint8_t flags = 0;
        uint8_t extendedFlags = 0;
        Duration delay{};
    };

    pc::LocalDateTime start_;
    Duration now_{};
    Duration lastDelivery_{};
    Duration pendingPause_{};
    Duration grace_ = std::chrono::minutes(10);
    std::deque<Event> events_;
    uint64_t presents_ = 0;
    std::map<uint16_t, uint64_t> portReads_;
};

}  // namespace fkmenu::host::headless
