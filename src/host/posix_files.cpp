/*
 * Carries out DOS file calls on host files, with names resolved against a drive C directory or the
 * host's own paths. An open file is a record in files_, found by id; its descriptor may belong to
 * kept_, which holds it for the next opening, and GiveBack settles who closes it. A file marked
 * rewrite is not changed in place: the first write or truncation makes a copy, and Close renames
 * that copy over the original. Changes to drive C's directory are made in turns between sessions,
 * under a lock on the directory's descriptor.
 */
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
#include "host/save_copies.h"
#include "pc/dos_files.h"

namespace fkmenu::host {

namespace {

namespace fs = std::filesystem;
using pc::AccessMode;
using pc::FileCause;
using pc::HostStatus;
namespace dos_error = pc::dos_error;

// PATH_MAX counts the terminating null, so the longest usable path is one shorter.
static_assert(pc::kHostPathLimit == PATH_MAX - 1);

constexpr auto kLockPoll = std::chrono::milliseconds(5);
// Attempts 0, 1 and 2 may clear away an existing entry and try again; if the name is taken once
// more on attempt 3, access is denied.
constexpr int kCreateAttempts = 3;
}  // namespace

// A descriptor passed in the options becomes this object's own: the destructor closes it. The size
// limit is read once here, so a later change of it goes unnoticed.
PosixFiles::PosixFiles(PosixFilesOptions options)
    : options_(std::move(options)),
      driveC_(options_.driveCDescriptor),
      fileSizeLimited_(FileSizeLimited()) {}

// Copies not committed by Close are deleted, which leaves their originals as they were. A
// descriptor with a keptKey belongs to kept_ and must not be closed here as well.
PosixFiles::~PosixFiles() {
    for (auto& [id, file] : files_) {
        if (file.copyFd >= 0) {
            ::close(file.copyFd);
            ::unlink(file.copyPath.c_str());
        }
        if (file.fd >= 0 && file.keptKey.empty()) ::close(file.fd);
    }
    if (driveC_ >= 0) ::close(driveC_);
}

PosixFiles::File* PosixFiles::Find(FileId id) {
    auto it = files_.find(id);
    return it == files_.end() ? nullptr : &it->second;
}

// The prefix keeps a drive C name apart from a host path with the same spelling: A.TXT on drive C
// becomes C:A.TXT.
std::string PosixFiles::KeyOf(const pc::HostName& name) {
    return (name.onDriveC ? "C:" : "") + name.path;
}

// The lock is released first because a kept descriptor stays open, and an flock lock would live on
// with it. The record is not to be used for file access afterwards.
int PosixFiles::GiveBack(File& file, bool keep) {
    if (file.locked) ::flock(file.fd, LOCK_UN);
    if (const std::optional<int> closed = kept_.GiveBack(file.keptKey, keep)) return *closed;
    return ::close(file.fd);
}

// A drive C directory that cannot be opened gives a negative value and is tried again at the next
// call. AT_FDCWD is negative too, so callers must look at onDriveC before they take a negative
// root for a failure.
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

// The error comes as a value because the look at the parent may change errno. For SUB/A.TXT a
// missing SUB gives path not found, and a missing A.TXT inside it file not found.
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
    KeptFiles::Kept* kept = kept_.Lend(key, false);
    File file;
    if (kept != nullptr) {
        file.fd = kept->fd;
        file.state = kept->state;
        file.keptKey = key;
    } else {
        // O_NONBLOCK keeps the open from hanging if the path turns out to be a FIFO; the check for
        // a regular file follows.
        file.fd = ::open(options_.runningProgram.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (file.fd < 0) return;
        if (::fstat(file.fd, &file.state) != 0 || !S_ISREG(file.state.st_mode)) {
            ::close(file.fd);
            return;
        }
        if (kept_.Keep(key, file.fd, false, file.state)) file.keptKey = key;
    }
    // Another instance that is saving holds the lock, and its copy is no leftover.
    struct stat named {};
    // With a deadline of now there is one try and no wait, so a busy lock does not delay the
    // caller.
    const LockOutcome outcome = LockCurrent(file.fd, AT_FDCWD, options_.runningProgram,
                                            std::chrono::steady_clock::now(), file.state, named);
    if (outcome == LockOutcome::Locked) {
        file.locked = true;
        RemoveStaleCopies(options_.runningProgram, &named);
    }
    // Unless the lock was obtained and the name still matched, the descriptor is not kept for
    // later reads.
    GiveBack(file, outcome == LockOutcome::Locked);
}

// A successful create leaves drive C's turn held after the return; Delete ends it. A failed create
// ends it at once. If the directory cannot be opened there is nothing to lock, and CreateFile
// reports the missing path.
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
    // The mode governs later openings only: the descriptor from this creation can write even when
    // the file is made read-only.
    const mode_t permissions = readOnly ? 0444 : 0666;
    const std::string key = KeyOf(name);
    // A descriptor kept under this name would lead to the file that is about to be replaced.
    kept_.Forget(key);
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
                // The entry may have vanished since the failed open, so the creation is simply
                // tried again.
                if (::fstatat(root, at, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
                    return HostStatus::Error(dos_error::kAccessDenied, FileCause::NotRegularFile);
                }
                // Unlinking asks for write permission on the directory, not on the file, so a
                // read-only file would be lost without this check. A link is not checked, as the
                // call would look at its target.
                if (S_ISREG(st.st_mode) && ::faccessat(root, at, W_OK, AT_EACCESS) != 0) {
                    return FromErrno(errno, false, true, name);
                }
                // ENOENT means that someone else removed the entry first, which serves as well.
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
        if (::fstat(fd, &file.state) == 0 && kept_.Keep(key, fd, true, file.state))
            file.keptKey = key;
        id = nextId_++;
        files_.emplace(id, std::move(file));
        return {};
    }
}

