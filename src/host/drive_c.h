// The host directory that stands for drive C: a private per-user directory,
// named by FKMENU_DRIVE_C or found under the user's runtime or state directory.
#pragma once

#include <filesystem>
#include <string>

namespace fkmenu::host {

// The environment variables that decide where drive C: lies; empty when unset.
struct DriveCEnvironment {
    std::string fkmenuDriveC;   // FKMENU_DRIVE_C
    std::string xdgRuntimeDir;  // XDG_RUNTIME_DIR
    std::string xdgStateHome;   // XDG_STATE_HOME
    std::string home;           // HOME

    static DriveCEnvironment FromProcess();
};

// The directory, or a message saying why it cannot be used.
struct DriveC {
    std::filesystem::path directory;
    std::string error;  // empty when `directory` is usable
};

// Finds drive C:'s directory and creates what is missing of it with mode 0700.
// A directory owned by another user or writable by group or others is refused.
DriveC ResolveDriveC(const DriveCEnvironment& environment);

}  // namespace fkmenu::host
