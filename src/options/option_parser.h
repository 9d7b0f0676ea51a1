// The command line read against the table of options: the first argument that
// begins with "--", or is a short name, picks its option; without one, the
// arguments are the menu's command tail.
#pragma once

#include <string>
#include <vector>

#include "options/option_table.h"

namespace fkmenu::options {

struct ParsedOptions {
    const Option* option = nullptr;  // none: the menu runs (unless `error` is set)
    OptionCall call;
    std::string error;  // one line, without the program name
};

ParsedOptions ReadOptions(const std::vector<std::string>& arguments);

}  // namespace fkmenu::options
