/*
 * Serves DOS file calls with POSIX ones. Open and Create turn a DOS name into a host path and
 * enter the descriptor in a table under a DOS handle; the calls that take a handle look it up
 * there first. A failure passes through Impl::Fail, which remembers the code for ExtendedError and
 * returns it in the result.
 */
#include "platform/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "platform/machine.h"

namespace fkmenu::platform {

// Minimal first version: plain POSIX files behind DOS handles.
struct DosFiles::Impl {
    // The constructor fills this struct by position, so the order of the fields matters there.
    Machine& machine;
    DriveMap drives;
    std::map<uint16_t, int> handles;
    uint16_t extendedError = 0;
    FileFaults faults;

    DosResult Fail(uint16_t error) {
        // Successful calls don't reset this, so ExtendedError keeps telling of the last failure.
        extendedError = error;
        return {error, 0, 0};
    }
};

namespace {
// Maps errno to a DOS error code; a cause without its own case becomes a general failure.
uint16_t DosErrorOf(int error) {
    switch (error) {
        case ENOENT: return dos_error::kFileNotFound;
        case ENOTDIR: return dos_error::kPathNotFound;
        case EMFILE: return dos_error::kTooManyOpenFiles;
        case EACCES:
        case EPERM: return dos_error::kAccessDenied;
        case EBADF: return dos_error::kInvalidHandle;
        default: return dos_error::kGeneralFailure;
    }
}
}  // namespace

DosFiles::DosFiles(Machine& machine, DriveMap drives)
    : impl_(std::make_unique<Impl>(Impl{machine, std::move(drives), {}, 0, {}})) {}

DosFiles::~DosFiles() {
    // Closes the descriptors of handles the program left open.
    for (const auto& [handle, fd] : impl_->handles) ::close(fd);
}

// "C:\MENU\A.DAT" becomes MENU/A.DAT under the drive's directory. A name without a colon in second
// place is used as it stands.
std::filesystem::path DosFiles::HostPath(std::string_view name) const {
    if (name.size() >= 2 && name[1] == ':') {
        std::string rest(name.substr(2));
        for (char& c : rest) {
            if (c == '\\') c = '/';
        }
        while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
        // The leading slashes must be gone by now: joining an absolute path would replace driveC
        // instead of extending it.
        return impl_->drives.driveC / rest;
    }
    return std::filesystem::path(std::string(name));
}


DosResult DosFiles::Open(std::string_view name, AccessMode mode) {
    const int flags = mode == AccessMode::Read ? O_RDONLY : mode == AccessMode::Write ? O_WRONLY : O_RDWR;
    // O_CLOEXEC keeps the descriptor from programs this process executes.
    const int fd = ::open(HostPath(name).c_str(), flags | O_CLOEXEC);
    if (fd < 0) return impl_->Fail(DosErrorOf(errno));
    // DOS keeps handles 0 to 4 for the standard devices. The search takes the lowest free number
    // from 5, so a closed handle is given out again.
    uint16_t handle = 5;
    while (impl_->handles.count(handle)) ++handle;
    impl_->handles[handle] = fd;
    return {0, handle, 0};
}

DosResult DosFiles::Create(std::string_view name, uint16_t) {
    // An existing file is emptied, and the handle can both read and write.
    const int fd = ::open(HostPath(name).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return impl_->Fail(DosErrorOf(errno));
    uint16_t handle = 5;
    while (impl_->handles.count(handle)) ++handle;
    impl_->handles[handle] = fd;
    return {0, handle, 0};
}

DosResult DosFiles::Close(uint16_t handle) {
    auto it = impl_->handles.find(handle);
    if (it == impl_->handles.end()) return impl_->Fail(dos_error::kInvalidHandle);
    ::close(it->second);
    // Erasing the entry frees the number and makes later calls with it fail as an invalid handle.
    impl_->handles.erase(it);
    return {};
}

DosResult DosFiles::Read(uint16_t handle, std::span<uint8_t> buffer) {
    auto it = impl_->handles.find(handle);
    if (it == impl_->handles.end()) return impl_->Fail(dos_error::kInvalidHandle);
    const ssize_t n = ::read(it->second, buffer.data(), buffer.size());
    if (n < 0) return impl_->Fail(DosErrorOf(errno));
    // A short read is a success with a smaller count, and 0 means the end of the file.
    return {0, static_cast<uint16_t>(n), 0};
}

DosResult DosFiles::Write(uint16_t handle, std::span<const uint8_t> bytes) {
    auto it = impl_->handles.find(handle);
    if (it == impl_->handles.end()) return impl_->Fail(dos_error::kInvalidHandle);
    const ssize_t n = ::write(it->second, bytes.data(), bytes.size());
    if (n < 0) return impl_->Fail(DosErrorOf(errno));
    return {0, static_cast<uint16_t>(n), 0};
}

DosResult DosFiles::Seek(uint16_t handle, uint32_t offset, uint8_t method) {
    auto it = impl_->handles.find(handle);
    if (it == impl_->handles.end()) return impl_->Fail(dos_error::kInvalidHandle);
    // Method 0 counts from the start, 1 from the current position, and other values from the end.
    const int whence = method == 0 ? SEEK_SET : method == 1 ? SEEK_CUR : SEEK_END;
    const off_t at = ::lseek(it->second, static_cast<off_t>(offset), whence);
    if (at < 0) return impl_->Fail(DosErrorOf(errno));
    // The new position is split into low and high words: 0x12345 gives 0x2345 and 1.
    return {0, static_cast<uint16_t>(at & 0xFFFF), static_cast<uint16_t>(at >> 16)};
}

DosResult DosFiles::Delete(std::string_view name) {
    if (::unlink(HostPath(name).c_str()) != 0) return impl_->Fail(DosErrorOf(errno));
    return {};
}

DosResult DosFiles::GetAttributes(std::string_view name) {
    struct stat st {};
    if (::stat(HostPath(name).c_str(), &st) != 0) return impl_->Fail(DosErrorOf(errno));
    // 0x20 is the archive attribute and 0x21 adds read-only, chosen by the owner's write
    // permission alone.
    return {0, static_cast<uint16_t>((st.st_mode & S_IWUSR) ? 0x20 : 0x21), 0};
}

DosResult DosFiles::GetFileTime(uint16_t handle) {
    if (!impl_->handles.count(handle)) return impl_->Fail(dos_error::kInvalidHandle);
    // As a DOS date 0x21 is 1 January 1980: day 1 in the low five bits, month 1 above them, year
    // 0.
    return {0, 0, 0x21};
}

DosResult DosFiles::SetFileTime(uint16_t handle, uint16_t, uint16_t) {
    if (!impl_->handles.count(handle)) return impl_->Fail(dos_error::kInvalidHandle);
    return {};
}

uint16_t DosFiles::ExtendedError() const { return impl_->extendedError; }
uint16_t DosFiles::CountryDateOrder() const { return 0; }
FileFaults& DosFiles::Faults() { return impl_->faults; }

}  // namespace fkmenu::platform
