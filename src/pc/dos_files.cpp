#include "pc/dos_files.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace fkmenu::pc {

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kFirstFileHandle = 5;  // 0 to 4 are the standard devices
constexpr uint16_t kDeviceHandles = 5;
constexpr uint16_t kHandleLimit = 20;  // the size of the program's handle table
constexpr size_t kDosNameLimit = 64;
constexpr size_t kLongestTransfer = 0xFFFF;  // CX counts the bytes of one read or write
// A read that misses the buffer fills it with this much from its position on, as
// DOS's buffers held the sectors around what a program asked for: the fields
// of a block read one after another then cost one host read. Eight sectors hold
// the titles and descriptions, a key's record or the security records.
constexpr size_t kReadAheadBytes = 0x1000;

// A back end for a machine without one: no name leads anywhere.
class NoFiles final : public FileBackEnd {
public:
    HostStatus Open(const HostName&, AccessMode, FileId&) override { return NoPath(); }
    HostStatus Create(const HostName&, bool, FileId&) override { return NoPath(); }
    HostStatus Close(FileId) override { return NoHandle(); }
    void Discard(FileId) override {}
    bool CommitsWhole(FileId) const override { return false; }
    HostStatus ReadAt(FileId, uint64_t, std::span<uint8_t>, size_t&) override { return NoHandle(); }
    HostStatus WriteAt(FileId, uint64_t, std::span<const uint8_t>, size_t&) override {
        return NoHandle();
    }
    HostStatus Truncate(FileId, uint64_t) override { return NoHandle(); }
    HostStatus Size(FileId, uint64_t&) override { return NoHandle(); }
    HostStatus Delete(const HostName&) override { return NoPath(); }
    HostStatus Attributes(const HostName&, uint16_t&) override { return NoPath(); }
    HostStatus GetTime(FileId, uint16_t&, uint16_t&) override { return NoHandle(); }
    HostStatus SetTime(FileId, uint16_t, uint16_t) override { return NoHandle(); }
    uint16_t DateOrder() override { return 0; }

private:
    static HostStatus NoPath() { return HostStatus::Error(dos_error::kPathNotFound); }
    static HostStatus NoHandle() { return HostStatus::Error(dos_error::kInvalidHandle); }
};

}  // namespace

uint16_t ResolveDosName(std::string_view name, const DriveMap& drives, HostName& out) {
    const std::string_view text = name.substr(0, name.find('\0'));
    if (text.empty()) return dos_error::kPathNotFound;
    if (text.front() == '/') {
        out = {false, std::string(text)};  // a host absolute path: the program's own executable
        return 0;
    }
    std::string_view rest = text;
    if (rest.size() >= 2 && rest[1] == ':') {
        if (rest[0] != 'C' && rest[0] != 'c') return dos_error::kInvalidDrive;
        rest.remove_prefix(2);
    }
    if (drives.driveC.empty()) return dos_error::kInvalidDrive;
    // DOS has one directory per drive here, its root, so every name is counted
    // from there; names keep their case.
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = rest.size();
        const std::string_view part = rest.substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) return dos_error::kPathNotFound;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    if (parts.empty()) return dos_error::kPathNotFound;
    out = {true, {}};
    for (const std::string_view part : parts) {
        if (!out.path.empty()) out.path += '/';
        out.path += part;
    }
    return 0;
}

fs::path HostPath(std::string_view name, const DriveMap& drives) {
    HostName host;
    if (ResolveDosName(name, drives, host) != 0) return {};
    return host.onDriveC ? drives.driveC / host.path : fs::path(host.path);
}

struct DosFiles::Impl {
    // One entry of the handle table: the host file and DOS's file pointer.
    struct OpenFile {
        FileBackEnd::FileId id = 0;
        AccessMode mode = AccessMode::Read;
        uint64_t position = 0;
        // The `bufferSize` bytes read ahead from `bufferAt` into `buffer`
        // (kReadAheadBytes long once allocated, left unfilled: the reads fill
        // what is used); `bufferEndsFile` when they reach the end of the file.
        std::unique_ptr<uint8_t[]> buffer;
        size_t bufferSize = 0;
        uint64_t bufferAt = 0;
        bool bufferEndsFile = false;
        // A write lost (a device error, a full disk) to a file committed whole:
        // the opening writes nothing more, and its close drops what it wrote.
        std::optional<HostStatus> lostWrite;

