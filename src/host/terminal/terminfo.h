// Reads a compiled terminal description (the binary terminfo format, with 16-bit or
// 32-bit numbers and the extended section) without any terminal library.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fkmenu::host::terminal {

struct TerminfoEntry {
    std::vector<std::string> names;  // primary name, aliases, description
    std::map<std::string, bool, std::less<>> flags;
    std::map<std::string, int, std::less<>> numbers;
    std::map<std::string, std::string, std::less<>> strings;

    bool Flag(std::string_view name) const;
    std::optional<int> Number(std::string_view name) const;
    std::optional<std::string> String(std::string_view name) const;
};

// Which capabilities to keep, by name; a reader that needs a few of them saves
// building the rest.
using CapabilityFilter = bool (*)(std::string_view name);

// Parses one compiled entry; empty when the bytes are not a valid entry. With a
// filter, only the capabilities it accepts are kept.
std::optional<TerminfoEntry> ParseTerminfo(std::string_view bytes, CapabilityFilter keep = nullptr);

// What the search for an entry depends on.
struct TerminfoEnvironment {
    std::string terminfo;      // $TERMINFO
    std::string home;          // $HOME
    std::string terminfoDirs;  // $TERMINFO_DIRS, colon-separated; an empty item means the defaults
};

// The directories searched, in order: $TERMINFO, ~/.terminfo, $TERMINFO_DIRS, then
// /etc/terminfo, /lib/terminfo and /usr/share/terminfo.
std::vector<std::string> TerminfoSearchPath(const TerminfoEnvironment& environment);

// Hands the bytes of each file `term` names in the directories, in order, to `take`
// until it accepts one; whether one was accepted: first dir/t/term in each directory,
// then dir/74/term in each. Only regular files are read.
bool SearchTerminfo(std::string_view term, const std::vector<std::string>& directories,
                    const std::function<bool(std::string bytes)>& take);

// Finds `term` in the first directory that has a valid entry of it.
std::optional<TerminfoEntry> LoadTerminfo(std::string_view term,
                                          const std::vector<std::string>& directories,
                                          CapabilityFilter keep = nullptr);

// The search path of this process's environment.
std::vector<std::string> ProcessTerminfoSearchPath();

}  // namespace fkmenu::host::terminal
