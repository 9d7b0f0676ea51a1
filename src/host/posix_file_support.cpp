/*
 * Translates between Linux file calls and the DOS view of files: errno values become DOS or
 * critical errors, stat results are compared for identity, and times are packed and unpacked. A
 * caller opens a file and takes its fstat before LockCurrent, which needs that look to tell
 * whether the name still leads to the same file. ReadDirect and CopyContents pass explicit
 * offsets, so the descriptors' own positions are neither used nor moved. FileSizeSignalIgnored
 * changes the SIGXFSZ handling of the whole process and puts it back when it ends.
 */
#include "host/posix_file_support.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "host/posix_files.h"
#include "pc/dos_files.h"

namespace fkmenu::host {

namespace dos_error = pc::dos_error;
namespace critical_error = pc::critical_error;
using pc::HostStatus;

namespace {
// LockCurrent sleeps this long between tries, so a wait can overrun its deadline by about one such
// sleep.
constexpr auto kLockPoll = std::chrono::milliseconds(5);
}  // namespace

// The two flags matter for EIO alone, and reading wins if both are set. An errno that is not
// listed ends as a critical general failure, so it needs a case of its own if the program should
// get a plain error number instead.
HostStatus ClassifyErrno(int error, bool reading, bool writing) {
    switch (error) {
        case ENOENT:
            return HostStatus::Error(dos_error::kFileNotFound);
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return HostStatus::Error(dos_error::kPathNotFound);
        case EMFILE:
        case ENFILE:
            return HostStatus::Error(dos_error::kTooManyOpenFiles);
        case EACCES:
        case EPERM:
        case ETXTBSY:
        case EBUSY:
        case EEXIST:
            return HostStatus::Error(dos_error::kAccessDenied);
        case EISDIR:
            return HostStatus::Error(dos_error::kAccessDenied, pc::FileCause::NotRegularFile);
        case EBADF:
            return HostStatus::Error(dos_error::kInvalidHandle);
        case ENOMEM:
            return HostStatus::Error(dos_error::kNotEnoughMemory);
        case ENOSPC:
        case EDQUOT:
            return HostStatus::Error(dos_error::kInsufficientDiskSpace);
        case EFBIG:
            return HostStatus::Error(dos_error::kInsufficientDiskSpace,
                                     pc::FileCause::FileSizeLimit);
        // PosixFiles::Close passes this value itself when the name no longer leads to the file it
        // opened.
        case EWOULDBLOCK:
            return HostStatus::Error(dos_error::kSharingViolation);
        case EINVAL:
            return HostStatus::Error(dos_error::kInvalidFunction);
        case EROFS:
            return HostStatus::Critical(critical_error::kWriteProtected);
        case EIO:
            return HostStatus::Critical(reading   ? critical_error::kReadFault
                                        : writing ? critical_error::kWriteFault
                                                  : critical_error::kGeneralFailure);
        case ENXIO:
        case ENODEV:
        case ENOMEDIUM:
        case ESTALE:
        case ETIMEDOUT:
        case ENOTCONN:
        case EHOSTDOWN:
            return HostStatus::Critical(critical_error::kDriveNotReady);
        default:
            return HostStatus::Critical(critical_error::kGeneralFailure);
    }
}

// EFBIG counts as full too, so hitting the size limit is reported as a short write; ShortWrite
// then adds the cause that sets it apart from a full disk.
bool IsDiskFull(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// Inode numbers are unique only within one device, so both fields must match.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The change time is compared as well because a modification time can be set back, as
// PosixFiles::SetTime does, while the change time still moves on.
bool Unchanged(const struct stat& a, const struct stat& b) {
    return SameFile(a, b) && a.st_size == b.st_size && SameTime(a.st_mtim, b.st_mtim) &&
           SameTime(a.st_ctim, b.st_ctim);
}

// Lets a caller clean up after a failed call and still report that call's errno; a failure of the
// close itself shows only in the result.
int CloseKeepingErrno(int fd) {
    const int saved = errno;
    const int result = ::close(fd);
    errno = saved;
    return result;
}

// Only EINTR sends the loop round again; a full or a short read ends it. On an error bytesRead is
// 0.
HostStatus ReadDirect(int fd, uint64_t offset, std::span<uint8_t> into, size_t& bytesRead) {
    bytesRead = 0;
    while (bytesRead < into.size()) {
        const ssize_t n = ::pread(fd, into.data() + bytesRead, into.size() - bytesRead,
                                  static_cast<off_t>(offset + bytesRead));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ClassifyErrno(errno, true, false);
        // With 10 bytes left in the file and room for 32, pread gives 10 and the loop stops with
        // success and bytesRead at 10. At or past the end it gives 0.
        bytesRead += static_cast<size_t>(n);
        // A regular file reads short only at its end.
        if (n == 0 || bytesRead < into.size()) break;
    }
    return {};
}

HostStatus SharingViolation() {
    HostStatus status = HostStatus::Error(dos_error::kAccessDenied);
    status.extendedError = dos_error::kSharingViolation;
    return status;
}

// Polls with LOCK_NB because a blocking flock has no timeout. The deadline is checked after a try,
// so a deadline of now still means one attempt.
LockOutcome LockCurrent(int fd, int root, const std::string& name,
                        std::chrono::steady_clock::time_point deadline, const struct stat& opened,
                        struct stat& named) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) {
            if (std::chrono::steady_clock::now() >= deadline) return LockOutcome::Busy;
            std::this_thread::sleep_for(kLockPoll);
            continue;
        }
        // A file system without locks counts as locked: writing goes on there without keeping
        // other writers out.
        if (errno == ENOLCK || errno == EOPNOTSUPP) return LockOutcome::Locked;
        return LockOutcome::Failed;
    }
    // The check must follow the lock, since the holder waited for may have renamed a new file over
    // the name. The lock is then on a file the name no longer reaches, so it is dropped.
    if (::fstatat(root, name.c_str(), &named, 0) != 0 || !SameFile(opened, named)) {
        ::flock(fd, LOCK_UN);
        return LockOutcome::Moved;
    }
    return LockOutcome::Locked;
}

