// Writing the run log: JSON lines appended with one write each, or datagrams to the
// system log's socket sent without waiting, so that a log nobody reads never holds
// up the menu.
#include "host/run_log.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/cp437.h"
#include "host/accounts.h"
#include "host/process.h"

namespace fkmenu::host {
namespace {

// The system log's socket, and the facility records go to: authpriv, where a
// Debian system keeps who logged in and who used su and sudo (/var/log/auth.log,
// readable by root and the adm group only), as these records name users and
// client addresses too.
constexpr const char* kSyslogSocket = "/dev/log";
constexpr int kFacilityAuthPriv = 10 << 3;
constexpr int kSeverityNotice = 5;
constexpr int kSeverityInfo = 6;
constexpr const char* kIdent = "fkmenu";

// A text as a JSON string: code page 437 as UTF-8, control characters escaped.
std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte >= 0x80) {
            out += common::Cp437ToUtf8(byte);
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + '"';
}

std::string FieldValue(const common::EventField& field) {
    return field.number ? std::to_string(*field.number) : JsonString(field.text);
}

int SeverityOf(const common::Event& event) {
    return event.name == "denied" || event.name == "ignored-argument" ? kSeverityNotice
                                                                      : kSeverityInfo;
}

}  // namespace

LogContext LogContext::OfThisProcess(const char* sshConnection) {
    LogContext context;
    context.uid = ::getuid();
    context.pid = ::getpid();
    context.executable = RunningExecutablePath();
    const std::optional<Account> account = AccountByUid(::getuid());
    context.user = account ? account->name : std::to_string(::getuid());
    char tty[256] = {};
    if (::ttyname_r(STDIN_FILENO, tty, sizeof tty) == 0) context.tty = tty;
    if (sshConnection != nullptr) {
        // "client port server port": the client's address comes first.
        const std::string_view connection(sshConnection);
        context.client = std::string(connection.substr(0, connection.find(' ')));
    }
    return context;
}

std::string Rfc3339Now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[40] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    // strftime gives +hhmm; RFC 3339 wants +hh:mm.
    std::string time(text);
    if (time.size() >= 5) time.insert(time.size() - 2, ":");
    return time;
}

std::string JsonRecord(const common::Event& event, const LogContext& context,
                       std::string_view time) {
    std::string line = "{\"time\":" + JsonString(time) + ",\"event\":" + JsonString(event.name);
    line += ",\"user\":" + JsonString(context.user) + ",\"uid\":" + std::to_string(context.uid);
    line += ",\"tty\":" + JsonString(context.tty) + ",\"pid\":" + std::to_string(context.pid);
    line += ",\"executable\":" + JsonString(context.executable);
    if (!context.client.empty()) line += ",\"client\":" + JsonString(context.client);
    for (const common::EventField& field : event.fields) {
        line += "," + JsonString(field.name) + ":" + FieldValue(field);
    }
    return line + "}";
}

std::string SyslogMessage(const common::Event& event, const LogContext& context) {
    std::string message =
        event.name + " user=" + JsonString(context.user) + " uid=" + std::to_string(context.uid) +
        " tty=" + JsonString(context.tty) + " executable=" + JsonString(context.executable);
    if (!context.client.empty()) message += " client=" + JsonString(context.client);
    for (const common::EventField& field : event.fields) {
        message += " " + field.name + "=" + FieldValue(field);
    }
    return message;
}

std::unique_ptr<RunLog> RunLog::FromSetting(const char* setting, LogContext context) {
    const std::string_view value = setting != nullptr ? setting : "";
    if (value.empty()) return std::make_unique<RunLog>(Kind::None, -1, std::move(context), "");
    if (value == "syslog") {
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        auto log = std::make_unique<RunLog>(Kind::Syslog, fd, std::move(context), kSyslogSocket);
        if (fd < 0) log->Problem(std::strerror(errno));
        return log;
    }
    if (value.front() != '/') {
        auto log = std::make_unique<RunLog>(Kind::None, -1, std::move(context), std::string(value));
        log->Problem("FKMENU_LOG is \"syslog\" or an absolute file name");
        return log;
    }
    const std::string path(value);
    // Never through a symbolic link, and never blocked on a FIFO put in its place.
    const int fd = ::open(
        path.c_str(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    auto log = std::make_unique<RunLog>(Kind::File, fd, std::move(context), path);
    if (fd < 0) {
        log->Problem(errno == ELOOP ? "is a symbolic link" : std::strerror(errno));
        return log;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        log->Problem("not a regular file");
        ::close(fd);
        log->fd_ = -1;
    }
    return log;
}

std::unique_ptr<RunLog> RunLog::ForThisProcess(const char* setting, const char* sshConnection) {
    const std::string_view value = setting != nullptr ? setting : "";
    const bool writes = value == "syslog" || (!value.empty() && value.front() == '/');
    return FromSetting(setting, writes ? LogContext::OfThisProcess(sshConnection) : LogContext{});
}

RunLog::RunLog(Kind kind, int fd, LogContext context, std::string path)
    : kind_(kind), fd_(fd), context_(std::move(context)), path_(std::move(path)) {}

RunLog::~RunLog() {
    if (fd_ >= 0) ::close(fd_);
}

void RunLog::Problem(const std::string& text) {
    if (problem_.empty()) problem_ = "Run log " + path_ + ": " + text;
}

std::optional<std::string> RunLog::TakeProblem() {
    if (problem_.empty() || problemTold_) return std::nullopt;
    problemTold_ = true;
    return problem_;
}

void RunLog::Record(const common::Event& event) {
    if (kind_ == Kind::None || fd_ < 0) return;
    if (kind_ == Kind::File) {
        const std::string line = JsonRecord(event, context_, Rfc3339Now()) + "\n";
        // One write per record, so that records of menus running at once never mix.
        ssize_t written = -1;
        do {
            written = ::write(fd_, line.data(), line.size());
        } while (written < 0 && errno == EINTR);
        if (written < 0) {
            Problem(std::strerror(errno));
        } else if (static_cast<size_t>(written) != line.size()) {
            Problem("a record was cut short");
        }
        return;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[20] = {};
    std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
    const std::string datagram = "<" + std::to_string(kFacilityAuthPriv + SeverityOf(event)) + ">" +
                                 stamp + " " + kIdent + "[" + std::to_string(context_.pid) +
                                 "]: " + SyslogMessage(event, context_);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, kSyslogSocket, sizeof address.sun_path - 1);
    // Not waiting: with no daemon, or a daemon that lags, the record is lost, not
    // the menu.
    ssize_t sent = -1;
    do {
        sent = ::sendto(fd_, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) Problem(std::strerror(errno));
}

SessionLog::SessionLog(const std::string& setting, std::string_view mode)
    : log_(RunLog::ForThisProcess(setting.empty() ? nullptr : setting.c_str(),
                                  std::getenv("SSH_CONNECTION"))) {
    log_->Record(common::Event{"start", {}}.Text("mode", std::string(mode)));
}

std::string SessionLog::TakeNotice() {
    return log_->TakeProblem().value_or("");
}

int SessionLog::End(int status) {
    log_->Record(common::Event{"end", {}}.Number("status", status));
    if (const std::optional<std::string> problem = log_->TakeProblem()) {
        std::fprintf(stderr, "fkmenu: %s\n", problem->c_str());
    }
    return status;
}

}  // namespace fkmenu::host
