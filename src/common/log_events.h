// The run log's events, one row each: the name a record carries and the fields it
// may have beside those of every record. Records are made from this table only,
// and the README's table of events is checked against it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fkmenu::common {

enum class LogEvent : uint8_t {
    Start,
    IgnoredArgument,
    Run,
    Result,
    Denied,
    Program,
    Import,
    ImportFrom,
    Reset,
    IdleLogout,
    End,
};

struct LogEventRow {
    LogEvent event;
    std::string_view name;
    // The fields it may carry, in the order written; empty names are unused.
    std::array<std::string_view, 5> fields;
    // Sent to the system log as a notice, not as information: something refused.
    bool notice = false;
};

inline constexpr std::array<LogEventRow, 11> kLogEvents = {{
    {LogEvent::Start, "start", {"mode"}},
    {LogEvent::IgnoredArgument, "ignored-argument", {"argument"}, true},
    {LogEvent::Run, "run", {"page", "key", "description", "steps", "digest"}},
    {LogEvent::Result, "result", {"status", "milliseconds", "stopped"}},
    {LogEvent::Denied, "denied", {"level", "attempts"}, true},
    {LogEvent::Program, "program", {"changed", "page", "key", "levels"}},
    {LogEvent::Import, "import", {"source", "status"}},
    {LogEvent::ImportFrom, "import-from", {"source", "status"}},
    {LogEvent::Reset, "reset", {"source", "status"}},
    {LogEvent::IdleLogout, "idle-logout", {}},
    {LogEvent::End, "end", {"status"}},
}};

// The fields that every record has, in the order written; `client` only where it
// is known to be true.
inline constexpr std::array<std::string_view, 8> kCommonLogFields = {
    "time", "event", "user", "uid", "tty", "pid", "executable", "client"};

constexpr const LogEventRow& LogEventOf(LogEvent event) {
    return kLogEvents[static_cast<size_t>(event)];
}

constexpr bool LogEventHasField(LogEvent event, std::string_view field) {
    for (const std::string_view name : LogEventOf(event).fields) {
        if (!name.empty() && name == field) return true;
    }
    return false;
}

constexpr bool RowsInOrder() {
    for (size_t i = 0; i < kLogEvents.size(); ++i) {
        if (static_cast<size_t>(kLogEvents[i].event) != i) return false;
    }
    return true;
}
static_assert(RowsInOrder(), "kLogEvents is indexed by LogEvent");

}  // namespace fkmenu::common
