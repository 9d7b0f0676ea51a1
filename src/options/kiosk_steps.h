// What a kiosk key's steps start that leads out of the kiosk: a program with a
// shell escape or commands of its own (the table in private/shell_escapes.h), a
// command that is what the visitor typed, or what the visitor typed handed to a
// program where it can be read as an option. The steps are read as the shell
// reads them, far enough to find the programs they start and the words they pass.
#pragma once

#include <string>
#include <vector>

namespace fkmenu::kiosk_check {

struct StepFinding {
    std::string program;  // as the step names it
    std::string why;      // what it opens, and where that is written down
    bool operator==(const StepFinding&) const = default;
};

// The findings of one key's steps, which run one after another in one shell (so
// that a variable `read` in one step is the visitor's in the next), each once.
std::vector<StepFinding> FindingsOfSteps(const std::vector<std::string>& steps);

}  // namespace fkmenu::kiosk_check
