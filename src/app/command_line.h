// The command line: what the menu reads from its command tail (start page and
// secure start), and how the host's arguments become that tail.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fkmenu::app {

struct MenuCommand {
    int page = 0;              // 1..4, or 0 when the tail names no usable page
    bool secureStart = false;  // a trailing "S": ask for an access code first
};

// Reads a command tail as DOS passes it (at most 127 characters are looked at).
MenuCommand ReadCommandLine(std::string_view tail);

// DOS passes one command tail: the host's arguments joined by single blanks.
std::string JoinCommandTail(const std::vector<std::string>& arguments);

}  // namespace fkmenu::app
