// Random texts as a run log record's fields, menu texts and host texts alike:
// every record stays within its bound and holds no control character, every cut
// field says its length, and a record is one line of one JSON object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/log_record.h"

namespace {

using fkmenu::common::Event;
using fkmenu::common::LogEvent;

void Check(bool holds) {
    if (!holds) std::abort();
}

void CheckVisible(std::string_view record) {
    for (const char c : record) {
        const auto byte = static_cast<uint8_t>(c);
        Check(byte >= 0x20 && byte != 0x7F);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The input in four parts, at the first three 0xFF bytes: user, executable,
    // client and the argument.
    std::string parts[4];
    size_t part = 0;
    for (const char c : input) {
        if (static_cast<uint8_t>(c) == 0xFF && part < 3) {
            ++part;
            continue;
        }
        parts[part] += c;
    }
    const fkmenu::host::LogContext context{parts[0], 1000, "/dev/pts/1", 42, parts[1], parts[2]};
    Event event(LogEvent::IgnoredArgument);
    event.Text("argument", parts[3]);
    const std::string line = fkmenu::host::JsonRecord(event, context, "2027-01-03T12:00:00+00:00");
    Check(line.size() + 1 <= fkmenu::host::kLogRecordBytes);
    Check(line.front() == '{' && line.back() == '}');
    CheckVisible(line);
    if (parts[3].size() > fkmenu::host::kLogFieldBytes) {
        Check(line.find("\"argument_length\":") != std::string::npos);
    }
    const std::string message = fkmenu::host::SyslogMessage(event, context, 4000);
    Check(message.size() <= 4000);
    CheckVisible(message);
    return 0;
}
