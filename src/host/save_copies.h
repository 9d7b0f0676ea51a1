// The copies through which a file that is not written in place (the running
// program) is saved: made beside it with its owner, group and mode, named so that
// the leftovers of a writer that died are known and removed.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "pc/file_back_end.h"

namespace fkmenu::host {

// The name of the copies of `file`: hidden, beside it, the file's name in them.
std::string CopyPrefix(const std::filesystem::path& file);
// The directory of `file`, "." for a bare name.
std::filesystem::path DirectoryOf(const std::filesystem::path& file);
// Copies left behind by a writer that died; only a holder of the lock can be
// writing one, and that is the caller. Given the file as it stands (`state`), the
// directory is read only when it has changed since the file did.
void RemoveStaleCopies(const std::filesystem::path& file, const struct stat* state = nullptr);
void SyncDirectoryOf(const std::filesystem::path& file);
// Makes the copy that a save of `file` (open as `fd`) writes into: same directory,
// owner, mode and contents, and the same group where the one saving may give it
// that group. A full disk or the file size limit leaves no copy and no error, as a
// short write (ShortWrite).
pc::HostStatus MakeSaveCopy(int fd, const std::filesystem::path& file, int& copyFd,
                            std::filesystem::path& copyPath);

}  // namespace fkmenu::host
