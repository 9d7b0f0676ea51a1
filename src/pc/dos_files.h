// DOS file services (interrupt 21h) over a host file back end: handles and
// their file pointers, drive mapping and DOS's path rules, the error numbers
// DOS would give, and critical errors raised through the machine's callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "pc/file_back_end.h"

namespace fkmenu::pc {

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

// The host file a DOS name stands for, or the DOS error of a name that leads
// nowhere: another drive, a drive without a host directory, a name that climbs
// above its drive's root. The one place where DOS names are read; the writer
// and the reader of a file agree on it through here.
uint16_t ResolveDosName(std::string_view name, const DriveMap& drives, HostName& out);
// The host path of a DOS name; empty where ResolveDosName fails.
std::filesystem::path HostPath(std::string_view name, const DriveMap& drives);

class DosFiles {
public:
    // What DOS does on a device error: hands the critical error number to the
    // int 24h handler and gets its answer (critical_answer).
    using RaiseCriticalError = std::function<uint8_t(uint8_t errorNumber)>;

    // Without a back end no name leads anywhere.
    DosFiles(FileBackEnd* backEnd, DriveMap drives, RaiseCriticalError raise);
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

    // What the host found behind the last failed call, beyond its error number.
    FileCause LastCause() const;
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
