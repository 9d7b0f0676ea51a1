// Programs asked a question and read to their end within a time budget and an
// output bound: the audit's questions to the login daemon and to sudo, which the
// administrator's files (an include of a pipe, of a device) could otherwise hold
// up for ever or make grow without end.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace fkmenu::host {

struct CommandAnswer {
    bool started = false;   // false: no executable there, or the budget was spent
    bool timedOut = false;  // killed at the deadline
    bool tooLong = false;   // killed once its output passed the bound
    int exitStatus = -1;    // -1 when it ended by a signal or never started
    std::string output;     // standard output, at most the bound
    std::string errors;     // standard error, at most the bound
};

// One time budget shared by every program run through it, counted from its making.
class CommandBudget {
public:
    explicit CommandBudget(std::chrono::milliseconds total);

    // Runs `argv` (argv[0] an absolute path, never looked up) with standard input
    // from /dev/null, a plain environment (PATH, LC_ALL=C), a memory limit, and a
    // process group of its own, killed whole at the earlier of `mostTime` from now
    // and the end of the budget, or once either output passes `mostBytes`.
    CommandAnswer Run(const std::vector<std::string>& argv, std::chrono::milliseconds mostTime,
                      size_t mostBytes);

    bool Spent() const;
    std::chrono::milliseconds Total() const { return total_; }

private:
    std::chrono::steady_clock::time_point end_;
    std::chrono::milliseconds total_;
};

}  // namespace fkmenu::host
