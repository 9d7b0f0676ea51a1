// What the DOS file services need from the host's file system: files named on
// drive C: or by a host absolute path, read and written at a position, and
// every failure told in DOS's terms. The POSIX back end and the test back end
// implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/file_cause.h"

namespace fkmenu::pc {

// The longest host absolute path a name may be: the host's path limit less the NUL.
inline constexpr size_t kHostPathLimit = 4095;

enum class AccessMode : uint8_t { Read = 0, Write = 1, ReadWrite = 2 };

// Where a DOS name leads on the host.
struct HostName {
    bool onDriveC = true;
    // Below drive C:'s directory ("MENU/DATA.TXT"), or a host absolute path.
    std::string path;
};

using common::FileCause;

// The outcome of one host operation: success, an error number that DOS returns
// at once, or a device error that goes to the critical-error handler first.
struct HostStatus {
    uint16_t dosError = 0;
    uint16_t extendedError = 0;  // what 59h reports when it differs from dosError
    std::optional<uint8_t> critical;
    FileCause cause = FileCause::None;

    bool Ok() const { return dosError == 0 && !critical; }
    static HostStatus Error(uint16_t dosError, FileCause cause = FileCause::None) {
        return {dosError, 0, std::nullopt, cause};
    }
    static HostStatus Critical(uint8_t errorNumber) { return {0, 0, errorNumber, {}}; }
};

class FileBackEnd {
public:
    using FileId = uint32_t;

    virtual ~FileBackEnd() = default;

    // Opens an existing file. A writer holds the file against other writers
    // until it closes; a file the host cannot write in place (the running
    // program) is written through a copy that the close commits whole.
    virtual HostStatus Open(const HostName& name, AccessMode mode, FileId& id) = 0;
    // Makes the file anew, empty, open for reading and writing; it never
    // writes through a link or into something that is not a regular file.
    virtual HostStatus Create(const HostName& name, bool readOnly, FileId& id) = 0;
    // Closes the file and commits what was written.
    virtual HostStatus Close(FileId id) = 0;
    // Closes the file and drops what a commit would have kept.
    virtual void Discard(FileId id) = 0;
    // Whether the close commits the file whole: all its writes or none.
    virtual bool CommitsWhole(FileId id) const = 0;
    // Reads up to into.size() bytes; fewer at the end of the file.
    virtual HostStatus ReadAt(FileId id, uint64_t offset, std::span<uint8_t> into,
                              size_t& bytesRead) = 0;
    // Writes the bytes; a full disk comes back as fewer bytes written, not as an error.
    virtual HostStatus WriteAt(FileId id, uint64_t offset, std::span<const uint8_t> bytes,
                               size_t& bytesWritten) = 0;
    virtual HostStatus Truncate(FileId id, uint64_t length) = 0;
    virtual HostStatus Size(FileId id, uint64_t& bytes) = 0;
    virtual HostStatus Delete(const HostName& name) = 0;
    // DOS attribute bits of a file or directory.
    virtual HostStatus Attributes(const HostName& name, uint16_t& attributes) = 0;
    // The time of the last write as DOS packs it, in local time.
    virtual HostStatus GetTime(FileId id, uint16_t& time, uint16_t& date) = 0;
    // Sets the time of the last write; later writes through the same opening keep it.
    virtual HostStatus SetTime(FileId id, uint16_t time, uint16_t date) = 0;
    // The order of a date: 0 month-day-year, 1 day-month-year, 2 year-month-day.
    virtual uint16_t DateOrder() = 0;
};

}  // namespace fkmenu::pc
