// What the menu tells an audit trail: an event by name with its fields. The
// menu's parts raise them; the host writes them where the administrator asked
// (a file, the system log) or nowhere. Texts are code page 437, as the menu
// keeps them; the host converts them where they leave.
#pragma once

#include <cassert>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/log_events.h"

namespace fkmenu::common {

struct EventField {
    std::string name;
    std::string text;               // used when `number` is empty
    std::optional<int64_t> number;  // a number, written without quotes
    bool operator==(const EventField&) const = default;
};

// One event of the table in log_events.h, with the fields it was given; a
// field the table does not name for the event is a fault of the caller.
struct Event {
    explicit Event(LogEvent of) : kind(of), name(LogEventOf(of).name) {}

    LogEvent kind;
    std::string_view name;
    std::vector<EventField> fields;

    Event& Text(std::string field, std::string value) {
        assert(LogEventHasField(kind, field));
        fields.push_back({std::move(field), std::move(value), std::nullopt});
        return *this;
    }
    Event& Number(std::string field, int64_t value) {
        assert(LogEventHasField(kind, field));
        fields.push_back({std::move(field), {}, value});
        return *this;
    }
};

class EventSink {
public:
    virtual ~EventSink() = default;
    // Records one event; never fails from the caller's side (a record that cannot be
    // written is the sink's to report).
    virtual void Record(const Event& event) = 0;
};

}  // namespace fkmenu::common
