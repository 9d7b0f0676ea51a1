// One run log record as it is written: who and where (LogContext), the event's
// fields in the form the export writes texts, nothing in it that could drive a
// terminal once decoded, each field and the whole record bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/event_sink.h"

namespace fkmenu::host {

// A field's value is cut at this many bytes, and `NAME_length` gives its whole length.
inline constexpr size_t kLogFieldBytes = 1024;
// No record, line feed or system log header included, is longer.
inline constexpr size_t kLogRecordBytes = 4096;

// Who runs the menu and where, worked out once at the start.
struct LogContext {
    std::string user;
    int64_t uid = 0;
    std::string tty;  // the terminal's path, empty when there is none
    int64_t pid = 0;
    std::string executable;
    std::string client;  // the SSH client's address, empty when not known to be true

    // The running process's own facts; `sshConnection` is $SSH_CONNECTION, believed
    // only when the parent is sshd's session process (SshdIsParent).
    static LogContext OfThisProcess(const char* sshConnection);
};

// Whether the process `parent` is sshd's session process: it runs sshd (its
// executable, where it may be read, the root-owned /usr/sbin/sshd), and so does its
// own parent, as root. `proc` is where the processes' facts are read.
bool SshdIsParent(int64_t parent, const std::string& proc = "/proc");

// A code page 437 text as the export writes it (every byte as its drawn character
// in UTF-8), and a host text (a path, a name) with what is not printable UTF-8 as
// \xNN. Neither holds a control character.
std::string LogText(std::string_view cp437);
std::string LogHostText(std::string_view host);

// One record as a line of JSON, without the line feed. `time` is RFC 3339.
std::string JsonRecord(const common::Event& event, const LogContext& context,
                       std::string_view time);
// One record as a system log message: the event's name, then name=value pairs,
// texts quoted as in JSON. `room` is what the message may take of the record.
std::string SyslogMessage(const common::Event& event, const LogContext& context,
                          size_t room = kLogRecordBytes);

}  // namespace fkmenu::host
