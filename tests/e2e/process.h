// Running host programs from the end-to-end tests: a command with an environment of
// its own, its output collected, and polling for a condition with a deadline.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace fkmenu::e2e {

struct ProcessResult {
    int status = -1;     // the exit status; 128 + n when signal n ended it; -1 when it did not run
    std::string output;  // standard output and standard error together
};

// Runs argv[0] (looked up in this process's PATH) with exactly `environment` ("NAME=value"
// entries).
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment);

// Calls `condition` every few milliseconds until it holds or `timeout` has passed;
// true when it held.
bool Eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The pause between two polls.
void SleepBriefly();

}  // namespace fkmenu::e2e
