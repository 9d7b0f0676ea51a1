#include "host/menu_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/executable_file.h"
#include "host/posix_file_support.h"

namespace fkmenu::host {
namespace {

namespace fs = std::filesystem;

std::string Reason(int error) {
    return std::strerror(error);
}

// "1 MiB": bounds are whole mebibytes.
std::string SizeText(uint64_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

std::string TooLarge(uint64_t mostBytes) {
    return "it holds more than " + SizeText(mostBytes);
}

// Up to `mostBytes` from `fd`, to its end; false once one byte more has come. The
// bytes are read straight into `bytes`, so that a small stack (ulimit -s) holds
// no buffer of them.
bool ReadAll(int fd, uint64_t mostBytes, std::string& bytes, std::string& why) {
    constexpr size_t kChunk = 1 << 16;
    bytes.clear();
    for (;;) {
        const uint64_t room = mostBytes - std::min<uint64_t>(bytes.size(), mostBytes);
        // One byte past the bound is enough to tell that it is passed.
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(kChunk, room + 1));
        const size_t had = bytes.size();
        bytes.resize(had + wanted);
        const ssize_t n = ::read(fd, bytes.data() + had, wanted);
        bytes.resize(had + static_cast<size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = Reason(errno);
            return false;
        }
        if (n == 0) return true;
        if (static_cast<uint64_t>(n) > room) {
            why = TooLarge(mostBytes);
            return false;
        }
    }
}

// An opened file read whole, unless it is a directory or a regular file beyond the bound.
bool ReadOpened(int fd, uint64_t mostBytes, std::string& bytes, std::string& why) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = Reason(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        why = Reason(EISDIR);
        return false;
    }
    // Only a regular file's size says how much will come. It can still grow after this, so ReadAll
    // counts again; its clear() keeps the room reserved here.
    if (S_ISREG(st.st_mode)) {
        if (static_cast<uint64_t>(st.st_size) > mostBytes) {
            why = TooLarge(mostBytes);
            return false;
        }
        bytes.reserve(static_cast<size_t>(st.st_size));
    }
    return ReadAll(fd, mostBytes, bytes, why);
}

bool WriteAll(int fd, std::string_view text, std::string& why) {
    // Beyond the file size limit a write fails with EFBIG, told as such.
    const FileSizeSignalIgnored fileSizeSignal;
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) {
            why = WriteFailureReason(errno);
            return false;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

fs::path DirectoryOf(const std::string& path) {
    const fs::path dir = fs::path(path).parent_path();
    return dir.empty() ? fs::path(".") : dir;
}

// Makes a rename last through a crash. Failure is ignored, since the file is already in place
// under its name.
void SyncDirectory(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool ReadWholeFile(const std::string& path, uint64_t mostBytes, std::string& bytes,
                   std::string& why) {
    if (path == "-") return ReadOpened(STDIN_FILENO, mostBytes, bytes, why);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = Reason(errno);
        return false;
    }
    const bool read = ReadOpened(fd, mostBytes, bytes, why);
    ::close(fd);
    return read;
}

bool ReadRegularFile(const std::string& path, uint64_t mostBytes, std::string& bytes,
                     std::string& why) {
    uint64_t size = 0;
    const int fd = OpenRegularFile(path, mostBytes, size, why);
    if (fd < 0) return false;
    const bool read = ReadOpened(fd, mostBytes, bytes, why);
    ::close(fd);
    return read;
}

bool ReadFileRange(const std::string& path, uint64_t offset, size_t length, std::string& bytes,
                   std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = Reason(errno);
        return false;
    }
    bytes.assign(length, '\0');
    size_t done = 0;
    while (done < length) {
        const ssize_t n =
            ::pread(fd, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // A read of 0 before `length` bytes have come is the end of the file; `bytes` then has its
        // full length, with zeros after the part read.
        if (n <= 0) {
            why = n < 0 ? Reason(errno) : "the file ends before the menu does";
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return true;
}

bool WriteFileWhole(const std::string& path, std::string_view text, std::string& why) {
    // Readers of `path` see the old file or the new one, not a part. The copy is made in the same
    // directory because rename cannot cross file systems. A symbolic link at `path` is itself
    // replaced.
    const fs::path dir = DirectoryOf(path);
    // "out/menu.txt" gives "out/.menu.txt.XXXXXX"; mkostemp writes the real name over the X's, and
    // the unlink and rename below use it.
    std::string name = (dir / ("." + fs::path(path).filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        why = "cannot make a new file in " + dir.string() + ": " + Reason(errno);
        return false;
    }
    // Callers turn errno into text before this runs, since close and unlink can change it.
    auto fail = [&](const std::string& what) {
        why = what;
        ::close(fd);
        ::unlink(name.c_str());
        return false;
    };
    // The steps may hold secrets: only the owner reads the text.
    if (::fchmod(fd, 0600) != 0) return fail(Reason(errno));
    if (!WriteAll(fd, text, why)) return fail(why);
    // Without this, a crash after the rename could leave the name on a file whose text never
    // reached the disk.
    if (::fsync(fd) != 0) return fail(Reason(errno));
    // Not through `fail`, which would close the descriptor a second time.
    if (::close(fd) != 0) {
        why = Reason(errno);
        ::unlink(name.c_str());
        return false;
    }
    if (::rename(name.c_str(), path.c_str()) != 0) {
        why = Reason(errno);
        ::unlink(name.c_str());
        return false;
    }
    SyncDirectory(dir);
    return true;
}

bool WriteStandardOutput(std::string_view text, std::string& why) {
    return WriteAll(STDOUT_FILENO, text, why);
}

std::string WhyNotWritable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Reason(errno);
    // AT_EACCESS asks for the effective user, whose rights an open would use; plain access rules
    // go by the real one.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        if (errno == EROFS) return "it lies on a read-only file system";
        if (st.st_uid != ::geteuid()) {
            return "it is not yours (its owner is user " + std::to_string(st.st_uid) +
                   ") and you may not write it";
        }
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string("it is read-only (mode ") + mode + ")";
    }
    // The running program is rewritten through a copy beside it, renamed over it.
    const fs::path dir = DirectoryOf(path);
    // Making and renaming an entry takes both write and search permission on the directory,
    // whatever the file's own mode says.
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        if (errno == EROFS) return "it lies on a read-only file system";
        return "the directory " + dir.string() +
               " cannot be written, and a save writes its new copy there";
    }
    return {};
}

}  // namespace fkmenu::host
