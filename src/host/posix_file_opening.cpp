// Opening a file for the DOS file layer, in steps: the running program's copy
// taken at once, a kept descriptor lent where the name still leads to its file,
// a file its owner made read-only opened to set its time only, the descriptor
// taken or kept, and the writers' lock.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/posix_file_support.h"
#include "host/posix_files.h"
#include "host/save_copies.h"
#include "pc/dos_files.h"

namespace fkmenu::host {

using pc::AccessMode;
using pc::FileCause;
using pc::HostStatus;
namespace dos_error = pc::dos_error;

// What every pass of one opening asks for.
struct PosixFiles::OpenRequest {
    const pc::HostName& name;
    AccessMode mode;
    int root;
    bool writing;
    int flags;
    // Known to be running: the host would refuse it for writing (ETXTBSY), so the
    // copy is taken at once.
    bool running;
    std::string key;
    std::chrono::steady_clock::time_point deadline;

    const char* At() const { return name.path.c_str(); }
};

// One pass of an opening: the file as far as it has got, and the kept descriptor
// it borrows, if any.
struct PosixFiles::Opening {
    File file;
    KeptFiles::Kept* kept = nullptr;
    int error = 0;          // why the open failed, 0 when it worked
    bool writable = false;  // may serve a later writer when it is kept
    // The running program's write permission: taken from an earlier opening's check
    // (`trusted`), or to be checked again however it was (`recheck`).
    bool trusted = false;
    bool recheck = false;
};

HostStatus PosixFiles::Open(const pc::HostName& name, AccessMode mode, FileId& id) {
    const int root = Root(name);
    if (name.onDriveC && root < 0) return HostStatus::Error(dos_error::kPathNotFound);
    const bool writing = mode != AccessMode::Read;
    const OpenRequest request{name,
                              mode,
                              root,
                              writing,
                              mode == AccessMode::Read    ? O_RDONLY
                              : mode == AccessMode::Write ? O_WRONLY
                                                          : O_RDWR,
                              writing && !name.onDriveC && !options_.runningProgram.empty() &&
                                  name.path == options_.runningProgram,
                              KeyOf(name),
                              std::chrono::steady_clock::now() + options_.lockWait};
    bool recheck = false;
    for (;;) {
        Opening opening;
        opening.recheck = recheck;
        opening.file.mode = mode;
        opening.file.name = name;
        opening.file.path = FullPath(name);
        if (request.running) {
            if (std::optional<HostStatus> refused = OpenRunningProgram(request, opening)) {
                return *refused;
            }
        } else {
            OpenOrLend(request, opening);
        }
        opening.writable = !opening.file.rewrite && request.flags != O_RDONLY;
        OpenToStamp(request, opening);
        if (opening.error == EINTR) continue;
        if (opening.error != 0) return FromErrno(opening.error, false, false, name);
        if (HostStatus taken = TakeDescriptor(request, opening); !taken.Ok()) return taken;
        if (writing) {
            HostStatus refusal;
            const LockStep step = LockForWriting(request, opening, refusal);
            recheck = opening.recheck;
            if (step == LockStep::Again) continue;
            if (step == LockStep::Refused) return refusal;
        }
        id = nextId_++;
        files_.emplace(id, std::move(opening.file));
        return {};
    }
}

std::optional<HostStatus> PosixFiles::OpenRunningProgram(const OpenRequest& request,
                                                         Opening& opening) {
    File& file = opening.file;
    // A descriptor kept from an earlier opening serves when the name still leads to
    // its file: a writer's lock looks at that. So does the write permission checked
    // at an earlier opening, while nothing about the file has changed since (a chmod
    // or chown changes its ctime): the openings of one start check it once.
    KeptFiles::Kept*& kept = opening.kept;
    kept = kept_.Lend(request.key, false);
    opening.trusted = kept != nullptr && kept->permitted && !opening.recheck;
    if (!opening.trusted && ::faccessat(request.root, request.At(), W_OK, AT_EACCESS) != 0) {
        opening.error = errno;
    } else if (request.mode == AccessMode::ReadWrite &&
               ::faccessat(AT_FDCWD, DirectoryOf(file.path).c_str(), W_OK | X_OK, AT_EACCESS) !=
                   0 &&
               errno == EACCES) {
        // Its saves write a copy beside it; a stamp needs no directory.
        if (kept != nullptr) kept->lent = false;
        return HostStatus::Error(dos_error::kAccessDenied, FileCause::DirectoryNotWritable);
    } else {
        file.rewrite = true;
        if (kept == nullptr) {
            file.fd = ::openat(request.root, request.At(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (file.fd < 0) opening.error = errno;
        }
    }
    if (opening.error != 0 && kept != nullptr) {
        kept->lent = false;
        kept = nullptr;
    }
    return std::nullopt;
}

void PosixFiles::OpenOrLend(const OpenRequest& request, Opening& opening) {
    File& file = opening.file;
    // A descriptor kept from an earlier opening serves when the name still leads to
    // its file: a writer's lock looks at that anyway, a reader looks first. Its
    // permissions checked at the kept opening still hold while nothing about the
    // file has changed (a chmod changes its ctime).
    KeptFiles::Kept*& kept = opening.kept;
    kept = kept_.Lend(request.key, request.writing);
    if (kept != nullptr && !request.writing) {
        struct stat named {};
        if (::fstatat(request.root, request.At(), &named, 0) != 0 ||
            !SameFile(named, kept->state) || !SameTime(named.st_ctim, kept->state.st_ctim)) {
            kept->lent = false;
            kept_.Forget(request.key);
            kept = nullptr;
        } else {
            file.state = named;
        }
    }
    if (kept != nullptr) return;
    file.fd = ::openat(request.root, request.At(), request.flags | O_NONBLOCK | O_CLOEXEC);
    if (file.fd < 0) opening.error = errno;
    if (opening.error == ETXTBSY) {
        // The host will not write a running program; read it and write a copy.
        file.rewrite = true;
        file.fd = ::openat(request.root, request.At(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        opening.error = file.fd < 0 ? errno : 0;
    }
}

void PosixFiles::OpenToStamp(const OpenRequest& request, Opening& opening) {
    if (opening.error != EACCES || request.mode != AccessMode::Write) return;
    // A write-only open is how a file's time is set; a file its owner has made
    // read-only can still take a new time, but never new bytes.
    File& file = opening.file;
    file.rewrite = false;
    file.fd = ::openat(request.root, request.At(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file.fd >= 0) {
        file.stampOnly = true;
        opening.writable = false;
        opening.error = 0;
    }
}

HostStatus PosixFiles::TakeDescriptor(const OpenRequest& request, Opening& opening) {
    File& file = opening.file;
    if (opening.kept != nullptr) {
        file.fd = opening.kept->fd;
        file.keptKey = request.key;
        if (request.writing) file.state = opening.kept->state;
        return {};
    }
    if (::fstat(file.fd, &file.state) != 0) {
        const int statError = errno;
        CloseKeepingErrno(file.fd);
        return FromErrno(statError, false, false, request.name);
    }
    if (!S_ISREG(file.state.st_mode)) {
        ::close(file.fd);
        return HostStatus::Error(dos_error::kAccessDenied, FileCause::NotRegularFile);
    }
    if (kept_.Keep(request.key, file.fd, opening.writable, file.state)) file.keptKey = request.key;
    return {};
}

bool PosixFiles::NotePermitted(const Opening& opening, const struct stat& named) {
    KeptFiles::Kept* kept = kept_.Find(opening.file.keptKey);
    if (kept == nullptr) return true;
    if (opening.trusted) return SameTime(named.st_ctim, kept->permittedChange);
    kept->permitted = true;
    kept->permittedChange = named.st_ctim;
    return true;
}

PosixFiles::LockStep PosixFiles::LockForWriting(const OpenRequest& request, Opening& opening,
                                                HostStatus& refusal) {
    File& file = opening.file;
    struct stat named {};
    switch (LockCurrent(file.fd, request.root, request.name.path, request.deadline, file.state,
                        named)) {
        case LockOutcome::Locked:
            file.locked = true;
            if (opening.kept != nullptr && !request.running &&
                !SameTime(named.st_ctim, opening.kept->state.st_ctim)) {
                // Changed since it was kept: opened anew, as DOS would check it.
                GiveBack(file, false);
                return LockStep::Again;
            }
            if (request.running && !file.stampOnly && !NotePermitted(opening, named)) {
                // Changed since its permission was checked: checked again.
                GiveBack(file, true);
                opening.recheck = true;
                return LockStep::Again;
            }
            file.state = named;
            return LockStep::Locked;
        case LockOutcome::Moved:
            GiveBack(file, false);
            if (std::chrono::steady_clock::now() < request.deadline) return LockStep::Again;
            refusal = SharingViolation();
            return LockStep::Refused;
        case LockOutcome::Busy:
            GiveBack(file, true);
            refusal = SharingViolation();
            return LockStep::Refused;
        case LockOutcome::Failed: {
            const int lockError = errno;
            GiveBack(file, true);
            refusal = FromErrno(lockError, false, false, request.name);
            return LockStep::Refused;
        }
    }
    return LockStep::Locked;
}

}  // namespace fkmenu::host
