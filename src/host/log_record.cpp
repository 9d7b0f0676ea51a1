// Composing run log records: texts made safe to show, fields cut to their bound
// with their whole length given, and the longest cut further until the record fits.
#include "host/log_record.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/cp437.h"

namespace fkmenu::host {
namespace {

// One field as it will be written: its value's text (a number's digits, or the
// text before quoting), how much of it goes in, and its whole length.
struct Written {
    std::string_view name;
    std::string value;
    bool text = true;
    size_t kept = 0;

    bool Cut() const { return kept < value.size(); }
};

std::string Escaped(uint8_t byte) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
    return escaped;
}

// The length of the UTF-8 sequence of a printable character at the start of
// `text`, 0 when it is none: invalid, overlong, a surrogate, or a C1 control
// (U+0080 to U+009F, which a terminal may take as the start of a command).
size_t PrintableUtf8(std::string_view text) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(0);
    size_t length = 0;
    uint32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3Fu);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
        code < 0xA0) {
        return 0;
    }
    return length;
}

// Where a text may be cut at or before `at` without splitting a character or,
// in a host text, a \xNN escape.
size_t CutPoint(std::string_view text, size_t at, bool hostText) {
    at = std::min(at, text.size());
    while (at > 0 && at < text.size() && (static_cast<uint8_t>(text[at]) & 0xC0) == 0x80) --at;
    if (hostText) {
        for (size_t back = 1; back <= 3 && back <= at; ++back) {
            if (text[at - back] == '\\') return at - back;
        }
    }
    return at;
}

std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

std::string ValueOf(const Written& field) {
    return field.text ? Quoted(std::string_view(field.value).substr(0, field.kept)) : field.value;
}

using Render = std::string (*)(const std::vector<Written>&);

// Cuts the longest text further until the rendered record fits in `room`.
std::string Fitted(std::vector<Written>& fields, Render render, size_t room,
                   const std::vector<bool>& hostText) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].text) {
            fields[i].kept = CutPoint(fields[i].value, kLogFieldBytes, hostText[i]);
        } else {
            fields[i].kept = fields[i].value.size();
        }
    }
    for (;;) {
        std::string record = render(fields);
        if (record.size() <= room) return record;
        size_t longest = fields.size();
        for (size_t i = 0; i < fields.size(); ++i) {
            if (!fields[i].text || fields[i].kept == 0) continue;
            if (longest == fields.size() || fields[i].kept > fields[longest].kept) longest = i;
        }
        if (longest == fields.size()) return record;
        Written& field = fields[longest];
        // A cut field gains a length field: a few bytes more than the excess go.
        const size_t excess = record.size() - room + (field.Cut() ? 0 : 32);
        field.kept =
            CutPoint(field.value, field.kept - std::min(field.kept, excess), hostText[longest]);
    }
}

std::string RenderJson(const std::vector<Written>& fields) {
    std::string line = "{";
    for (const Written& field : fields) {
        if (line.size() > 1) line += ',';
        line += Quoted(field.name) + ":" + ValueOf(field);
        if (field.Cut()) {
            line += "," + Quoted(std::string(field.name) + "_length") + ":" +
                    std::to_string(field.value.size());
        }
    }
    return line + "}";
}

// The event's name first, then name=value; the time and the process are the
// system log's own.
std::string RenderSyslog(const std::vector<Written>& fields) {
    std::string message;
    for (const Written& field : fields) {
        if (field.name == "event") {
            message.insert(0, field.value);
            continue;
        }
        message += " " + std::string(field.name) + "=" + ValueOf(field);
        if (field.Cut()) {
            message +=
                " " + std::string(field.name) + "_length=" + std::to_string(field.value.size());
        }
    }
    return message;
}

struct Fields {
    std::vector<Written> written;
    std::vector<bool> hostText;

    void Host(std::string_view name, std::string_view value) {
        written.push_back({name, LogHostText(value)});
        hostText.push_back(true);
    }
    void Number(std::string_view name, int64_t value) {
        written.push_back({name, std::to_string(value), false});
        hostText.push_back(false);
    }
    void Menu(std::string_view name, std::string_view value) {
        written.push_back({name, LogText(value)});
        hostText.push_back(false);
    }
};

Fields Gather(const common::Event& event, const LogContext& context, bool withTime,
              std::string_view time) {
    Fields fields;
    if (withTime) fields.Host("time", time);
    fields.Menu("event", event.name);
    fields.Host("user", context.user);
    fields.Number("uid", context.uid);
    fields.Host("tty", context.tty);
    if (withTime) fields.Number("pid", context.pid);
    fields.Host("executable", context.executable);
    if (!context.client.empty()) fields.Host("client", context.client);
    for (const common::EventField& field : event.fields) {
        if (field.number) {
            fields.Number(field.name, *field.number);
        } else {
            fields.Menu(field.name, field.text);
        }
    }
    return fields;
}

}  // namespace

std::string LogText(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size());
    for (const char c : cp437) out += common::Cp437ToUtf8(static_cast<uint8_t>(c));
    return out;
}

std::string LogHostText(std::string_view host) {
    std::string out;
    out.reserve(host.size());
    for (size_t i = 0; i < host.size();) {
        const auto byte = static_cast<uint8_t>(host[i]);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += host[i++];
        } else if (const size_t length = PrintableUtf8(host.substr(i)); length > 0) {
            out += host.substr(i, length);
            i += length;
        } else {
            out += Escaped(byte);
            ++i;
        }
    }
    return out;
}

std::string JsonRecord(const common::Event& event, const LogContext& context,
                       std::string_view time) {
    Fields fields = Gather(event, context, true, time);
    // The line feed that ends it counts too.
    return Fitted(fields.written, &RenderJson, kLogRecordBytes - 1, fields.hostText);
}

std::string SyslogMessage(const common::Event& event, const LogContext& context, size_t room) {
    Fields fields = Gather(event, context, false, {});
    return Fitted(fields.written, &RenderSyslog, room, fields.hostText);
}

}  // namespace fkmenu::host
