// A program on the slave side of an 80 x 25 pseudo-terminal whose master the
// benchmark holds (the tests' PtyChild): its output read with the time each piece
// came, the terminal's answers to the queries the menu sends, and the scheduler's
// account of it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/pty_child.h"

namespace fkmenu::bench {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class PtyProcess {
public:
    // `kitty`: the terminal answers the kitty keyboard protocol's query, so that the
    // program takes held modifiers from press and release events.
    PtyProcess(std::vector<std::string> argv, std::vector<std::string> environment,
               bool kitty = false);
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    bool Started() const { return child_.Started(); }
    pid_t Pid() const { return child_.Pid(); }
    void Send(std::string_view bytes) const { child_.Write(bytes); }

    // Reads what has come, without waiting; the bytes read.
    size_t Poll() { return ReadSome(milliseconds(0)); }
    // Reads until the output has paused for `quiet` (after at least one byte) or
    // `limit` has passed; returns the bytes read.
    size_t ReadUntilQuiet(milliseconds quiet, milliseconds limit);
    // When the last byte that ReadUntilQuiet read arrived.
    Clock::time_point LastByteAt() const { return lastByteAt_; }
    // Reads for `duration`, noting when each piece of output came.
    void Drain(milliseconds duration);
    // Reads until the terminal has answered the attributes query.
    bool AwaitQuery(milliseconds limit);
    // Waits for the process to end, reading its output meanwhile; its exit status.
    std::optional<int> Wait(milliseconds limit);

    // Wall-clock times at which output came during Drain.
    const std::vector<std::chrono::system_clock::time_point>& OutputTimes() const {
        return outputTimes_;
    }
    const std::string& Output() const { return seen_; }
    // The scheduler's account: seconds on a processor, and context switches.
    std::optional<double> CpuSeconds() const;
    std::optional<long> ContextSwitches() const;

private:
    size_t ReadSome(milliseconds wait);

    bool kitty_ = false;
    testing::PtyChild child_;
    int answered_ = 0;
    std::string seen_;
    size_t scanned_ = 0;
    std::vector<std::chrono::system_clock::time_point> outputTimes_;
    bool noteTimes_ = false;
    Clock::time_point lastByteAt_{};
};

}  // namespace fkmenu::bench