        void DropBuffer() {
            bufferSize = 0;
            bufferEndsFile = false;
        }
    };

    NoFiles none;
    FileBackEnd& backEnd;
    DriveMap drives;
    RaiseCriticalError raise;
    std::map<uint16_t, OpenFile> handles;
    // A closed file's read-ahead buffer, kept for the next file that reads.
    std::unique_ptr<uint8_t[]> spareBuffer;
    std::array<bool, kDeviceHandles> devicesOpen{true, true, true, true, true};
    uint16_t extendedError = 0;
    FileCause lastCause = FileCause::None;

    Impl(FileBackEnd* b, DriveMap d, RaiseCriticalError r)
        : backEnd(b != nullptr ? *b : none), drives(std::move(d)), raise(std::move(r)) {}

    ~Impl() {
        for (auto& [handle, file] : handles) backEnd.Discard(file.id);
    }

    DosResult Fail(uint16_t error) {
        extendedError = error;
        return {error, 0, 0};
    }

    // A failed host operation as DOS reports it. A device error goes to the
    // critical-error handler first; `retry` says whether it asked for the call
    // again. Any other answer fails the call (DOS's "fail on int 24h").
    DosResult Failure(const HostStatus& status, bool* retry = nullptr) {
        if (retry != nullptr) *retry = false;
        lastCause = status.cause;
        if (!status.critical) {
            const DosResult result = Fail(status.dosError);
            if (status.extendedError != 0) extendedError = status.extendedError;
            return result;
        }
        extendedError = static_cast<uint16_t>(dos_error::kWriteProtect + *status.critical);
        const uint8_t answer = raise ? raise(*status.critical) : critical_answer::kFail;
        if (retry != nullptr) *retry = answer == critical_answer::kRetry;
        return Fail(dos_error::kFailOnInt24);
    }

    std::optional<uint16_t> FreeHandle() const {
        for (uint16_t h = kFirstFileHandle; h < kHandleLimit; ++h) {
            if (handles.count(h) == 0) return h;
        }
        return std::nullopt;
    }

    OpenFile* Find(uint16_t handle) {
        auto it = handles.find(handle);
        return it == handles.end() ? nullptr : &it->second;
    }

    bool IsOpenDevice(uint16_t handle) const {
        return handle < kDeviceHandles && devicesOpen[handle];
    }

    // Opens through the back end, asking the critical-error handler as DOS does.
    template <typename OpenCall>
    DosResult OpenHandle(AccessMode mode, OpenCall&& open) {
        for (;;) {
            const std::optional<uint16_t> handle = FreeHandle();
            if (!handle) return Fail(dos_error::kTooManyOpenFiles);
            FileBackEnd::FileId id = 0;
            const HostStatus status = open(id);
            if (status.Ok()) {
                OpenFile file;
                file.id = id;
                file.mode = mode;
                handles.emplace(*handle, std::move(file));
                return {0, *handle, 0};
            }
            bool retry = false;
            const DosResult result = Failure(status, &retry);
            if (!retry) return result;
        }
    }

    // Serves a read from the read-ahead buffer, filling it first when it does
    // not hold the bytes asked for. 0 bytes read means the end of the file.
    HostStatus ReadBuffered(OpenFile& file, std::span<uint8_t> into, size_t& bytesRead) {
        const uint64_t bufferEnd = file.bufferAt + file.bufferSize;
        const bool holdsStart = file.position >= file.bufferAt && file.position <= bufferEnd &&
                                !(file.position == bufferEnd && !file.bufferEndsFile);
        const bool holdsAll =
            holdsStart && (file.position + into.size() <= bufferEnd || file.bufferEndsFile);
        if (!holdsAll) {
            if (into.size() >= kReadAheadBytes) {
                file.DropBuffer();
                return backEnd.ReadAt(file.id, file.position, into, bytesRead);
            }
            if (!file.buffer) {
                file.buffer = spareBuffer
                                  ? std::move(spareBuffer)
                                  : std::make_unique_for_overwrite<uint8_t[]>(kReadAheadBytes);
            }
            file.DropBuffer();
            size_t filled = 0;
            const HostStatus status = backEnd.ReadAt(
                file.id, file.position, std::span(file.buffer.get(), kReadAheadBytes), filled);
            if (!status.Ok()) return status;
            file.bufferSize = filled;
            file.bufferAt = file.position;
            file.bufferEndsFile = filled < kReadAheadBytes;
        }
        const uint64_t from = file.position - file.bufferAt;
        const size_t available = file.bufferSize - static_cast<size_t>(from);
        bytesRead = std::min(into.size(), available);
        std::copy_n(file.buffer.get() + from, bytesRead, into.begin());
        return {};
    }
};