HostStatus PosixFiles::MakeCopy(File& file) {
    return MakeSaveCopy(file.fd, file.path, file.copyFd, file.copyPath);
}

// The record leaves files_ before anything can fail, so the id is invalid afterwards whatever the
// result.
HostStatus PosixFiles::Close(FileId id) {
    auto it = files_.find(id);
    if (it == files_.end()) return HostStatus::Error(dos_error::kInvalidHandle);
    File file = std::move(it->second);
    files_.erase(it);
    // Writes after SetTime have moved the file's time on, so the requested stamp is set again.
    // This comes before the descriptor is given back and before a copy is renamed.
    if (file.stamp && file.writtenSinceStamp) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {*file.stamp, 0}};
        ::futimens(file.ActiveFd(), times);
    }
    if (file.copyFd < 0) {
        // A file written in place is closed, so that the close can still report a
        // failed write; any other stays open for the next opening.
        const int result = GiveBack(file, !file.writtenInPlace);
        // Other failures of the close are not reported; EIO is, because it can mean that written
        // data was lost.
        if (result != 0 && errno == EIO) return ClassifyErrno(EIO, false, true);
        return {};
    }
    // The copy is made durable and renamed over the original, which stays as it
    // was on any failure.
    int error = 0;
    // Tells a write fault from a general failure should the error be EIO; only fsync counts as
    // writing here.
    bool writing = true;
    struct stat named {};
    // The order matters: the data must be on disk before the rename, or a crash could leave the
    // name leading to an incomplete file. The original's lock is held until GiveBack, so a writer
    // waiting in LockCurrent finds the name moved and does not write to the old file.
    if (::fsync(file.copyFd) != 0) {
        error = errno;
    } else if (::fstatat(Root(file.name), file.name.path.c_str(), &named, 0) != 0 ||
               !SameFile(file.state, named)) {
        // Replaced by someone who does not take the lock: keep theirs.
        error = EWOULDBLOCK;
        writing = false;
    } else if (::rename(file.copyPath.c_str(), file.path.c_str()) != 0) {
        // Saved at once, as the close and unlink below may change errno.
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

// Ends an opening without committing: a copy is deleted and the original stays as it was. Writes
// made in place are not undone. An unknown id is ignored.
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

// True for files whose changes go to a copy and appear under the name only when Close succeeds.
bool PosixFiles::CommitsWhole(FileId id) const {
    const auto it = files_.find(id);
    return it != files_.end() && it->second.rewrite;
}

HostStatus PosixFiles::ReadAt(FileId id, uint64_t offset, std::span<uint8_t> into,
                              size_t& bytesRead) {
    File* file = Find(id);
    if (file == nullptr) return HostStatus::Error(dos_error::kInvalidHandle);
    bytesRead = 0;
    // The window serves only until a copy exists; after that, reads must see what was written to
    // the copy.
    if (file->rewrite && file->copyFd < 0 && !file->keptKey.empty()) {
        if (KeptFiles::Kept* kept = kept_.Find(file->keptKey)) {
            return kept_.ReadThroughWindow(*kept, file->fd, file->state, offset, into, bytesRead);
        }
    }
    return ReadDirect(file->ActiveFd(), offset, into, bytesRead);
}

HostStatus PosixFiles::WriteAt(FileId id, uint64_t offset, std::span<const uint8_t> bytes,
                               size_t& bytesWritten) {
    File* file = Find(id);
    if (file == nullptr) return HostStatus::Error(dos_error::kInvalidHandle);
    bytesWritten = 0;
    if (file->stampOnly) return HostStatus::Error(dos_error::kAccessDenied);
    // Beyond the file size limit a write fails with EFBIG, told as such.
    const FileSizeSignalIgnored fileSizeSignal(fileSizeLimited_);
    // The guard above must already be in force here, since making the copy writes as well and can
    // meet the size limit.
    if (file->rewrite && file->copyFd < 0) {
        // No copy despite a good status means there was no room for it. The program then gets
        // success with 0 bytes written, the DOS sign of a full disk.
        if (HostStatus status = MakeCopy(*file); !status.Ok() || file->copyFd < 0) return status;
    }
    // Both marks are set before the write, so even a failed one makes Close set the stamp again
    // and close the descriptor instead of keeping it.
    file->writtenSinceStamp = true;
    if (file->copyFd < 0) file->writtenInPlace = true;
    while (bytesWritten < bytes.size()) {
        const ssize_t n =
            ::pwrite(file->ActiveFd(), bytes.data() + bytesWritten, bytes.size() - bytesWritten,
                     static_cast<off_t>(offset + bytesWritten));
        if (n < 0 && errno == EINTR) continue;
        // The count so far stands: if 200 of 512 bytes fit, the call succeeds with bytesWritten at
        // 200.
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
    const FileSizeSignalIgnored fileSizeSignal(fileSizeLimited_);
    if (file->rewrite && file->copyFd < 0) {
        if (HostStatus status = MakeCopy(*file); !status.Ok()) return status;
        // Truncation has no byte count to show a full disk by, so the lack of room for a copy
        // becomes an error here.
        if (file->copyFd < 0) return ClassifyErrno(ENOSPC, false, true);
    }
    file->writtenSinceStamp = true;
    if (file->copyFd < 0) file->writtenInPlace = true;
    // A length beyond the end makes the file longer, filled with zero bytes.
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

// The turn ends here whether or not the deletion worked, including one still held since Create.
HostStatus PosixFiles::Delete(const pc::HostName& name) {
    if (!name.onDriveC) return DeleteFile(name);
    if (Root(name) >= 0 && !HoldDriveC()) return SharingViolation();
    const HostStatus status = DeleteFile(name);
    EndDriveCTurn();
    return status;
}

// Needs driveC_ open, which callers ensure by calling Root first. A second call while the turn is
// held returns at once, so one EndDriveCTurn is enough. The deadline is checked after a try, so
// even a wait of zero makes one attempt.
bool PosixFiles::HoldDriveC() {
    if (driveCHeld_) return true;
    const auto deadline = std::chrono::steady_clock::now() + options_.driveCTurnWait;
    for (;;) {
        if (::flock(driveC_, LOCK_EX | LOCK_NB) == 0) {
            driveCHeld_ = true;
            return true;
        }
        // Where locks do not work, driveCHeld_ stays false although the result is true;
        // EndDriveCTurn then has nothing to unlock.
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
        // The link itself is looked at and removed; its target stays.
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
            // Only a successful deletion drops the kept descriptor, which would otherwise go on
            // leading to the deleted file.
            kept_.Forget(KeyOf(name));
            return {};
        }
        // Starts over with a fresh look, as the entry may have changed meanwhile.
        if (error == EINTR) continue;
        return FromErrno(error, false, false, name);
    }
}

// Links are followed, so the attributes are those of the target. Whatever is not a directory is
// reported as an archive file.
HostStatus PosixFiles::Attributes(const pc::HostName& name, uint16_t& attributes) {
    const int root = Root(name);
    if (name.onDriveC && root < 0) return HostStatus::Error(dos_error::kPathNotFound);
    struct stat st {};
    if (::fstatat(root, name.path.c_str(), &st, 0) != 0) {
        return FromErrno(errno, false, false, name);
    }
    attributes = S_ISDIR(st.st_mode) ? pc::attribute::kDirectory : pc::attribute::kArchive;
    // Asks what the effective user may do instead of reading mode bits, so a read-only file system
    // counts too. Other failures leave the attribute off.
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
    // An inode of 0 means that state was not filled in, so the descriptor must be asked.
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
    // Remembered so that Close can set the same time again if the file is written after this call.
    file->stamp = when;
    file->writtenSinceStamp = false;
    return {};
}

uint16_t PosixFiles::DateOrder() {
    // A negative value means the locale has not been read yet; it is read once and the answer
    // kept.
    if (dateOrder_ < 0) dateOrder_ = LocaleDateOrder();
    return static_cast<uint16_t>(dateOrder_);
}

}  // namespace fkmenu::host
