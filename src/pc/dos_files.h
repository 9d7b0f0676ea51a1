// DOS file services (interrupt 21h) on a POSIX host: handles, drive mapping,
// the error numbers DOS would give, critical errors raised through the machine,
// and the crash-safe rewrite of a file that the host refuses to write because it
// is running.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fkmenu::pc {

class Machine;

// DOS error numbers (carry set, AX; and 59h's extended error).
namespace dos_error {
inline constexpr uint16_t kInvalidFunction = 1;
inline constexpr uint16_t kFileNotFound = 2;
inline constexpr uint16_t kPathNotFound = 3;
inline constexpr uint16_t kTooManyOpenFiles = 4;
inline constexpr uint16_t kAccessDenied = 5;
inline constexpr uint16_t kInvalidHandle = 6;
inline constexpr uint16_t kNotEnoughMemory = 8;
inline constexpr uint16_t kInvalidAccessCode = 12;
inline constexpr uint16_t kInvalidDrive = 15;
inline constexpr uint16_t kWriteProtect = 19;  // critical error n is extended error 19 + n
inline constexpr uint16_t kWriteFault = 29;
inline constexpr uint16_t kReadFault = 30;
inline constexpr uint16_t kGeneralFailure = 31;
inline constexpr uint16_t kSharingViolation = 32;
inline constexpr uint16_t kLockViolation = 33;
inline constexpr uint16_t kInsufficientDiskSpace = 39;
inline constexpr uint16_t kFailOnInt24 = 83;
}  // namespace dos_error

// Critical error numbers handed to the int 24h handler.
namespace critical_error {
inline constexpr uint8_t kWriteProtected = 0;
inline constexpr uint8_t kDriveNotReady = 2;
inline constexpr uint8_t kWriteFault = 10;
inline constexpr uint8_t kReadFault = 11;
inline constexpr uint8_t kGeneralFailure = 12;
}  // namespace critical_error

// Answers of the int 24h handler.
namespace critical_answer {
inline constexpr uint8_t kIgnore = 0;
inline constexpr uint8_t kRetry = 1;
inline constexpr uint8_t kAbort = 2;
inline constexpr uint8_t kFail = 3;
}  // namespace critical_answer

// The outcome of one DOS call: `error` is the DOS error number when the carry
// flag would be set, 0 on success; `value` and `value2` carry AX and DX (or CX/DX).
struct DosResult {
    uint16_t error = 0;
    uint16_t value = 0;
    uint16_t value2 = 0;
    bool Failed() const { return error != 0; }
};

enum class AccessMode : uint8_t { Read = 0, Write = 1, ReadWrite = 2 };

// File attribute bits (4300h, 3Ch).
namespace attribute {
inline constexpr uint16_t kReadOnly = 0x01;
inline constexpr uint16_t kDirectory = 0x10;
inline constexpr uint16_t kArchive = 0x20;
}  // namespace attribute

// Where DOS names lead on the host.
struct DriveMap {
    std::filesystem::path driveC;  // a name "C:\X" is driveC / "X"
};

// Test hooks: make the next host operations fail as a device would. Each count
// is used up one call at a time.
struct FileFaults {
    int shortWrites = 0;     // the next n writes store fewer bytes than asked (disk full)
    int ioErrors = 0;        // the next n reads or writes fail with EIO
    int readOnlyMedia = 0;   // the next n opens for writing, creates or deletes meet EROFS
    int busyExecutable = 0;  // the next n opens for writing find the file running (ETXTBSY)
};

// The date order of a strftime date format such as the locale's D_FMT:
// 0 month-day-year, 1 day-month-year, 2 year-month-day.
uint16_t DateOrderOfFormat(std::string_view format);

class DosFiles {
public:
    DosFiles(Machine& machine, DriveMap drives);
    ~DosFiles();
    DosFiles(const DosFiles&) = delete;
    DosFiles& operator=(const DosFiles&) = delete;

    DosResult Open(std::string_view name, AccessMode mode);            // 3Dh: value = handle
    DosResult Create(std::string_view name, uint16_t attributes);      // 3Ch: value = handle
    DosResult Close(uint16_t handle);                                  // 3Eh
    DosResult Read(uint16_t handle, std::span<uint8_t> buffer);        // 3Fh: value = bytes read
    DosResult Write(uint16_t handle, std::span<const uint8_t> bytes);  // 40h: value = bytes written
    DosResult Seek(uint16_t handle, uint32_t offset,
                   uint8_t method);                  // 42h: value low, value2 high
    DosResult Delete(std::string_view name);         // 41h
    DosResult GetAttributes(std::string_view name);  // 4300h: value = attributes
    DosResult GetFileTime(uint16_t handle);          // 5700h: value time, value2 date
    DosResult SetFileTime(uint16_t handle, uint16_t time, uint16_t date);  // 5701h
    uint16_t ExtendedError() const;                                        // 59h: AX
    uint16_t CountryDateOrder() const;                                     // 38h: first word

    FileFaults& Faults();
    // How long an open waits for another instance to let go of a file before it
    // fails with a sharing violation (default 2 s).
    void SetLockWait(std::chrono::milliseconds wait);
    // Replaces the locale's date format as the source of the country date order.
    void SetDateFormat(std::string format);
    // The host path that a DOS name stands for; empty for a drive without a
    // host directory or a name that climbs above its drive's root.
    std::filesystem::path HostPath(std::string_view name) const;
    // The longest name accepted: DOS's 64 characters, or the host's own limit
    // for a host absolute path.
    static size_t NameLimit(std::string_view name);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fkmenu::pc
