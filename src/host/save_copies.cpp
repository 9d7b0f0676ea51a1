#include "host/save_copies.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "host/posix_file_support.h"
#include "pc/dos_files.h"

namespace fkmenu::host {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCopyInfix = ".save-";
constexpr std::string_view kCopyRandom = "XXXXXX";

bool Earlier(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

}  // namespace

// The name of the copies of `file`: hidden, beside it, the file's name in them.
std::string CopyPrefix(const fs::path& file) {
    return "." + file.filename().string() + std::string(kCopyInfix);
}

fs::path DirectoryOf(const fs::path& file) {
    const fs::path dir = file.parent_path();
    return dir.empty() ? fs::path(".") : dir;
}

// Copies left behind by a writer that died; only a holder of the lock can be
// writing one, and that is the caller. Given the file as it stands (`file`'s
// state), the directory is read only when it has changed since the file did: a
// copy is made in it after the file's last change (a save renames it over the
// file, a key run stamps the file), so a directory last changed before it holds
// none (the same moment counts as after: the times are coarse).
void RemoveStaleCopies(const fs::path& file, const struct stat* state) {
    const std::string prefix = CopyPrefix(file);
    const fs::path dir = DirectoryOf(file);
    if (struct stat st{};
        state != nullptr && ::stat(dir.c_str(), &st) == 0 && Earlier(st.st_mtim, state->st_ctim)) {
        return;
    }
    // Where no copy can be made, none was left; a large directory such as
    // /usr/bin is then not read at every start.
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return;
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return;
    // The entries are read straight into one buffer: a directory stream would
    // look at the directory once more first.
    alignas(dirent64) std::array<char, 16384> buffer{};
    for (;;) {
        const ssize_t got = ::getdents64(dirFd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
            const std::string_view name(entry->d_name);
            if (name.size() == prefix.size() + kCopyRandom.size() && name.starts_with(prefix)) {
                ::unlinkat(dirFd, entry->d_name, 0);
            }
            at += entry->d_reclen;
        }
    }
    ::close(dirFd);
}

void SyncDirectoryOf(const fs::path& file) {
    if (const int dirFd = ::open(DirectoryOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

pc::HostStatus MakeSaveCopy(int fd, const fs::path& file, int& copyFd, fs::path& copyPath) {
    struct stat original {};
    if (::fstat(fd, &original) != 0) return ClassifyErrno(errno, false, true);
    RemoveStaleCopies(file);
    std::string name = (DirectoryOf(file) / (CopyPrefix(file) + std::string(kCopyRandom))).string();
    const int copy = ::mkostemp(name.data(), O_CLOEXEC);
    if (copy < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM) {
            return pc::HostStatus::Error(pc::dos_error::kAccessDenied,
                                         pc::FileCause::DirectoryNotWritable);
        }
        return IsDiskFull(error) ? ShortWrite(error) : ClassifyErrno(error, false, true);
    }
    auto fail = [&] {
        const int error = errno;
        ::close(copy);
        ::unlink(name.c_str());
        return IsDiskFull(error) ? ShortWrite(error) : ClassifyErrno(error, false, true);
    };
    struct stat made {};
    if (::fstat(copy, &made) != 0) return fail();
    if ((made.st_uid != original.st_uid || made.st_gid != original.st_gid) &&
        ::fchown(copy, original.st_uid, original.st_gid) != 0) {
        // The owner may give the copy only a group of their own: a file left in
        // another (`chown user file` by root) is saved in the group the copy was
        // made with, as an editor's save does, rather than refused.
        const bool ownerSaving = errno == EPERM && made.st_uid == original.st_uid;
        if (!ownerSaving) return fail();
    }
    if (::fchmod(copy, original.st_mode & 07777) != 0) return fail();
    if (!CopyContents(fd, copy)) return fail();
    copyFd = copy;
    copyPath = name;
    return {};
}

}  // namespace fkmenu::host