DosFiles::DosFiles(FileBackEnd* backEnd, DriveMap drives, RaiseCriticalError raise)
    : impl_(std::make_unique<Impl>(backEnd, std::move(drives), std::move(raise))) {}

DosFiles::~DosFiles() = default;

fs::path DosFiles::HostPath(std::string_view name) const {
    return pc::HostPath(name, impl_->drives);
}

size_t DosFiles::NameLimit(std::string_view name) {
    return !name.empty() && name.front() == '/' ? kHostPathLimit : kDosNameLimit;
}

DosResult DosFiles::Open(std::string_view name, AccessMode mode) {
    Impl& s = *impl_;
    HostName host;
    if (const uint16_t error = ResolveDosName(name, s.drives, host)) return s.Fail(error);
    if (static_cast<uint8_t>(mode) > 2) return s.Fail(dos_error::kInvalidAccessCode);
    return s.OpenHandle(mode,
                        [&](FileBackEnd::FileId& id) { return s.backEnd.Open(host, mode, id); });
}

DosResult DosFiles::Create(std::string_view name, uint16_t attributes) {
    Impl& s = *impl_;
    HostName host;
    if (const uint16_t error = ResolveDosName(name, s.drives, host)) return s.Fail(error);
    const bool readOnly = (attributes & attribute::kReadOnly) != 0;
    return s.OpenHandle(AccessMode::ReadWrite, [&](FileBackEnd::FileId& id) {
        return s.backEnd.Create(host, readOnly, id);
    });
}

DosResult DosFiles::Close(uint16_t handle) {
    Impl& s = *impl_;
    if (s.IsOpenDevice(handle)) {
        s.devicesOpen[handle] = false;
        return {};
    }
    auto it = s.handles.find(handle);
    if (it == s.handles.end()) return s.Fail(dos_error::kInvalidHandle);
    if (it->second.buffer) s.spareBuffer = std::move(it->second.buffer);
    const Impl::OpenFile file = std::move(it->second);
    s.handles.erase(it);
    if (file.lostWrite) {
        s.backEnd.Discard(file.id);
        return s.Failure(*file.lostWrite);
    }
    const HostStatus status = s.backEnd.Close(file.id);
    return status.Ok() ? DosResult{} : s.Failure(status);
}

DosResult DosFiles::Read(uint16_t handle, std::span<uint8_t> buffer) {
    Impl& s = *impl_;
    if (s.IsOpenDevice(handle)) return {};  // the devices have nothing to give
    Impl::OpenFile* file = s.Find(handle);
    if (file == nullptr) return s.Fail(dos_error::kInvalidHandle);
    if (file->mode == AccessMode::Write) return s.Fail(dos_error::kAccessDenied);
    if (buffer.size() > kLongestTransfer) buffer = buffer.first(kLongestTransfer);
    for (;;) {
        size_t bytesRead = 0;
        const HostStatus status = s.ReadBuffered(*file, buffer, bytesRead);
        if (status.Ok()) {
            file->position += bytesRead;
            return {0, static_cast<uint16_t>(bytesRead), 0};
        }
        bool retry = false;
        const DosResult result = s.Failure(status, &retry);
        if (!retry) return result;
    }
}

