#include "pc/dos_files.h"

#include <fcntl.h>
#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "pc/machine.h"

namespace fkmenu::pc {

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kFirstFileHandle = 5;  // 0 to 4 are the standard devices
constexpr uint16_t kDeviceHandles = 5;
constexpr uint16_t kHandleLimit = 20;  // the size of the program's handle table
constexpr size_t kDosNameLimit = 64;
constexpr std::string_view kCopyInfix = ".save-";
constexpr std::string_view kCopyRandom = "XXXXXX";
constexpr auto kLockPoll = std::chrono::milliseconds(5);

// What a host call was doing when it failed: a device error is a read fault
// or a write fault only for reads and writes.
enum class Op { Read, Write, Other };

// How a failed host call reaches the program: a DOS error number, or a
// critical error that DOS hands to the int 24h handler first.
struct HostError {
    uint16_t dosError = 0;
    std::optional<uint8_t> critical;
};

HostError Classify(int error, Op op, const fs::path& path) {
    switch (error) {
        case ENOENT: {
            // DOS tells a missing file from a missing directory on its way.
            struct stat st {};
            const fs::path parent = path.parent_path();
            const bool parentIsDirectory =
                parent.empty() || (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
            return {parentIsDirectory ? dos_error::kFileNotFound : dos_error::kPathNotFound, {}};
        }
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return {dos_error::kPathNotFound, {}};
        case EMFILE:
        case ENFILE:
            return {dos_error::kTooManyOpenFiles, {}};
        case EACCES:
        case EPERM:
        case EISDIR:
        case ETXTBSY:
        case EBUSY:
        case EEXIST:
            return {dos_error::kAccessDenied, {}};
        case EBADF:
            return {dos_error::kInvalidHandle, {}};
        case ENOMEM:
            return {dos_error::kNotEnoughMemory, {}};
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return {dos_error::kInsufficientDiskSpace, {}};
        case EWOULDBLOCK:
            return {dos_error::kSharingViolation, {}};
        case EINVAL:
            return {dos_error::kInvalidFunction, {}};
        case EROFS:
            return {0, critical_error::kWriteProtected};
        case EIO:
            return {0, op == Op::Read    ? critical_error::kReadFault
                       : op == Op::Write ? critical_error::kWriteFault
                                         : critical_error::kGeneralFailure};
        case ENXIO:
        case ENODEV:
        case ENOMEDIUM:
        case ESTALE:
        case ETIMEDOUT:
        case ENOTCONN:
        case EHOSTDOWN:
            return {0, critical_error::kDriveNotReady};
        default:
            return {0, critical_error::kGeneralFailure};
    }
}

bool UseFault(int& count) {
    if (count <= 0) return false;
    --count;
    return true;
}

bool IsDiskFull(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The DOS packed date and time of a host time, in local time; DOS cannot
// express anything before 1980.
std::pair<uint16_t, uint16_t> PackedLocalTime(time_t when) {
    struct tm local {};
    if (::localtime_r(&when, &local) == nullptr || local.tm_year < 80) return {0, 0x21};
    const int year = local.tm_year - 80 > 127 ? 127 : local.tm_year - 80;
    const auto time =
        static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    const auto date =
        static_cast<uint16_t>((year << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    return {time, date};
}

time_t UnpackedLocalTime(uint16_t time, uint16_t date) {
    struct tm local {};
    local.tm_sec = (time & 0x1F) * 2;
    local.tm_min = (time >> 5) & 0x3F;
    local.tm_hour = time >> 11;
    local.tm_mday = date & 0x1F;
    local.tm_mon = ((date >> 5) & 0x0F) - 1;
    local.tm_year = (date >> 9) + 80;
    local.tm_isdst = -1;
    return ::mktime(&local);
}

int CloseKeepingErrno(int fd) {
    const int saved = errno;
    const int result = ::close(fd);
    errno = saved;
    return result;
}

// Copies the whole of `from` into `to`; errno tells why it did not.
bool CopyContents(int from, int to) {
    off_t at = 0;
    bool plainCopy = false;
    std::vector<char> chunk;
    for (;;) {
        ssize_t n = 0;
        if (!plainCopy) {
            off_t toAt = at;
            n = ::copy_file_range(from, &at, to, &toAt, 1 << 20, 0);
            if (n < 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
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

}  // namespace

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

struct DosFiles::Impl {
    struct OpenFile {
        int fd = -1;
        AccessMode mode = AccessMode::Read;
        fs::path path;
        // A file that the host refuses to write while it runs is rewritten
        // through a copy beside it, committed by rename at close.
        bool rewrite = false;
        int copyFd = -1;
        fs::path copyPath;
        int failedErrno = 0;  // the rewrite failed: the copy is dropped at close
        Op failedOp = Op::Other;
        std::optional<time_t> stamp;  // set by SetFileTime, kept over later writes
        bool writtenSinceStamp = false;
        // Opened for writing only to set its time: the host would not let it be
        // written, but its owner may still stamp it.
        bool stampOnly = false;

        int ActiveFd() const { return copyFd >= 0 ? copyFd : fd; }
    };

    Machine& machine;
    DriveMap drives;
    std::map<uint16_t, OpenFile> handles;
    std::array<bool, kDeviceHandles> devicesOpen{true, true, true, true, true};
    uint16_t extendedError = 0;
    FileFaults faults;
    std::chrono::milliseconds lockWait = std::chrono::seconds(2);
    std::optional<std::string> dateFormat;
    mutable std::optional<uint16_t> dateOrder;

    Impl(Machine& m, DriveMap d) : machine(m), drives(std::move(d)) {}

    ~Impl() {
        for (auto& [handle, file] : handles) Discard(file);
    }

    DosResult Fail(uint16_t error) {
        extendedError = error;
        return {error, 0, 0};
    }

    // A failed host call as DOS reports it. A device error goes to the
    // critical-error handler first; `retry` says whether it asked for the call
    // again. Any other answer fails the call (DOS's "fail on int 24h").
    DosResult FromErrno(int error, Op op, const fs::path& path, bool* retry = nullptr) {
        if (retry != nullptr) *retry = false;
        const HostError e = Classify(error, op, path);
        if (!e.critical) return Fail(e.dosError);
        extendedError = static_cast<uint16_t>(dos_error::kWriteProtect + *e.critical);
        const uint8_t answer = machine.RaiseCriticalError(*e.critical);
        if (retry != nullptr) *retry = answer == critical_answer::kRetry;
        return Fail(dos_error::kFailOnInt24);
    }

    // 0, or the DOS error for a name that leads nowhere.
    uint16_t Resolve(std::string_view name, fs::path& out) const {
        const std::string text(name.substr(0, name.find('\0')));
        if (text.empty()) return dos_error::kPathNotFound;
        if (text.front() == '/') {
            out = text;  // a host absolute path: the program's own executable
            return 0;
        }
        std::string_view rest = text;
        if (rest.size() >= 2 && rest[1] == ':') {
            if (rest[0] != 'C' && rest[0] != 'c') return dos_error::kInvalidDrive;
            rest.remove_prefix(2);
        }
        if (drives.driveC.empty()) return dos_error::kInvalidDrive;
        // DOS has one directory per drive here, its root, so every name is
        // counted from there; names keep their case.
        std::vector<std::string> parts;
        size_t start = 0;
        while (start <= rest.size()) {
            size_t end = rest.find_first_of("\\/", start);
            if (end == std::string_view::npos) end = rest.size();
            const std::string_view part = rest.substr(start, end - start);
            if (part == "..") {
                if (parts.empty()) return dos_error::kPathNotFound;
                parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.emplace_back(part);
            }
            start = end + 1;
        }
        if (parts.empty()) return dos_error::kPathNotFound;
        out = drives.driveC;
        for (const std::string& part : parts) out /= part;
        return 0;
    }

    std::optional<uint16_t> FreeHandle() const {
        for (uint16_t h = kFirstFileHandle; h < kHandleLimit; ++h) {
            if (handles.count(h) == 0) return h;
        }
        return std::nullopt;
    }

    enum class LockOutcome { Locked, Moved, Busy, Failed };

    // Takes the exclusive lock that every writer of the file holds from open to
    // close, then makes sure the path still names the locked file: a writer
    // that commits a copy by rename replaces it.
    LockOutcome LockCurrent(int fd, const fs::path& path,
                            std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
            if (errno == EINTR) continue;
            if (errno == EWOULDBLOCK) {
                if (std::chrono::steady_clock::now() >= deadline) return LockOutcome::Busy;
                std::this_thread::sleep_for(kLockPoll);
                continue;
            }
            if (errno == ENOLCK || errno == EOPNOTSUPP) return LockOutcome::Locked;
            return LockOutcome::Failed;
        }
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) != 0) return LockOutcome::Failed;
        if (::stat(path.c_str(), &named) != 0 || !SameFile(opened, named)) {
            return LockOutcome::Moved;
        }
        return LockOutcome::Locked;
    }

    void Discard(OpenFile& file) {
        if (file.copyFd >= 0) {
            ::close(file.copyFd);
            ::unlink(file.copyPath.c_str());
            file.copyFd = -1;
        }
        if (file.fd >= 0) ::close(file.fd);
        file.fd = -1;
    }

    // Copies left behind by a writer that died; only a holder of the lock can
    // be writing one, and that is us.
    static void RemoveStaleCopies(const fs::path& dir, const std::string& prefix) {
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string entry = it->path().filename().string();
            if (entry.size() == prefix.size() + kCopyRandom.size() &&
                entry.compare(0, prefix.size(), prefix) == 0) {
                ::unlink(it->path().c_str());
            }
        }
    }

    // Makes the copy that a rewrite writes into: same directory, owner and
    // mode, same contents, same position. Returns 0 or errno.
    int MakeCopy(OpenFile& file) {
        struct stat original {};
        if (::fstat(file.fd, &original) != 0) return errno;
        fs::path dir = file.path.parent_path();
        if (dir.empty()) dir = ".";
        const std::string prefix = "." + file.path.filename().string() + std::string(kCopyInfix);
        RemoveStaleCopies(dir, prefix);
        std::string name = (dir / (prefix + std::string(kCopyRandom))).string();
        const int copy = ::mkostemp(name.data(), O_CLOEXEC);
        if (copy < 0) return errno;
        auto fail = [&] {
            const int error = errno;
            ::close(copy);
            ::unlink(name.c_str());
            return error;
        };
        struct stat made {};
        if (::fstat(copy, &made) != 0) return fail();
        if ((made.st_uid != original.st_uid || made.st_gid != original.st_gid) &&
            ::fchown(copy, original.st_uid, original.st_gid) != 0) {
            return fail();
        }
        if (::fchmod(copy, original.st_mode & 07777) != 0) return fail();
        if (!CopyContents(file.fd, copy)) return fail();
        const off_t at = ::lseek(file.fd, 0, SEEK_CUR);
        if (at < 0 || ::lseek(copy, at, SEEK_SET) < 0) return fail();
        file.copyFd = copy;
        file.copyPath = name;
        return 0;
    }

    // Closes the file; a rewrite is committed: its copy is made durable and
    // renamed over the original, which stays as it was on any failure.
    DosResult Finish(OpenFile& file) {
        if (file.stamp && file.writtenSinceStamp) {
            const struct timespec times[2] = {{0, UTIME_OMIT}, {*file.stamp, 0}};
            ::futimens(file.ActiveFd(), times);
        }
        if (file.copyFd < 0 && file.failedErrno == 0) {
            const int result = ::close(file.fd);
            file.fd = -1;
            if (result != 0 && errno == EIO) return FromErrno(EIO, Op::Write, file.path);
            return {};
        }
        int error = file.failedErrno;
        Op op = file.failedOp;
        if (error == 0) {
            op = Op::Write;
            struct stat locked {};
            struct stat named {};
            if (::fsync(file.copyFd) != 0) {
                error = errno;
            } else if (::fstat(file.fd, &locked) != 0 || ::stat(file.path.c_str(), &named) != 0 ||
                       !SameFile(locked, named)) {
                // Replaced by someone who does not take the lock: keep theirs.
                error = EWOULDBLOCK;
                op = Op::Other;
            } else if (::rename(file.copyPath.c_str(), file.path.c_str()) != 0) {
                error = errno;
                op = Op::Other;
            }
        }
        if (error != 0) {
            Discard(file);
            return FromErrno(error, op, file.path);
        }
        ::close(file.copyFd);
        file.copyFd = -1;
        fs::path dir = file.path.parent_path();
        if (const int dirFd =
                ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
        ::close(file.fd);
        file.fd = -1;
        return {};
    }

    OpenFile* Find(uint16_t handle) {
        auto it = handles.find(handle);
        return it == handles.end() ? nullptr : &it->second;
    }

    bool IsOpenDevice(uint16_t handle) const {
        return handle < kDeviceHandles && devicesOpen[handle];
    }
};

DosFiles::DosFiles(Machine& machine, DriveMap drives)
    : impl_(std::make_unique<Impl>(machine, std::move(drives))) {}

DosFiles::~DosFiles() = default;

std::filesystem::path DosFiles::HostPath(std::string_view name) const {
    fs::path path;
    if (impl_->Resolve(name, path) != 0) return {};
    return path;
}

size_t DosFiles::NameLimit(std::string_view name) {
    return !name.empty() && name.front() == '/' ? PATH_MAX - 1 : kDosNameLimit;
}

DosResult DosFiles::Open(std::string_view name, AccessMode mode) {
    Impl& s = *impl_;
    fs::path path;
    if (const uint16_t error = s.Resolve(name, path)) return s.Fail(error);
    if (static_cast<uint8_t>(mode) > 2) return s.Fail(dos_error::kInvalidAccessCode);
    const bool writing = mode != AccessMode::Read;
    const int flags = mode == AccessMode::Read    ? O_RDONLY
                      : mode == AccessMode::Write ? O_WRONLY
                                                  : O_RDWR;
    const auto deadline = std::chrono::steady_clock::now() + s.lockWait;
    for (;;) {
        const std::optional<uint16_t> handle = s.FreeHandle();
        if (!handle) return s.Fail(dos_error::kTooManyOpenFiles);
        bool retry = false;
        if (writing && UseFault(s.faults.readOnlyMedia)) {
            const DosResult r = s.FromErrno(EROFS, Op::Other, path, &retry);
            if (retry) continue;
            return r;
        }
        Impl::OpenFile file;
        file.mode = mode;
        file.path = path;
        int error = 0;
        if (writing && UseFault(s.faults.busyExecutable)) {
            error = ETXTBSY;
        } else {
            file.fd = ::open(path.c_str(), flags | O_CLOEXEC);
            if (file.fd < 0) error = errno;
        }
        if (error == ETXTBSY) {
            // The host will not write a running program; read it and write a copy.
            file.rewrite = true;
            file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            error = file.fd < 0 ? errno : 0;
        } else if (error == EACCES && mode == AccessMode::Write) {
            // A write-only open is how a file's time is set; a file its owner has
            // made read-only can still take a new time, but never new bytes.
            file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (file.fd >= 0) {
                file.stampOnly = true;
                error = 0;
            }
        }
        if (error != 0) {
            if (error == EINTR) continue;
            const DosResult r = s.FromErrno(error, Op::Other, path, &retry);
            if (retry) continue;
            return r;
        }
        if (struct stat st{}; ::fstat(file.fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(file.fd);
            return s.Fail(dos_error::kAccessDenied);
        }
        if (writing) {
            switch (s.LockCurrent(file.fd, path, deadline)) {
                case Impl::LockOutcome::Locked:
                    break;
                case Impl::LockOutcome::Moved:
                    if (std::chrono::steady_clock::now() < deadline) {
                        ::close(file.fd);
                        continue;
                    }
                    [[fallthrough]];
                case Impl::LockOutcome::Busy:
                    ::close(file.fd);
                    s.Fail(dos_error::kAccessDenied);
                    s.extendedError = dos_error::kSharingViolation;
                    return {dos_error::kAccessDenied, 0, 0};
                case Impl::LockOutcome::Failed: {
                    const int lockError = errno;
                    CloseKeepingErrno(file.fd);
                    const DosResult r = s.FromErrno(lockError, Op::Other, path, &retry);
                    if (retry) continue;
                    return r;
                }
            }
        }
        s.handles.emplace(*handle, std::move(file));
        return {0, *handle, 0};
    }
}

DosResult DosFiles::Create(std::string_view name, uint16_t attributes) {
    Impl& s = *impl_;
    fs::path path;
    if (const uint16_t error = s.Resolve(name, path)) return s.Fail(error);
    const mode_t permissions = (attributes & attribute::kReadOnly) != 0 ? 0444 : 0666;
    for (;;) {
        const std::optional<uint16_t> handle = s.FreeHandle();
        if (!handle) return s.Fail(dos_error::kTooManyOpenFiles);
        bool retry = false;
        int error = 0;
        int fd = -1;
        if (UseFault(s.faults.readOnlyMedia)) {
            error = EROFS;
        } else {
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, permissions);
            if (fd < 0) error = errno;
        }
        if (error == EINTR) continue;
        // No room for another directory entry: DOS refuses access.
        if (IsDiskFull(error)) return s.Fail(dos_error::kAccessDenied);
        if (error != 0) {
            const DosResult r = s.FromErrno(error, Op::Other, path, &retry);
            if (retry) continue;
            return r;
        }
        Impl::OpenFile file;
        file.fd = fd;
        file.mode = AccessMode::ReadWrite;
        file.path = path;
        s.handles.emplace(*handle, std::move(file));
        return {0, *handle, 0};
    }
}

DosResult DosFiles::Close(uint16_t handle) {
    Impl& s = *impl_;
    if (s.IsOpenDevice(handle)) {
        s.devicesOpen[handle] = false;
        return {};
    }
    auto it = s.handles.find(handle);
    if (it == s.handles.end()) return s.Fail(dos_error::kInvalidHandle);
    Impl::OpenFile file = std::move(it->second);
    s.handles.erase(it);
    return s.Finish(file);
}

DosResult DosFiles::Read(uint16_t handle, std::span<uint8_t> buffer) {
    Impl& s = *impl_;
    if (s.IsOpenDevice(handle)) return {};  // the devices have nothing to give
    Impl::OpenFile* file = s.Find(handle);
    if (file == nullptr) return s.Fail(dos_error::kInvalidHandle);
    if (file->mode == AccessMode::Write) return s.Fail(dos_error::kAccessDenied);
    if (buffer.size() > 0xFFFF) buffer = buffer.first(0xFFFF);
    for (;;) {
        bool retry = false;
        if (UseFault(s.faults.ioErrors)) {
            const DosResult r = s.FromErrno(EIO, Op::Read, file->path, &retry);
            if (retry) continue;
            return r;
        }
        size_t done = 0;
        int error = 0;
        while (done < buffer.size()) {
            const ssize_t n = ::read(file->ActiveFd(), buffer.data() + done, buffer.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) error = errno;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        if (error != 0) {
            const DosResult r = s.FromErrno(error, Op::Read, file->path, &retry);
            if (retry) continue;
            return r;
        }
        return {0, static_cast<uint16_t>(done), 0};
    }
}

DosResult DosFiles::Write(uint16_t handle, std::span<const uint8_t> bytes) {
    Impl& s = *impl_;
    if (s.IsOpenDevice(handle)) return {0, static_cast<uint16_t>(bytes.size()), 0};
    Impl::OpenFile* file = s.Find(handle);
    if (file == nullptr) return s.Fail(dos_error::kInvalidHandle);
    if (file->mode == AccessMode::Read || file->stampOnly) {
        return s.Fail(dos_error::kAccessDenied);
    }
    if (bytes.size() > 0xFFFF) bytes = bytes.first(0xFFFF);
    // A rewrite that has failed once stays failed: the copy is dropped at close.
    auto failRewrite = [&](int error) {
        if (file->rewrite && file->failedErrno == 0) {
            file->failedErrno = error;
            file->failedOp = Op::Write;
        }
    };
    for (;;) {
        bool retry = false;
        if (file->rewrite && file->failedErrno != 0) {
            if (IsDiskFull(file->failedErrno)) return {0, 0, 0};
            return s.FromErrno(file->failedErrno, Op::Write, file->path);
        }
        if (file->rewrite && file->copyFd < 0) {
            if (const int error = s.MakeCopy(*file)) {
                failRewrite(error);
                if (IsDiskFull(error)) return {0, 0, 0};
                return s.FromErrno(error, Op::Write, file->path);
            }
        }
        const int fd = file->ActiveFd();
        file->writtenSinceStamp = true;
        if (UseFault(s.faults.ioErrors)) {
            const DosResult r = s.FromErrno(EIO, Op::Write, file->path, &retry);
            if (retry) continue;
            failRewrite(EIO);
            return r;
        }
        size_t wanted = bytes.size();
        const bool shortWrite = UseFault(s.faults.shortWrites);
        if (shortWrite) wanted /= 2;
        if (bytes.empty()) {
            // A write of no bytes sets the file's end at the current position.
            const off_t at = ::lseek(fd, 0, SEEK_CUR);
            if (at >= 0 && ::ftruncate(fd, at) == 0) return {};
            const int error = errno;
            const DosResult r = s.FromErrno(error, Op::Write, file->path, &retry);
            if (retry) continue;
            failRewrite(error);
            return r;
        }
        size_t done = 0;
        int error = 0;
        while (done < wanted) {
            const ssize_t n = ::write(fd, bytes.data() + done, wanted - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) error = errno;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        if (error != 0 && !IsDiskFull(error)) {
            const DosResult r = s.FromErrno(error, Op::Write, file->path, &retry);
            if (retry) continue;
            failRewrite(error);
            return r;
        }
        // A full disk is no error to DOS: the write comes back short.
        if (done < bytes.size()) failRewrite(ENOSPC);
        return {0, static_cast<uint16_t>(done), 0};
    }
}

DosResult DosFiles::Seek(uint16_t handle, uint32_t offset, uint8_t method) {
    Impl& s = *impl_;
    if (s.IsOpenDevice(handle)) return {};
    Impl::OpenFile* file = s.Find(handle);
    if (file == nullptr) return s.Fail(dos_error::kInvalidHandle);
    if (method > 2) return s.Fail(dos_error::kInvalidFunction);
    // From the start the offset is unsigned; from the current position or the end
    // it is signed.
    const off_t distance =
        method == 0 ? static_cast<off_t>(offset) : static_cast<off_t>(static_cast<int32_t>(offset));
    const int whence = method == 0 ? SEEK_SET : method == 1 ? SEEK_CUR : SEEK_END;
    const off_t at = ::lseek(file->ActiveFd(), distance, whence);
    if (at < 0) return s.FromErrno(errno, Op::Other, file->path);
    return {0, static_cast<uint16_t>(at & 0xFFFF), static_cast<uint16_t>((at >> 16) & 0xFFFF)};
}

DosResult DosFiles::Delete(std::string_view name) {
    Impl& s = *impl_;
    fs::path path;
    if (const uint16_t error = s.Resolve(name, path)) return s.Fail(error);
    for (;;) {
        bool retry = false;
        int error = 0;
        struct stat st {};
        if (UseFault(s.faults.readOnlyMedia)) {
            error = EROFS;
        } else if (::lstat(path.c_str(), &st) != 0) {
            error = errno;
        } else if (S_ISDIR(st.st_mode)) {
            error = EACCES;
        } else if (!S_ISLNK(st.st_mode) &&
                   ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES) {
            error = EACCES;  // DOS keeps a read-only file
        } else if (::unlink(path.c_str()) != 0) {
            error = errno;
        }
        if (error == 0) return {};
        if (error == EINTR) continue;
        const DosResult r = s.FromErrno(error, Op::Other, path, &retry);
        if (retry) continue;
        return r;
    }
}

DosResult DosFiles::GetAttributes(std::string_view name) {
    Impl& s = *impl_;
    fs::path path;
    if (const uint16_t error = s.Resolve(name, path)) return s.Fail(error);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return s.FromErrno(errno, Op::Other, path);
    uint16_t attributes = S_ISDIR(st.st_mode) ? attribute::kDirectory : attribute::kArchive;
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EROFS)) {
        attributes |= attribute::kReadOnly;
    }
    return {0, attributes, 0};
}

DosResult DosFiles::GetFileTime(uint16_t handle) {
    Impl& s = *impl_;
    Impl::OpenFile* file = s.Find(handle);
    if (file == nullptr) return s.Fail(dos_error::kInvalidHandle);
    struct stat st {};
    if (::fstat(file->ActiveFd(), &st) != 0) return s.FromErrno(errno, Op::Other, file->path);
    const auto [time, date] = PackedLocalTime(st.st_mtim.tv_sec);
    return {0, time, date};
}

DosResult DosFiles::SetFileTime(uint16_t handle, uint16_t time, uint16_t date) {
    Impl& s = *impl_;
    Impl::OpenFile* file = s.Find(handle);
    if (file == nullptr) return s.Fail(dos_error::kInvalidHandle);
    const time_t when = UnpackedLocalTime(time, date);
    // Only the time of the last write changes; a running program's file is
    // stamped through its read-only descriptor.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
    if (::futimens(file->ActiveFd(), times) != 0) {
        return s.FromErrno(errno, Op::Other, file->path);
    }
    file->stamp = when;
    file->writtenSinceStamp = false;
    return {};
}

uint16_t DosFiles::ExtendedError() const {
    return impl_->extendedError;
}

uint16_t DosFiles::CountryDateOrder() const {
    Impl& s = *impl_;
    if (s.dateFormat) return DateOrderOfFormat(*s.dateFormat);
    if (!s.dateOrder) {
        s.dateOrder = 0;
        // The C and POSIX locales (C.UTF-8 among them) write month/day/year; for them
        // no locale data is loaded, which would cost the start a few files.
        auto named = [](const char* variable) {
            const char* value = std::getenv(variable);
            return std::string_view(value != nullptr ? value : "");
        };
        std::string_view name = named("LC_ALL");
        if (name.empty()) name = named("LC_TIME");
        if (name.empty()) name = named("LANG");
        if (name.empty() || name == "C" || name == "POSIX" || name.starts_with("C.")) {
            return *s.dateOrder;
        }
        // The user's locale as the environment names it, without touching the
        // process's own locale.
        if (locale_t locale = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr))) {
            if (const char* format = ::nl_langinfo_l(D_FMT, locale)) {
                s.dateOrder = DateOrderOfFormat(format);
            }
            ::freelocale(locale);
        }
    }
    return *s.dateOrder;
}

FileFaults& DosFiles::Faults() {
    return impl_->faults;
}

void DosFiles::SetLockWait(std::chrono::milliseconds wait) {
    impl_->lockWait = wait;
}

void DosFiles::SetDateFormat(std::string format) {
    impl_->dateFormat = std::move(format);
}

}  // namespace fkmenu::pc
