// What the POSIX file back end is built from: host errors in DOS's terms, looks at
// whether a file is still the one it was, reads at a position, the writers' lock,
// DOS's packed times in local time, whole-file copies, the locale's date order,
// and writes that meet the file size limit as an error rather than a signal.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>

#include "pc/file_back_end.h"

namespace fkmenu::host {

// How a failed host call reaches the program: a DOS error number, or a critical
// error that DOS hands to the int 24h handler first. A device error is a read
// fault or a write fault only for reads and writes. ENOENT is the caller's to
// tell apart (file or path not found).
pc::HostStatus ClassifyErrno(int error, bool reading, bool writing);

bool IsDiskFull(int error);
// What a write that stopped short on `error` (IsDiskFull) reports: success, with
// the cause when the file size limit stopped it rather than the disk.
pc::HostStatus ShortWrite(int error);
// Why a write failed, for a one-line message: the file size limit named as such.
std::string WriteFailureReason(int error);

// Whether this process has a file size limit (ulimit -f), read once by the caller.
bool FileSizeLimited();

// While it lives, a write beyond the file size limit (ulimit -f) fails with EFBIG
// instead of ending the program by SIGXFSZ, so that it can be told and taken back;
// the old handling comes back with its end. Held only around writes: a SIGXFSZ
// sent from outside ends the program as before.
class FileSizeSignalIgnored {
public:
    // Without a limit (FileSizeLimited) no write raises the signal: nothing to do.
    explicit FileSizeSignalIgnored(bool limited = true);
    ~FileSizeSignalIgnored();
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

private:
    struct sigaction previous_ {};
    bool active_ = false;
};

struct PackedTime {
    uint16_t time = 0;
    uint16_t date = 0;
};

// The DOS packed date and time of a host time, in local time; DOS cannot
// express anything before 1980.
PackedTime PackedLocalTime(time_t when);
time_t UnpackedLocalTime(PackedTime packed);

bool SameFile(const struct stat& a, const struct stat& b);
bool SameTime(const timespec& a, const timespec& b);
// Whether two looks at a file found it unchanged: the same file, of the same size,
// neither written nor changed in its attributes since.
bool Unchanged(const struct stat& a, const struct stat& b);
int CloseKeepingErrno(int fd);

// Reads up to into.size() bytes from `offset`; fewer only at the end of the file.
pc::HostStatus ReadDirect(int fd, uint64_t offset, std::span<uint8_t> into, size_t& bytesRead);
// Access denied by another program that holds the file, as DOS says it.
pc::HostStatus SharingViolation();

enum class LockOutcome { Locked, Moved, Busy, Failed };
// Takes the exclusive lock that every writer of the file holds from open to
// close, then makes sure the name still leads to the locked file (`opened`):
// a writer that commits a copy by rename replaces it. `named` is what the name
// leads to then.
LockOutcome LockCurrent(int fd, int root, const std::string& name,
                        std::chrono::steady_clock::time_point deadline, const struct stat& opened,
                        struct stat& named);

// Copies the whole of `from` into `to`; errno tells why it did not.
bool CopyContents(int from, int to);

// The date order of the user's locale as the environment names it.
int LocaleDateOrder();

}  // namespace fkmenu::host