DosResult DosFiles::Write(uint16_t handle, std::span<const uint8_t> bytes) {
    Impl& s = *impl_;
    if (s.IsOpenDevice(handle)) return {0, static_cast<uint16_t>(bytes.size()), 0};
    Impl::OpenFile* file = s.Find(handle);
    if (file == nullptr) return s.Fail(dos_error::kInvalidHandle);
    if (file->mode == AccessMode::Read) return s.Fail(dos_error::kAccessDenied);
    if (file->lostWrite) {
        // A full disk stays full for this opening: nothing more goes in.
        if (file->lostWrite->dosError == dos_error::kInsufficientDiskSpace) {
            s.lastCause = file->lostWrite->cause;
            return {};
        }
        return s.Failure(*file->lostWrite);
    }
    if (bytes.size() > kLongestTransfer) bytes = bytes.first(kLongestTransfer);
    file->DropBuffer();
    for (;;) {
        size_t bytesWritten = 0;
        // A write of no bytes sets the file's end at the current position.
        const HostStatus status =
            bytes.empty() ? s.backEnd.Truncate(file->id, file->position)
                          : s.backEnd.WriteAt(file->id, file->position, bytes, bytesWritten);
        if (status.Ok()) {
            file->position += bytesWritten;
            // A full disk is no error to DOS: the write comes back short, and the
            // host's cause says what was full.
            s.lastCause = status.cause;
            if (bytesWritten < bytes.size() && s.backEnd.CommitsWhole(file->id)) {
                file->lostWrite =
                    HostStatus::Error(dos_error::kInsufficientDiskSpace, status.cause);
            }
            return {0, static_cast<uint16_t>(bytesWritten), 0};
        }
        bool retry = false;
        const DosResult result = s.Failure(status, &retry);
        if (retry) continue;
        if (s.backEnd.CommitsWhole(file->id)) file->lostWrite = status;
        return result;
    }
}

DosResult DosFiles::Seek(uint16_t handle, uint32_t offset, uint8_t method) {
    Impl& s = *impl_;
    if (s.IsOpenDevice(handle)) return {};
    Impl::OpenFile* file = s.Find(handle);
    if (file == nullptr) return s.Fail(dos_error::kInvalidHandle);
    if (method > 2) return s.Fail(dos_error::kInvalidFunction);
    // From the start the offset is unsigned; from the current position or the end
    // it is signed.
    int64_t base = 0;
    if (method == 1) base = static_cast<int64_t>(file->position);
    if (method == 2) {
        uint64_t size = 0;
        if (const HostStatus status = s.backEnd.Size(file->id, size); !status.Ok()) {
            return s.Failure(status);
        }
        base = static_cast<int64_t>(size);
    }
    const int64_t distance = method == 0 ? static_cast<int64_t>(offset)
                                         : static_cast<int64_t>(static_cast<int32_t>(offset));
    const int64_t at = base + distance;
    if (at < 0) return s.Fail(dos_error::kInvalidFunction);
    file->position = static_cast<uint64_t>(at);
    return {0, static_cast<uint16_t>(at & 0xFFFF), static_cast<uint16_t>((at >> 16) & 0xFFFF)};
}

DosResult DosFiles::Delete(std::string_view name) {
    Impl& s = *impl_;
    HostName host;
    if (const uint16_t error = ResolveDosName(name, s.drives, host)) return s.Fail(error);
    for (;;) {
        const HostStatus status = s.backEnd.Delete(host);
        if (status.Ok()) return {};
        bool retry = false;
        const DosResult result = s.Failure(status, &retry);
        if (!retry) return result;
    }
}

DosResult DosFiles::GetAttributes(std::string_view name) {
    Impl& s = *impl_;
    HostName host;
    if (const uint16_t error = ResolveDosName(name, s.drives, host)) return s.Fail(error);
    uint16_t attributes = 0;
    const HostStatus status = s.backEnd.Attributes(host, attributes);
    if (!status.Ok()) return s.Failure(status);
    return {0, attributes, 0};
}

DosResult DosFiles::GetFileTime(uint16_t handle) {
    Impl& s = *impl_;
    Impl::OpenFile* file = s.Find(handle);
    if (file == nullptr) return s.Fail(dos_error::kInvalidHandle);
    uint16_t time = 0;
    uint16_t date = 0;
    const HostStatus status = s.backEnd.GetTime(file->id, time, date);
    if (!status.Ok()) return s.Failure(status);
    return {0, time, date};
}

DosResult DosFiles::SetFileTime(uint16_t handle, uint16_t time, uint16_t date) {
    Impl& s = *impl_;
    Impl::OpenFile* file = s.Find(handle);
    if (file == nullptr) return s.Fail(dos_error::kInvalidHandle);
    const HostStatus status = s.backEnd.SetTime(file->id, time, date);
    if (!status.Ok()) return s.Failure(status);
    return {};
}

uint16_t DosFiles::ExtendedError() const {
    return impl_->extendedError;
}

uint16_t DosFiles::CountryDateOrder() const {
    return impl_->backEnd.DateOrder();
}

FileCause DosFiles::LastCause() const {
    return impl_->lastCause;
}

}  // namespace fkmenu::pc