HostStatus ShortWrite(int error) {
    HostStatus status;
    if (error == EFBIG) status.cause = pc::FileCause::FileSizeLimit;
    return status;
}

std::string WriteFailureReason(int error) {
    if (error == EFBIG) return "the file size limit (ulimit -f) is too small";
    return std::strerror(error);
}

bool FileSizeLimited() {
    struct rlimit limit {};
    return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

// active_ stays false if nothing was changed, which keeps the destructor from restoring handling
// that was not saved.
FileSizeSignalIgnored::FileSizeSignalIgnored(bool limited) {
    if (!limited) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    active_ = ::sigaction(SIGXFSZ, &ignore, &previous_) == 0;
}

FileSizeSignalIgnored::~FileSizeSignalIgnored() {
    if (!active_) return;
    // Where the signal is held back (the terminal host reads it from a descriptor),
    // the one a write raised waits: it is taken here, not left to end the program.
    sigset_t pending;
    sigemptyset(&pending);
    if (::sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1) {
        sigset_t fileSize;
        sigemptyset(&fileSize);
        sigaddset(&fileSize, SIGXFSZ);
        // A zero timeout takes a waiting signal or returns at once, so the destructor does not
        // block.
        const timespec now{};
        while (::sigtimedwait(&fileSize, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    ::sigaction(SIGXFSZ, &previous_, nullptr);
}

// Seconds are halved to fit five bits: 13:45:30 packs to 0x6DAF, and 15 March 2024 to 0x586F (year
// 44, month 3, day 15).
PackedTime PackedLocalTime(time_t when) {
    struct tm local {};
    // 0x21 is month 1, day 1 of year 0, that is 1 January 1980 at midnight. Past 2107 the
    // seven-bit year stays at 127 while month and day are kept.
    if (::localtime_r(&when, &local) == nullptr || local.tm_year < 80) return {0, 0x21};
    const int year = local.tm_year - 80 > 127 ? 127 : local.tm_year - 80;
    const auto time =
        static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    const auto date =
        static_cast<uint16_t>((year << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    return {time, date};
}

// Fields out of range are not refused; mktime carries them over, so month 0 becomes December of
// the year before.
time_t UnpackedLocalTime(PackedTime packed) {
    struct tm local {};
    local.tm_sec = (packed.time & 0x1F) * 2;
    local.tm_min = (packed.time >> 5) & 0x3F;
    local.tm_hour = packed.time >> 11;
    local.tm_mday = packed.date & 0x1F;
    local.tm_mon = ((packed.date >> 5) & 0x0F) - 1;
    local.tm_year = (packed.date >> 9) + 80;
    // Minus one lets mktime work out whether summer time applies on that date.
    local.tm_isdst = -1;
    return ::mktime(&local);
}

bool CopyContents(int from, int to) {
    off_t at = 0;
    bool plainCopy = false;
    std::vector<char> chunk;
    for (;;) {
        ssize_t n = 0;
        if (!plainCopy) {
            // The same offset serves both files, but the call advances both of its arguments, so
            // the target gets a throwaway copy.
            off_t toAt = at;
            n = ::copy_file_range(from, &at, to, &toAt, 1 << 20, 0);
            if (n < 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                // The plain copy goes on from the offset already reached, so nothing copied so far
                // is repeated.
                plainCopy = true;
                chunk.resize(1 << 16);
                continue;
            }
        } else {
            n = ::pread(from, chunk.data(), chunk.size(), at);
            if (n > 0) {
                for (ssize_t done = 0; done < n;) {
                    const ssize_t w =
                        ::pwrite(to, chunk.data() + done, static_cast<size_t>(n - done), at + done);
                    if (w < 0 && errno == EINTR) continue;
                    if (w <= 0) {
                        // A write of zero bytes sets no errno, and the caller reads errno for the
                        // reason.
                        if (w == 0) errno = ENOSPC;
                        return false;
                    }
                    done += w;
                }
                at += n;
            }
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
    }
}

// The first day, month or year conversion decides: 0 is month first, 1 day first, 2 year first.
// "%a %-d.%m.%Y" passes over the weekday and the flag, meets d and gives 1. Without such a
// conversion the result is 0.
uint16_t DateOrderOfFormat(std::string_view format) {
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        ++i;
        // Flags, width and the E and O modifiers stand between % and the conversion.
        while (i < format.size() &&
               std::string_view("-_0^#EO123456789").find(format[i]) != std::string_view::npos) {
            ++i;
        }
        if (i >= format.size()) break;
        switch (format[i]) {
            case 'd':
            case 'e':
                return 1;
            case 'y':
            case 'Y':
            case 'C':
            case 'G':
            case 'g':
            case 'F':
                return 2;
            case 'm':
            case 'b':
            case 'B':
            case 'h':
            case 'D':
                return 0;
            default:
                break;
        }
    }
    return 0;
}

int LocaleDateOrder() {
    // The C and POSIX locales (C.UTF-8 among them) write month/day/year; for them
    // no locale data is loaded, which would cost the start a few files.
    auto named = [](const char* variable) {
        const char* value = std::getenv(variable);
        return std::string_view(value != nullptr ? value : "");
    };
    std::string_view name = named("LC_ALL");
    // An empty variable counts as unset, so the next one is asked.
    if (name.empty()) name = named("LC_TIME");
    if (name.empty()) name = named("LANG");
    if (name.empty() || name == "C" || name == "POSIX" || name.starts_with("C.")) return 0;
    // The user's locale as the environment names it, made this thread's own
    // while it is read, without touching the process's locale. It is read with
    // nl_langinfo, not nl_langinfo_l: a statically linked C library answers
    // nl_langinfo_l from the thread's current locale, whatever locale it is given.
    int order = 0;
    // If the named locale cannot be loaded, the order stays 0, month first. The thread must be
    // back on its previous locale before this one is freed.
    if (locale_t locale = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr))) {
        if (const locale_t previous = ::uselocale(locale)) {
            if (const char* format = ::nl_langinfo(D_FMT)) order = DateOrderOfFormat(format);
            ::uselocale(previous);
        }
        ::freelocale(locale);
    }
    return order;
}

}  // namespace fkmenu::host
