// What the menu tells an audit trail: an event by name with its fields. The
// menu's parts raise them; the host writes them where the administrator asked
// (a file, the system log) or nowhere. Texts are code page 437, as the menu
// keeps them; the host converts them where they leave.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fkmenu::common {

struct EventField {
    std::string name;
    std::string text;               // used when `number` is empty
    std::optional<int64_t> number;  // a number, written without quotes
    bool operator==(const EventField&) const = default;
};

struct Event {
    std::string name;
    std::vector<EventField> fields;

    Event& Text(std::string field, std::string value) {
        fields.push_back({std::move(field), std::move(value), std::nullopt});
        return *this;
    }
    Event& Number(std::string field, int64_t value) {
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
