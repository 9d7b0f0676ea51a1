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
    // A kiosk copy's: its own setting and its account's home, nothing of the
    // environment.
    static DriveCEnvironment OfKioskCopy(const std::string& driveC);
};

// The directory, held open, or a message saying why it cannot be used.
class DriveC {
public:
    DriveC() = default;
    DriveC(std::filesystem::path dir, int descriptor);
    explicit DriveC(std::string message);
    DriveC(DriveC&& other) noexcept;
    DriveC& operator=(DriveC&&) = delete;
    ~DriveC();

    std::filesystem::path directory;
    std::string error;  // empty when `directory` is usable

    // The O_DIRECTORY descriptor, checked when it was opened; every name on
    // drive C: is opened relative to it, so the directory that was checked is
    // the one written, whatever is later renamed into its place. The caller
    // owns it from then on.
    int TakeDescriptor();

private:
    int descriptor_ = -1;
};

// Finds drive C:'s directory and creates what is missing of it with mode 0700.
// A directory owned by another user or writable by group or others is refused,
// and so is one whose parent other users may write (they could rename it away
// and put their own in its place), unless the parent is sticky.
DriveC ResolveDriveC(const DriveCEnvironment& environment);

}  // namespace fkmenu::host
