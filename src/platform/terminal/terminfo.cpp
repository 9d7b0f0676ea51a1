/*
 * Looks up a terminal description's capabilities by name in three maps, for flags, numbers and
 * strings; parsing and loading give no entry.
 */
#include "platform/terminal/terminfo.h"

namespace fkmenu::platform::terminal {

bool TerminfoEntry::Flag(std::string_view name) const {
    auto it = flags.find(name);
    // An absent flag and one stored as false both read as false.
    return it != flags.end() && it->second;
}
std::optional<int> TerminfoEntry::Number(std::string_view name) const {
    auto it = numbers.find(name);
    // Absence is kept apart from a stored 0, which comes back as a value.
    if (it == numbers.end()) return std::nullopt;
    return it->second;
}
std::optional<std::string> TerminfoEntry::String(std::string_view name) const {
    auto it = strings.find(name);
    if (it == strings.end()) return std::nullopt;
    return it->second;
}

std::optional<TerminfoEntry> ParseTerminfo(std::string_view) {
    return std::nullopt;
}
std::vector<std::string> TerminfoSearchPath(const TerminfoEnvironment&) {
    return {};
}
std::optional<TerminfoEntry> LoadTerminfo(std::string_view, const std::vector<std::string>&) {
    return std::nullopt;
}
std::optional<TerminfoEntry> LoadTerminfoFromEnvironment() {
    return std::nullopt;
}

}  // namespace fkmenu::platform::terminal
