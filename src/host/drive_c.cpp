#include "host/drive_c.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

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

std::string Octal(mode_t mode) {
    std::string text;
    for (int shift = 9; shift >= 0; shift -= 3)
        text.push_back(static_cast<char>('0' + ((mode >> shift) & 7)));
    return text;
}

// Creates every missing directory on the way to `dir`, each with mode 0700.
std::string CreateDirectories(const fs::path& dir) {
    fs::path partial;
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

DriveCEnvironment DriveCEnvironment::FromProcess() {
    return {Variable("FKMENU_DRIVE_C"), Variable("XDG_RUNTIME_DIR"), Variable("XDG_STATE_HOME"),
            Variable("HOME")};
}

DriveC ResolveDriveC(const DriveCEnvironment& environment) {
    fs::path dir;
    if (!environment.fkmenuDriveC.empty()) {
        std::error_code ec;
        dir = fs::absolute(environment.fkmenuDriveC, ec);
        if (ec)
            return {{},
                    "cannot use FKMENU_DRIVE_C=" + environment.fkmenuDriveC + ": " + ec.message()};
    } else if (fs::path(environment.xdgRuntimeDir).is_absolute()) {
        dir = fs::path(environment.xdgRuntimeDir) / "fkmenu" / "C";
    } else if (fs::path(environment.xdgStateHome).is_absolute()) {
        dir = fs::path(environment.xdgStateHome) / "fkmenu" / "C";
    } else if (fs::path(environment.home).is_absolute()) {
        dir = fs::path(environment.home) / ".local" / "state" / "fkmenu" / "C";
    } else {
        return {{}, "no place for drive C: set FKMENU_DRIVE_C to a private directory"};
    }
    if (std::string error = CreateDirectories(dir); !error.empty()) return {{}, error};

    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        return {{}, "cannot use the drive C: directory " + dir.string() + ": " + Reason(errno)};
    }
    if (!S_ISDIR(st.st_mode)) {
        return {{}, "the drive C: directory " + dir.string() + " is not a directory"};
    }
    if (st.st_uid != ::geteuid()) {
        return {{},
                "the drive C: directory " + dir.string() + " belongs to another user (uid " +
                    std::to_string(st.st_uid) + "); use a directory of your own"};
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return {{},
                "the drive C: directory " + dir.string() + " is writable by other users (mode " +
                    Octal(st.st_mode & 07777) + "); run: chmod go-w " + dir.string()};
    }
    return {dir, {}};
}

}  // namespace fkmenu::host
