#include "host/drive_c.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "host/accounts.h"

namespace fkmenu::host {

namespace {

namespace fs = std::filesystem;

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string Reason(int error) {
    return std::generic_category().message(error);
}

// Four digits, the first for the set-id and sticky bits: 0755 gives "0755" and 01777 gives "1777".
std::string Octal(mode_t mode) {
    std::string text;
    for (int shift = 9; shift >= 0; shift -= 3)
        text.push_back(static_cast<char>('0' + ((mode >> shift) & 7)));
    return text;
}

// Creates every missing directory on the way to `dir`, each with mode 0700.
std::string CreateDirectories(const fs::path& dir) {
    fs::path partial;
    // An absolute path yields its root first, so `partial` grows as /, /a, /a/b. A name that
    // exists is passed over even if it is a file; the next mkdir, or the open in ResolveDriveC,
    // then fails.
    for (const fs::path& part : dir) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            return "cannot create the drive C: directory " + partial.string() + ": " +
                   Reason(errno);
        }
    }
    return {};
}

}  // namespace

DriveC::DriveC(std::filesystem::path dir, int descriptor)
    : directory(std::move(dir)), descriptor_(descriptor) {}

DriveC::DriveC(std::string message) : error(std::move(message)) {}

DriveC::DriveC(DriveC&& other) noexcept
    : directory(std::move(other.directory)),
      error(std::move(other.error)),
      descriptor_(other.descriptor_) {
    // Only one of the two objects may close the descriptor.
    other.descriptor_ = -1;
}

DriveC::~DriveC() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

int DriveC::TakeDescriptor() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
}

DriveCEnvironment DriveCEnvironment::OfKioskCopy(const std::string& driveC) {
    DriveCEnvironment places;
    places.fkmenuDriveC = driveC;
    if (const std::optional<Account> account = AccountByUid(::getuid()))
        places.home = account->home;
    return places;
}

DriveCEnvironment DriveCEnvironment::FromProcess() {
    return {Variable("FKMENU_DRIVE_C"), Variable("XDG_RUNTIME_DIR"), Variable("XDG_STATE_HOME"),
            Variable("HOME")};
}

DriveC ResolveDriveC(const DriveCEnvironment& environment) {
    fs::path dir;
    // The directory named here may be relative and is then taken from the current one. The other
    // variables count only when absolute, which an empty path is not, so unset ones fall through
    // to the next choice.
    if (!environment.fkmenuDriveC.empty()) {
        std::error_code ec;
        dir = fs::absolute(environment.fkmenuDriveC, ec);
        if (ec) {
            return DriveC("cannot use FKMENU_DRIVE_C=" + environment.fkmenuDriveC + ": " +
                          ec.message());
        }
    } else if (fs::path(environment.xdgRuntimeDir).is_absolute()) {
        dir = fs::path(environment.xdgRuntimeDir) / "fkmenu" / "C";
    } else if (fs::path(environment.xdgStateHome).is_absolute()) {
        dir = fs::path(environment.xdgStateHome) / "fkmenu" / "C";
    } else if (fs::path(environment.home).is_absolute()) {
        dir = fs::path(environment.home) / ".local" / "state" / "fkmenu" / "C";
    } else {
        return DriveC("no place for drive C: set FKMENU_DRIVE_C to a private directory");
    }
    // What is checked is the directory held open, not whatever the name leads to later.
    // It is made, with what leads to it, only where it is not there yet.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        if (std::string error = CreateDirectories(dir); !error.empty()) return DriveC(error);
        fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) {
        if (errno == ENOTDIR) {
            return DriveC("the drive C: directory " + dir.string() + " is not a directory");
        }
        return DriveC("cannot use the drive C: directory " + dir.string() + ": " + Reason(errno));
    }
    // `drive` owns `fd` from here on, so each refusal below closes it on return.
    DriveC drive(dir, fd);
    struct stat st {};
    struct stat parent {};
    // Asked of the open directory, ".." is its real parent even where `dir` ends in a symbolic
    // link.
    if (::fstat(fd, &st) != 0 || ::fstatat(fd, "..", &parent, 0) != 0) {
        return DriveC("cannot use the drive C: directory " + dir.string() + ": " + Reason(errno));
    }
    if (st.st_uid != ::geteuid()) {
        return DriveC("the drive C: directory " + dir.string() + " belongs to another user (uid " +
                      std::to_string(st.st_uid) + "); use a directory of your own");
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return DriveC("the drive C: directory " + dir.string() +
                      " is writable by other users (mode " + Octal(st.st_mode & 07777) +
                      "); run: chmod go-w " + dir.string());
    }
    // Mode 0777 above is refused but 1777 passes: in a sticky directory an ordinary user who owns
    // neither the entry nor the directory cannot rename it.
    if ((parent.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (parent.st_mode & S_ISVTX) == 0) {
        const std::string above = dir.parent_path().string();
        return DriveC("the drive C: directory " + dir.string() + " lies in " + above +
                      ", which other users may write (mode " + Octal(parent.st_mode & 07777) +
                      "): one of them could put a directory of theirs in its place; run: "
                      "chmod go-w " +
                      above + ", or use a directory of your own elsewhere");
    }
    return drive;
}

}  // namespace fkmenu::host
