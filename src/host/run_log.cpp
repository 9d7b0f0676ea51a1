// Writing the run log: JSON lines appended with one write each, taken back when
// cut short, or datagrams to the system log's socket sent without waiting, so that
// a log nobody reads never holds up the menu.
#include "host/run_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/log_events.h"
#include "host/posix_file_support.h"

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

int SeverityOf(const common::Event& event) {
    return common::LogEventOf(event.kind).notice ? kSeverityNotice : kSeverityInfo;
}

// The exclusive lock on the log file that every instance holds while it appends,
// so that the size it saw before is still the end when it takes a short write back.
// Never waited for long: a log that someone else holds locked is written unlocked.
class AppendLock {
public:
    explicit AppendLock(int fd) : fd_(fd) {
        for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                locked_ = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) return;
            ::usleep(kLockPollMicroseconds);
        }
    }
    ~AppendLock() {
        if (locked_) ::flock(fd_, LOCK_UN);
    }
    AppendLock(const AppendLock&) = delete;
    AppendLock& operator=(const AppendLock&) = delete;

private:
    static constexpr int kLockAttempts = 20;
    static constexpr useconds_t kLockPollMicroseconds = 1000;
    int fd_;
    bool locked_ = false;
};

}  // namespace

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
    : kind_(kind),
      fd_(fd),
      context_(std::move(context)),
      path_(std::move(path)),
      fileSizeLimited_(kind == Kind::File && FileSizeLimited()) {}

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
        // A log beyond the file size limit fails with EFBIG, told as such, not by a signal.
        const FileSizeSignalIgnored fileSizeSignal(fileSizeLimited_);
        Append(JsonRecord(event, context_, Rfc3339Now()) + "\n");
        return;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[20] = {};
    std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
    const std::string header = "<" + std::to_string(kFacilityAuthPriv + SeverityOf(event)) + ">" +
                               stamp + " " + kIdent + "[" + std::to_string(context_.pid) + "]: ";
    const std::string datagram =
        header + SyslogMessage(event, context_, kLogRecordBytes - header.size());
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

void RunLog::Append(const std::string& line) {
    // One write per record, so that records of menus running at once never mix. A
    // write that stops short (a full disk, the file size limit) is taken back: the
    // next record must not be glued onto half of this one.
    const AppendLock lock(fd_);
    struct stat before {};
    const bool sized = ::fstat(fd_, &before) == 0;
    ssize_t written = -1;
    do {
        written = ::write(fd_, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    if (written >= 0 && static_cast<size_t>(written) == line.size()) return;
    int error = errno;
    if (written > 0) {
        // The rest, tried once, tells what stopped it, unless room was made meanwhile.
        const size_t rest = line.size() - static_cast<size_t>(written);
        const ssize_t more = ::write(fd_, line.data() + written, rest);
        if (more >= 0 && static_cast<size_t>(more) == rest) return;
        error = more < 0 ? errno : ENOSPC;
        // Only this record's bytes go: the end must be where it began plus them.
        const off_t mine = static_cast<off_t>(written + std::max<ssize_t>(more, 0));
        struct stat after {};
        if (!sized || ::fstat(fd_, &after) != 0 || after.st_size != before.st_size + mine ||
            ::ftruncate(fd_, before.st_size) != 0) {
            Problem("a record was cut short: " + WriteFailureReason(error));
            return;
        }
    }
    Problem(WriteFailureReason(error));
}

SessionLog::SessionLog(const std::string& setting, std::string_view mode)
    : log_(RunLog::ForThisProcess(setting.empty() ? nullptr : setting.c_str(),
                                  std::getenv("SSH_CONNECTION"))) {
    log_->Record(common::Event(common::LogEvent::Start).Text("mode", std::string(mode)));
}

std::string SessionLog::TakeNotice() {
    return log_->TakeProblem().value_or("");
}

int SessionLog::End(int status) {
    log_->Record(common::Event(common::LogEvent::End).Number("status", status));
    if (const std::optional<std::string> problem = log_->TakeProblem()) {
        std::fprintf(stderr, "fkmenu: %s\n", problem->c_str());
    }
    return status;
}

}  // namespace fkmenu::host
