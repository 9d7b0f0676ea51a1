/*
 * Runs a child on a pseudo-terminal and plays the terminal's part while the benchmark times it.
 * Output enters through ReadSome, which appends it to seen_ and answers attribute queries, so a
 * waiting program gets its reply only while one of the reading methods runs. The two processor
 * figures come from /proc under the child's pid, so they must be taken before Wait has reaped it.
 */
#include "pty_process.h"

#include <cstdlib>
#include <fstream>

namespace fkmenu::bench {

namespace {

// The menu asks for the primary device attributes at start and waits a while for
// the answer; a terminal answers at once.
constexpr std::string_view kAttributesQuery = "\x1b[c";
constexpr std::string_view kAttributesAnswer = "\x1b[?62;22c";
constexpr std::string_view kKittyFlagsAnswer = "\x1b[?0u";

}  // namespace

PtyProcess::PtyProcess(std::vector<std::string> argv, std::vector<std::string> environment,
                       bool kitty)
    : kitty_(kitty), child_(std::move(argv), std::move(environment), 25, 80) {}

size_t PtyProcess::ReadUntilQuiet(milliseconds quiet, milliseconds limit) {
    size_t total = 0;
    const auto end = Clock::now() + limit;
    auto lastByte = Clock::now();
    // Silence before the first byte does not count as quiet: with no output at all the loop runs
    // to the limit and returns 0.
    while (Clock::now() < end && (total == 0 || Clock::now() - lastByte < quiet)) {
        const size_t got = ReadSome(milliseconds(5));
        if (got > 0) lastByte = Clock::now();
        total += got;
    }
    // Without output this is the time the call began.
    lastByteAt_ = lastByte;
    return total;
}

void PtyProcess::Drain(milliseconds duration) {
    noteTimes_ = true;
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
        // The cast drops fractions, so 0.4 ms left would become a wait of 0 and the loop would
        // spin; the added millisecond prevents that.
        ReadSome(std::chrono::duration_cast<milliseconds>(end - Clock::now()) + milliseconds(1));
    }
    noteTimes_ = false;
}

bool PtyProcess::AwaitQuery(milliseconds limit) {
    // answered_ is never reset, so a query answered during an earlier read makes this return true
    // at once.
    const auto end = Clock::now() + limit;
    while (answered_ == 0 && Clock::now() < end) ReadSome(milliseconds(1));
    return answered_ > 0;
}

std::optional<int> PtyProcess::Wait(milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (const std::optional<int> status = child_.Reap()) {
            return testing::PtyChild::ExitCode(*status);
        }
        // Reading between the polls keeps a child that is still writing from blocking on a full
        // terminal buffer.
        ReadSome(milliseconds(2));
    }
    return std::nullopt;
}

std::optional<double> PtyProcess::CpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(child_.Pid()) + "/schedstat");
    unsigned long long onCpuNs = 0;
    if (!(stat >> onCpuNs)) return std::nullopt;
    return static_cast<double>(onCpuNs) / 1e9;
}

std::optional<long> PtyProcess::ContextSwitches() const {
    std::ifstream status("/proc/" + std::to_string(child_.Pid()) + "/status");
    long total = 0;
    bool found = false;
    for (std::string line; std::getline(status, line);) {
        // Matches both the voluntary and the nonvoluntary line, which are summed: 12 and 3 give
        // 15.
        if (line.find("ctxt_switches:") != std::string::npos) {
            total += std::atol(line.c_str() + line.find(':') + 1);
            found = true;
        }
    }
    if (!found) return std::nullopt;
    return total;
}

size_t PtyProcess::ReadSome(milliseconds wait) {
    const size_t got = child_.Read(wait, seen_);
    if (got == 0) return 0;
    if (noteTimes_) outputTimes_.push_back(std::chrono::system_clock::now());
    // Answer every query, also one split over two reads.
    for (size_t at = seen_.find(kAttributesQuery, scanned_); at != std::string::npos;
         at = seen_.find(kAttributesQuery, at + 1)) {
        // The menu asks for the kitty flags just before the attributes.
        if (kitty_) Send(kKittyFlagsAnswer);
        Send(kAttributesAnswer);
        ++answered_;
        scanned_ = at + kAttributesQuery.size();
    }
    // Keeps the last three bytes for the next search, but never steps back into an answered query:
    // after 20 bytes without one, scanned_ is 17, so a query begun at 18 is still found.
    if (seen_.size() > scanned_ + kAttributesQuery.size()) {
        scanned_ = seen_.size() - kAttributesQuery.size();
    }
    return got;
}

}  // namespace fkmenu::bench
