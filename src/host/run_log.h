// The run log: each event the menu raises, written where FKMENU_LOG says, as one
// JSON object per line appended to a file, or as a line to the system log; a
// record goes in whole or not at all. Every record carries who and where
// (log_record.h): the time with its zone, user, uid, terminal, process,
// executable and, under sshd, the client's address.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/event_sink.h"
#include "host/log_record.h"

namespace fkmenu::host {

// The local time now as RFC 3339 with the zone's offset, "2026-12-25T14:03:07+01:00".
std::string Rfc3339Now();

class RunLog : public common::EventSink {
public:
    enum class Kind { None, Syslog, File };

    // From the setting's value: nullptr or empty, no log; "syslog"; an absolute
    // path. Anything else gives a log that writes nothing and a problem to tell.
    static std::unique_ptr<RunLog> FromSetting(const char* setting, LogContext context);
    // The same for this process, whose facts (LogContext::OfThisProcess) are worked
    // out only for a log that writes: a start without a log pays nothing for them.
    static std::unique_ptr<RunLog> ForThisProcess(const char* setting, const char* sshConnection);
    // A file log on an open descriptor (the tests' way in); the log owns it.
    RunLog(Kind kind, int fd, LogContext context, std::string path);
    ~RunLog() override;
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    void Record(const common::Event& event) override;
    // The first problem the log met, once: "Run log ...: cause"; later problems are
    // not told again.
    std::optional<std::string> TakeProblem();
    Kind LogKind() const { return kind_; }

private:
    void Problem(const std::string& text);
    // Appends one line to the file, whole or not at all.
    void Append(const std::string& line);

    Kind kind_;
    int fd_;
    LogContext context_;
    std::string path_;
    std::string problem_;
    bool problemTold_ = false;
    bool fileSizeLimited_ = false;  // whether appends may meet ulimit -f, read once
};

// The run log of a session, with its "start" record and its "end".
class SessionLog {
public:
    // `setting` as for RunLog::ForThisProcess; `mode` is "menu" or "kiosk".
    SessionLog(const std::string& setting, std::string_view mode);
    RunLog& Log() { return *log_; }
    // The log's problem, for the menu's bottom row, once; empty when there is none.
    std::string TakeNotice();
    // The "end" record; a problem not told yet goes to standard error. Returns `status`.
    int End(int status);

private:
    std::unique_ptr<RunLog> log_;
};

}  // namespace fkmenu::host
