#include "host/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "host/posix_file_support.h"
#include "pc/dos_files.h"

namespace fkmenu::host {

namespace {

namespace fs = std::filesystem;
using pc::AccessMode;
using pc::FileCause;
using pc::HostStatus;
namespace dos_error = pc::dos_error;

static_assert(pc::kHostPathLimit == PATH_MAX - 1);

constexpr std::string_view kCopyInfix = ".save-";
constexpr std::string_view kCopyRandom = "XXXXXX";
constexpr auto kLockPoll = std::chrono::milliseconds(5);
constexpr int kCreateAttempts = 3;
// A session holds drive C:'s lock only between making its batch file and reading
// it back, never while it waits for a key: a turn may be waited for a while.
constexpr auto kDriveCTurnWait = std::chrono::seconds(10);
// Kept descriptors, and the bytes of the running program kept from one read: the
// whole menu block (29066 bytes) with the DOS read-ahead (4 KB) of its last field.
constexpr size_t kKeptFiles = 4;
constexpr size_t kWindowBytes = 0x9000;

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether two looks at a file found it unchanged: the same file, of the same size,
// neither written nor changed in its attributes since.
bool Unchanged(const struct stat& a, const struct stat& b) {
    return SameFile(a, b) && a.st_size == b.st_size && SameTime(a.st_mtim, b.st_mtim) &&
           SameTime(a.st_ctim, b.st_ctim);
}

int CloseKeepingErrno(int fd) {
    const int saved = errno;
    const int result = ::close(fd);
    errno = saved;
    return result;
}

// The name of the copies of `file`: hidden, beside it, the file's name in them.
std::string CopyPrefix(const fs::path& file) {
    return "." + file.filename().string() + std::string(kCopyInfix);
}

fs::path DirectoryOf(const fs::path& file) {
    const fs::path dir = file.parent_path();
    return dir.empty() ? fs::path(".") : dir;
}

bool Earlier(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// Copies left behind by a writer that died; only a holder of the lock can be
// writing one, and that is the caller. Given the file as it stands (`file`'s
// state), the directory is read only when it has changed since the file did: a
// copy is made in it after the file's last change (a save renames it over the
// file, a key run stamps the file), so a directory last changed before it holds
// none (the same moment counts as after: the times are coarse).
void RemoveStaleCopies(const fs::path& file, const struct stat* state = nullptr) {
    const std::string prefix = CopyPrefix(file);
    const fs::path dir = DirectoryOf(file);
    if (struct stat st{};
        state != nullptr && ::stat(dir.c_str(), &st) == 0 && Earlier(st.st_mtim, state->st_ctim)) {
        return;
    }
    // Where no copy can be made, none was left; a large directory such as
    // /usr/bin is then not read at every start.
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return;
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return;
    // The entries are read straight into one buffer: a directory stream would
    // look at the directory once more first.
    alignas(dirent64) std::array<char, 16384> buffer{};
    for (;;) {
        const ssize_t got = ::getdents64(dirFd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
            const std::string_view name(entry->d_name);
            if (name.size() == prefix.size() + kCopyRandom.size() && name.starts_with(prefix)) {
                ::unlinkat(dirFd, entry->d_name, 0);
            }
            at += entry->d_reclen;
        }
    }
    ::close(dirFd);
}

void SyncDirectoryOf(const fs::path& file) {
    if (const int dirFd = ::open(DirectoryOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

enum class LockOutcome { Locked, Moved, Busy, Failed };

// Takes the exclusive lock that every writer of the file holds from open to
// close, then makes sure the name still leads to the locked file (`opened`):
// a writer that commits a copy by rename replaces it. `named` is what the name
// leads to then.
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
        if (errno == ENOLCK || errno == EOPNOTSUPP) return LockOutcome::Locked;
        return LockOutcome::Failed;
    }
    if (::fstatat(root, name.c_str(), &named, 0) != 0 || !SameFile(opened, named)) {
        ::flock(fd, LOCK_UN);
        return LockOutcome::Moved;
    }
    return LockOutcome::Locked;
}

HostStatus ReadDirect(int fd, uint64_t offset, std::span<uint8_t> into, size_t& bytesRead) {
    bytesRead = 0;
    while (bytesRead < into.size()) {
        const ssize_t n = ::pread(fd, into.data() + bytesRead, into.size() - bytesRead,
                                  static_cast<off_t>(offset + bytesRead));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ClassifyErrno(errno, true, false);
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

}  // namespace

// A descriptor kept from one opening of a file to the next, so that a file the
// program opens again and again (its own executable above all) is opened once:
// each opening looks whether the name still leads to it. Of the running program
// it also keeps the last bytes read, for as long as the file stays unchanged.
struct PosixFiles::Kept {
    int fd = -1;
    bool writable = false;  // opened for writing as well as reading
    bool lent = false;      // an opening uses it now
    struct stat state {};   // the file when it was opened
    std::unique_ptr<uint8_t[]> window;
    size_t windowLength = 0;
    uint64_t windowAt = 0;
    struct stat windowState {};  // the file when the window was read
};

struct PosixFiles::File {
    int fd = -1;
    // The key of the kept descriptor that `fd` is, empty when the opening has a
    // descriptor of its own.
    std::string keptKey;
    struct stat state {};  // the file as this opening found it
    bool writtenInPlace = false;
    bool locked = false;
    AccessMode mode = AccessMode::Read;
    pc::HostName name;
    fs::path path;
    // A file that the host will not write in place is rewritten through a copy
    // beside it, committed by rename at close.
    bool rewrite = false;
    int copyFd = -1;
    fs::path copyPath;
    std::optional<time_t> stamp;  // set by SetTime, kept over later writes
    bool writtenSinceStamp = false;
    // Opened for writing only to set its time: the host would not let it be
    // written, but its owner may still stamp it.
    bool stampOnly = false;

    int ActiveFd() const { return copyFd >= 0 ? copyFd : fd; }
};

PosixFiles::PosixFiles(PosixFilesOptions options)
    : options_(std::move(options)), driveC_(options_.driveCDescriptor) {}

PosixFiles::~PosixFiles() {
    for (auto& [id, file] : files_) {
        if (file.copyFd >= 0) {
            ::close(file.copyFd);
            ::unlink(file.copyPath.c_str());
        }
        if (file.fd >= 0 && file.keptKey.empty()) ::close(file.fd);
    }
    for (auto& [key, kept] : kept_) ::close(kept.fd);
    if (driveC_ >= 0) ::close(driveC_);
}

PosixFiles::File* PosixFiles::Find(FileId id) {
    auto it = files_.find(id);
    return it == files_.end() ? nullptr : &it->second;
}

std::string PosixFiles::KeyOf(const pc::HostName& name) {
    return (name.onDriveC ? "C:" : "") + name.path;
}

PosixFiles::Kept* PosixFiles::Lend(const std::string& key, bool needWrite) {
    const auto it = kept_.find(key);
    if (it == kept_.end() || it->second.lent || (needWrite && !it->second.writable)) {
        return nullptr;
    }
    it->second.lent = true;
    return &it->second;
}

bool PosixFiles::Keep(const std::string& key, int fd, bool writable, const struct stat& state) {
    if (const auto it = kept_.find(key); it != kept_.end()) {
        if (it->second.lent) return false;
        ::close(it->second.fd);
        kept_.erase(it);
    }
    // A few at most: the program's own file and the batch file are what it opens again.
    while (kept_.size() >= kKeptFiles) {
        const auto idle =
            std::find_if(kept_.begin(), kept_.end(), [](const auto& k) { return !k.second.lent; });
        if (idle == kept_.end()) return false;
        ::close(idle->second.fd);
        kept_.erase(idle);
    }
    Kept& kept = kept_[key];
    kept.fd = fd;
    kept.writable = writable;
    kept.lent = true;
    kept.state = state;
    return true;
}

void PosixFiles::Forget(const std::string& key) {
    const auto it = kept_.find(key);
    if (it == kept_.end() || it->second.lent) return;
    ::close(it->second.fd);
    kept_.erase(it);
}

int PosixFiles::GiveBack(File& file, bool keep) {
    if (file.locked) ::flock(file.fd, LOCK_UN);
    const auto it = file.keptKey.empty() ? kept_.end() : kept_.find(file.keptKey);
    if (it == kept_.end()) return ::close(file.fd);
    it->second.lent = false;
    if (keep) return 0;
    kept_.erase(it);
    return ::close(file.fd);
}

int PosixFiles::Root(const pc::HostName& name) const {
    if (!name.onDriveC) return AT_FDCWD;
    // Given no descriptor, the directory is opened at its first use and held from then on.
    if (driveC_ < 0 && !options_.driveC.empty()) {
        driveC_ = ::open(options_.driveC.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    return driveC_;
}

fs::path PosixFiles::FullPath(const pc::HostName& name) const {
    return name.onDriveC ? options_.driveC / name.path : fs::path(name.path);
}

HostStatus PosixFiles::FromErrno(int error, bool reading, bool writing,
                                 const pc::HostName& name) const {
    if (error != ENOENT) return ClassifyErrno(error, reading, writing);
    // DOS tells a missing file from a missing directory on its way.
    const fs::path parent = fs::path(name.path).parent_path();
    struct stat st {};
    const bool parentIsDirectory =
        parent.empty() ||
        (::fstatat(Root(name), parent.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode));
    return HostStatus::Error(parentIsDirectory ? dos_error::kFileNotFound
                                               : dos_error::kPathNotFound);
}

void PosixFiles::RemoveLeftoverCopies() {
    if (options_.runningProgram.empty()) return;
    const pc::HostName name{false, options_.runningProgram};
    const std::string key = KeyOf(name);
    // The descriptor opened here is the one the block's first reads use.
    Kept* kept = Lend(key, false);
    File file;
    if (kept != nullptr) {
        file.fd = kept->fd;
        file.state = kept->state;
        file.keptKey = key;
    } else {
        file.fd = ::open(options_.runningProgram.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (file.fd < 0) return;
        if (::fstat(file.fd, &file.state) != 0 || !S_ISREG(file.state.st_mode)) {
            ::close(file.fd);
            return;
        }
        if (Keep(key, file.fd, false, file.state)) file.keptKey = key;
    }
    // Another instance that is saving holds the lock, and its copy is no leftover.
    struct stat named {};
    const LockOutcome outcome = LockCurrent(file.fd, AT_FDCWD, options_.runningProgram,
                                            std::chrono::steady_clock::now(), file.state, named);
    if (outcome == LockOutcome::Locked) {
        file.locked = true;
        RemoveStaleCopies(options_.runningProgram, &named);
    }
    GiveBack(file, outcome == LockOutcome::Locked);
}

HostStatus PosixFiles::Open(const pc::HostName& name, AccessMode mode, FileId& id) {
    const int root = Root(name);
    if (name.onDriveC && root < 0) return HostStatus::Error(dos_error::kPathNotFound);
    const char* const at = name.path.c_str();
    const bool writing = mode != AccessMode::Read;
    const int flags = mode == AccessMode::Read    ? O_RDONLY
                      : mode == AccessMode::Write ? O_WRONLY
                                                  : O_RDWR;
    // Known to be running: the host would refuse it for writing (ETXTBSY), so
    // the copy is taken at once.
    const bool running = writing && !name.onDriveC && !options_.runningProgram.empty() &&
                         name.path == options_.runningProgram;
    const std::string key = KeyOf(name);
    const auto deadline = std::chrono::steady_clock::now() + options_.lockWait;
    for (;;) {
        File file;
        file.mode = mode;
        file.name = name;
        file.path = FullPath(name);
        int error = 0;
        // A descriptor kept from an earlier opening serves when the name still leads
        // to its file: a writer's lock looks at that anyway, a reader looks first.
        Kept* kept = nullptr;
        if (running) {
            if (::faccessat(root, at, W_OK, AT_EACCESS) != 0) {
                error = errno;
            } else if (mode == AccessMode::ReadWrite &&
                       ::faccessat(AT_FDCWD, DirectoryOf(file.path).c_str(), W_OK | X_OK,
                                   AT_EACCESS) != 0 &&
                       errno == EACCES) {
                // Its saves write a copy beside it; a stamp needs no directory.
                return HostStatus::Error(dos_error::kAccessDenied, FileCause::DirectoryNotWritable);
            } else {
                file.rewrite = true;
                kept = Lend(key, false);
                if (kept == nullptr) {
                    file.fd = ::openat(root, at, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                    if (file.fd < 0) error = errno;
                }
            }
        } else {
            // Its permissions checked at the kept opening still hold while nothing
            // about the file has changed (a chmod changes its ctime).
            kept = Lend(key, writing);
            if (kept != nullptr && !writing) {
                struct stat named {};
                if (::fstatat(root, at, &named, 0) != 0 || !SameFile(named, kept->state) ||
                    !SameTime(named.st_ctim, kept->state.st_ctim)) {
                    kept->lent = false;
                    Forget(key);
                    kept = nullptr;
                } else {
                    file.state = named;
                }
            }
            if (kept == nullptr) {
                file.fd = ::openat(root, at, flags | O_NONBLOCK | O_CLOEXEC);
                if (file.fd < 0) error = errno;
                if (error == ETXTBSY) {
                    // The host will not write a running program; read it and write a copy.
                    file.rewrite = true;
                    file.fd = ::openat(root, at, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                    error = file.fd < 0 ? errno : 0;
                }
            }
        }
        bool writable = !file.rewrite && flags != O_RDONLY;
        if (error == EACCES && mode == AccessMode::Write) {
            // A write-only open is how a file's time is set; a file its owner has
            // made read-only can still take a new time, but never new bytes.
            file.rewrite = false;
            file.fd = ::openat(root, at, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (file.fd >= 0) {
                file.stampOnly = true;
                writable = false;
                error = 0;
            }
        }
        if (error == EINTR) continue;
        if (error != 0) return FromErrno(error, false, false, name);
        if (kept != nullptr) {
            file.fd = kept->fd;
            file.keptKey = key;
            if (writing) file.state = kept->state;
        } else {
            if (::fstat(file.fd, &file.state) != 0) {
                const int statError = errno;
                CloseKeepingErrno(file.fd);
                return FromErrno(statError, false, false, name);
            }
            if (!S_ISREG(file.state.st_mode)) {
                ::close(file.fd);
                return HostStatus::Error(dos_error::kAccessDenied, FileCause::NotRegularFile);
            }
            if (Keep(key, file.fd, writable, file.state)) file.keptKey = key;
        }
        if (writing) {
            struct stat named {};
            switch (LockCurrent(file.fd, root, name.path, deadline, file.state, named)) {
                case LockOutcome::Locked:
                    file.locked = true;
                    if (kept != nullptr && !running &&
                        !SameTime(named.st_ctim, kept->state.st_ctim)) {
                        // Changed since it was kept: opened anew, as DOS would check it.
                        GiveBack(file, false);
                        continue;
                    }
                    file.state = named;
                    break;
                case LockOutcome::Moved:
                    GiveBack(file, false);
                    if (std::chrono::steady_clock::now() < deadline) continue;
                    return SharingViolation();
                case LockOutcome::Busy:
                    GiveBack(file, true);
                    return SharingViolation();
                case LockOutcome::Failed: {
                    const int lockError = errno;
                    GiveBack(file, true);
                    return FromErrno(lockError, false, false, name);
                }
            }
        }
        id = nextId_++;
        files_.emplace(id, std::move(file));
        return {};
    }
}

HostStatus PosixFiles::Create(const pc::HostName& name, bool readOnly, FileId& id) {
    if (!name.onDriveC) return CreateFile(name, readOnly, id);
    if (Root(name) >= 0 && !HoldDriveC()) return SharingViolation();
    const HostStatus status = CreateFile(name, readOnly, id);
    if (!status.Ok()) EndDriveCTurn();
    return status;
}

HostStatus PosixFiles::CreateFile(const pc::HostName& name, bool readOnly, FileId& id) {
    const int root = Root(name);
    if (name.onDriveC && root < 0) return HostStatus::Error(dos_error::kPathNotFound);
    const char* const at = name.path.c_str();
    const mode_t permissions = readOnly ? 0444 : 0666;
    const std::string key = KeyOf(name);
    Forget(key);
    for (int attempt = 0;; ++attempt) {
        // A new file where there was none is the usual case, and costs one call.
        const int fd =
            ::openat(root, at, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
        if (fd < 0) {
            const int error = errno;
            if (error == EINTR) continue;
            if (error == EEXIST && attempt < kCreateAttempts) {
                // DOS makes an existing file empty; here the old entry goes and a new
                // file takes its place, so that a link planted under the name leads
                // nowhere.
                struct stat st {};
                if (::fstatat(root, at, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
                    return HostStatus::Error(dos_error::kAccessDenied, FileCause::NotRegularFile);
                }
                if (S_ISREG(st.st_mode) && ::faccessat(root, at, W_OK, AT_EACCESS) != 0) {
                    return FromErrno(errno, false, true, name);
                }
                if (::unlinkat(root, at, 0) != 0 && errno != ENOENT) {
                    return FromErrno(errno, false, true, name);
                }
                continue;
            }
            // No room for another directory entry: DOS refuses access.
            if (IsDiskFull(error)) return HostStatus::Error(dos_error::kAccessDenied);
            return FromErrno(error, false, true, name);
        }
        File file;
        file.fd = fd;
        file.mode = AccessMode::ReadWrite;
        file.name = name;
        file.path = FullPath(name);
        // The batch file is created, closed and opened again at once.
        if (::fstat(fd, &file.state) == 0 && Keep(key, fd, true, file.state)) file.keptKey = key;
        id = nextId_++;
        files_.emplace(id, std::move(file));
        return {};
    }
}

// Makes the copy that a rewrite writes into: same directory, owner, mode and
// contents, and the same group where the one saving may give it that group.
HostStatus PosixFiles::MakeCopy(File& file) {
    struct stat original {};
    if (::fstat(file.fd, &original) != 0) return ClassifyErrno(errno, false, true);
    RemoveStaleCopies(file.path);
    std::string name =
        (DirectoryOf(file.path) / (CopyPrefix(file.path) + std::string(kCopyRandom))).string();
    const int copy = ::mkostemp(name.data(), O_CLOEXEC);
    if (copy < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM) {
            return HostStatus::Error(dos_error::kAccessDenied, FileCause::DirectoryNotWritable);
        }
        return IsDiskFull(error) ? ShortWrite(error) : ClassifyErrno(error, false, true);
    }
    auto fail = [&] {
        const int error = errno;
        ::close(copy);
        ::unlink(name.c_str());
        return IsDiskFull(error) ? ShortWrite(error) : ClassifyErrno(error, false, true);
    };
    struct stat made {};
    if (::fstat(copy, &made) != 0) return fail();
    if ((made.st_uid != original.st_uid || made.st_gid != original.st_gid) &&
        ::fchown(copy, original.st_uid, original.st_gid) != 0) {
        // The owner may give the copy only a group of their own: a file left in
        // another (`chown user file` by root) is saved in the group the copy was
        // made with, as an editor's save does, rather than refused.
        const bool ownerSaving = errno == EPERM && made.st_uid == original.st_uid;
        if (!ownerSaving) return fail();
    }
    if (::fchmod(copy, original.st_mode & 07777) != 0) return fail();
    if (!CopyContents(file.fd, copy)) return fail();
    file.copyFd = copy;
    file.copyPath = name;
    return {};
}

HostStatus PosixFiles::Close(FileId id) {
    auto it = files_.find(id);
    if (it == files_.end()) return HostStatus::Error(dos_error::kInvalidHandle);
    File file = std::move(it->second);
    files_.erase(it);
    if (file.stamp && file.writtenSinceStamp) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {*file.stamp, 0}};
        ::futimens(file.ActiveFd(), times);
    }
    if (file.copyFd < 0) {
        // A file written in place is closed, so that the close can still report a
        // failed write; any other stays open for the next opening.
        const int result = GiveBack(file, !file.writtenInPlace);
        if (result != 0 && errno == EIO) return ClassifyErrno(EIO, false, true);
        return {};
    }
    // The copy is made durable and renamed over the original, which stays as it
    // was on any failure.
    int error = 0;
    bool writing = true;
    struct stat named {};
    if (::fsync(file.copyFd) != 0) {
        error = errno;
    } else if (::fstatat(Root(file.name), file.name.path.c_str(), &named, 0) != 0 ||
               !SameFile(file.state, named)) {
        // Replaced by someone who does not take the lock: keep theirs.
        error = EWOULDBLOCK;
        writing = false;
    } else if (::rename(file.copyPath.c_str(), file.path.c_str()) != 0) {
        error = errno;
        writing = false;
    }
    ::close(file.copyFd);
    if (error != 0) {
        ::unlink(file.copyPath.c_str());
        GiveBack(file, false);
        if (error == EACCES || error == EPERM) {
            return HostStatus::Error(dos_error::kAccessDenied, FileCause::DirectoryNotWritable);
        }
        return ClassifyErrno(error, false, writing);
    }
    SyncDirectoryOf(file.path);
    // The name leads to the copy now: the old file's descriptor is of no more use.
    GiveBack(file, false);
    return {};
}

void PosixFiles::Discard(FileId id) {
    auto it = files_.find(id);
    if (it == files_.end()) return;
    File& file = it->second;
    if (file.copyFd >= 0) {
        ::close(file.copyFd);
        ::unlink(file.copyPath.c_str());
    }
    if (file.fd >= 0) GiveBack(file, !file.writtenInPlace);
    files_.erase(it);
}

bool PosixFiles::CommitsWhole(FileId id) const {
    const auto it = files_.find(id);
    return it != files_.end() && it->second.rewrite;
}

HostStatus PosixFiles::ReadAt(FileId id, uint64_t offset, std::span<uint8_t> into,
                              size_t& bytesRead) {
    File* file = Find(id);
    if (file == nullptr) return HostStatus::Error(dos_error::kInvalidHandle);
    bytesRead = 0;
    if (file->rewrite && file->copyFd < 0 && !file->keptKey.empty()) {
        if (const auto kept = kept_.find(file->keptKey); kept != kept_.end()) {
            return ReadThroughWindow(kept->second, *file, offset, into, bytesRead);
        }
    }
    return ReadDirect(file->ActiveFd(), offset, into, bytesRead);
}

HostStatus PosixFiles::ReadThroughWindow(Kept& kept, const File& file, uint64_t offset,
                                         std::span<uint8_t> into, size_t& bytesRead) {
    // Bytes read of the running program stay true while a look at the file finds it
    // unchanged (the same file, size and times; its saves replace it whole): the
    // opening's look, made anyway, is that look.
    const uint64_t windowEnd = kept.windowAt + kept.windowLength;
    const bool endsFile = static_cast<uint64_t>(file.state.st_size) <= windowEnd;
    const bool holds = kept.window && Unchanged(kept.windowState, file.state) &&
                       offset >= kept.windowAt && (offset + into.size() <= windowEnd || endsFile);
    if (!holds) {
        if (!kept.window) kept.window = std::make_unique_for_overwrite<uint8_t[]>(kWindowBytes);
        kept.windowLength = 0;
        const size_t wanted = std::max(into.size(), kWindowBytes);
        std::span<uint8_t> target(kept.window.get(), kWindowBytes);
        if (wanted > kWindowBytes) {
            // Larger than the window: read straight into place.
            return ReadDirect(file.fd, offset, into, bytesRead);
        }
        size_t filled = 0;
        if (HostStatus status = ReadDirect(file.fd, offset, target, filled); !status.Ok()) {
            return status;
        }
        kept.windowAt = offset;
        kept.windowLength = filled;
        kept.windowState = file.state;
    }
    const size_t from = static_cast<size_t>(offset - kept.windowAt);
    bytesRead = std::min(into.size(), kept.windowLength - std::min(from, kept.windowLength));
    std::copy_n(kept.window.get() + from, bytesRead, into.begin());
    return {};
}

HostStatus PosixFiles::WriteAt(FileId id, uint64_t offset, std::span<const uint8_t> bytes,
                               size_t& bytesWritten) {
    File* file = Find(id);
    if (file == nullptr) return HostStatus::Error(dos_error::kInvalidHandle);
    bytesWritten = 0;
    if (file->stampOnly) return HostStatus::Error(dos_error::kAccessDenied);
    // Beyond the file size limit a write fails with EFBIG, told as such.
    const FileSizeSignalIgnored fileSizeSignal;
    if (file->rewrite && file->copyFd < 0) {
        if (HostStatus status = MakeCopy(*file); !status.Ok() || file->copyFd < 0) return status;
    }
    file->writtenSinceStamp = true;
    if (file->copyFd < 0) file->writtenInPlace = true;
    while (bytesWritten < bytes.size()) {
        const ssize_t n =
            ::pwrite(file->ActiveFd(), bytes.data() + bytesWritten, bytes.size() - bytesWritten,
                     static_cast<off_t>(offset + bytesWritten));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && IsDiskFull(errno)) return ShortWrite(errno);
        if (n < 0) return ClassifyErrno(errno, false, true);
        if (n == 0) break;
        bytesWritten += static_cast<size_t>(n);
    }
    return {};
}

HostStatus PosixFiles::Truncate(FileId id, uint64_t length) {
    File* file = Find(id);
    if (file == nullptr) return HostStatus::Error(dos_error::kInvalidHandle);
    if (file->stampOnly) return HostStatus::Error(dos_error::kAccessDenied);
    const FileSizeSignalIgnored fileSizeSignal;
    if (file->rewrite && file->copyFd < 0) {
        if (HostStatus status = MakeCopy(*file); !status.Ok()) return status;
        if (file->copyFd < 0) return ClassifyErrno(ENOSPC, false, true);
    }
    file->writtenSinceStamp = true;
    if (file->copyFd < 0) file->writtenInPlace = true;
    if (::ftruncate(file->ActiveFd(), static_cast<off_t>(length)) != 0) {
        return ClassifyErrno(errno, false, true);
    }
    return {};
}

HostStatus PosixFiles::Size(FileId id, uint64_t& bytes) {
    File* file = Find(id);
    if (file == nullptr) return HostStatus::Error(dos_error::kInvalidHandle);
    struct stat st {};
    if (::fstat(file->ActiveFd(), &st) != 0) return ClassifyErrno(errno, false, false);
    bytes = static_cast<uint64_t>(st.st_size);
    return {};
}

HostStatus PosixFiles::Delete(const pc::HostName& name) {
    if (!name.onDriveC) return DeleteFile(name);
    if (Root(name) >= 0 && !HoldDriveC()) return SharingViolation();
    const HostStatus status = DeleteFile(name);
    EndDriveCTurn();
    return status;
}

bool PosixFiles::HoldDriveC() {
    if (driveCHeld_) return true;
    const auto deadline = std::chrono::steady_clock::now() + kDriveCTurnWait;
    for (;;) {
        if (::flock(driveC_, LOCK_EX | LOCK_NB) == 0) {
            driveCHeld_ = true;
            return true;
        }
        if (errno == EINTR) continue;
        // A file system without locks: the sessions cannot take turns, and go on.
        if (errno != EWOULDBLOCK) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kLockPoll);
    }
}

void PosixFiles::EndDriveCTurn() {
    if (driveCHeld_) ::flock(driveC_, LOCK_UN);
    driveCHeld_ = false;
}

HostStatus PosixFiles::DeleteFile(const pc::HostName& name) {
    const int root = Root(name);
    if (name.onDriveC && root < 0) return HostStatus::Error(dos_error::kPathNotFound);
    const char* const at = name.path.c_str();
    for (;;) {
        struct stat st {};
        int error = 0;
        if (::fstatat(root, at, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            error = errno;
        } else if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            // DOS deletes files: a directory, a FIFO or a device stays.
            return HostStatus::Error(dos_error::kAccessDenied, FileCause::NotRegularFile);
        } else if (S_ISREG(st.st_mode) && ::faccessat(root, at, W_OK, AT_EACCESS) != 0 &&
                   errno == EACCES) {
            error = EACCES;  // DOS keeps a read-only file
        } else if (::unlinkat(root, at, 0) != 0) {
            error = errno;
        }
        if (error == 0) {
            Forget(KeyOf(name));
            return {};
        }
        if (error == EINTR) continue;
        return FromErrno(error, false, false, name);
    }
}

HostStatus PosixFiles::Attributes(const pc::HostName& name, uint16_t& attributes) {
    const int root = Root(name);
    if (name.onDriveC && root < 0) return HostStatus::Error(dos_error::kPathNotFound);
    struct stat st {};
    if (::fstatat(root, name.path.c_str(), &st, 0) != 0) {
        return FromErrno(errno, false, false, name);
    }
    attributes = S_ISDIR(st.st_mode) ? pc::attribute::kDirectory : pc::attribute::kArchive;
    if (::faccessat(root, name.path.c_str(), W_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EROFS)) {
        attributes |= pc::attribute::kReadOnly;
    }
    return {};
}

HostStatus PosixFiles::GetTime(FileId id, uint16_t& time, uint16_t& date) {
    File* file = Find(id);
    if (file == nullptr) return HostStatus::Error(dos_error::kInvalidHandle);
    // Unwritten since this opening looked at it, the file's time is what that look found.
    struct stat st = file->state;
    const bool looked = file->copyFd < 0 && !file->writtenInPlace && !file->stamp && st.st_ino != 0;
    if (!looked && ::fstat(file->ActiveFd(), &st) != 0) return ClassifyErrno(errno, false, false);
    const PackedTime packed = PackedLocalTime(st.st_mtim.tv_sec);
    time = packed.time;
    date = packed.date;
    return {};
}

HostStatus PosixFiles::SetTime(FileId id, uint16_t time, uint16_t date) {
    File* file = Find(id);
    if (file == nullptr) return HostStatus::Error(dos_error::kInvalidHandle);
    const time_t when = UnpackedLocalTime({time, date});
    // Only the time of the last write changes; a running program's file is
    // stamped through its read-only descriptor.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
    if (::futimens(file->ActiveFd(), times) != 0) return ClassifyErrno(errno, false, false);
    file->stamp = when;
    file->writtenSinceStamp = false;
    return {};
}

uint16_t PosixFiles::DateOrder() {
    if (dateOrder_ < 0) dateOrder_ = LocaleDateOrder();
    return static_cast<uint16_t>(dateOrder_);
}

}  // namespace fkmenu::host
