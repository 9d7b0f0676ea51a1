// The DOS file layer's back end on a POSIX host: drive C: through a directory
// descriptor held from the start, every name there opened relative to it, an
// exclusive lock held by every writer, and the running program rewritten
// through a copy that each close commits whole (fsync, rename, directory fsync).
// A file opened again and again keeps its descriptor between openings. Sessions
// that share drive C: take turns with the files they make there.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "pc/file_back_end.h"

struct stat;

namespace fkmenu::host {

struct PosixFilesOptions {
    // Drive C:'s directory; the descriptor (O_DIRECTORY, owned from then on)
    // when the caller has opened and checked it, else -1 to open the path.
    std::filesystem::path driveC;
    int driveCDescriptor = -1;
    // The running executable: the host will not write it in place, so every
    // save of it goes through a copy, also after a first save has renamed a
    // new file into its place.
    std::string runningProgram;
    // How long an open waits for another instance to let go of a file before it
    // fails with a sharing violation.
    std::chrono::milliseconds lockWait = std::chrono::seconds(2);
};

class PosixFiles : public pc::FileBackEnd {
public:
    explicit PosixFiles(PosixFilesOptions options);
    ~PosixFiles() override;
    PosixFiles(const PosixFiles&) = delete;
    PosixFiles& operator=(const PosixFiles&) = delete;

    // Removes the copies that an instance killed during a save left beside the
    // running program, unless another instance is saving right now.
    void RemoveLeftoverCopies();
    // Sessions that share drive C: take turns with it: a session holds its lock from
    // the making of a file there until it deletes it, calls this (once it has read
    // its batch file back) or ends, so that its batch file is neither replaced nor
    // removed by another session before it has been read.
    void EndDriveCTurn();

    pc::HostStatus Open(const pc::HostName& name, pc::AccessMode mode, FileId& id) override;
    pc::HostStatus Create(const pc::HostName& name, bool readOnly, FileId& id) override;
    pc::HostStatus Close(FileId id) override;
    void Discard(FileId id) override;
    bool CommitsWhole(FileId id) const override;
    pc::HostStatus ReadAt(FileId id, uint64_t offset, std::span<uint8_t> into,
                          size_t& bytesRead) override;
    pc::HostStatus WriteAt(FileId id, uint64_t offset, std::span<const uint8_t> bytes,
                           size_t& bytesWritten) override;
    pc::HostStatus Truncate(FileId id, uint64_t length) override;
    pc::HostStatus Size(FileId id, uint64_t& bytes) override;
    pc::HostStatus Delete(const pc::HostName& name) override;
    pc::HostStatus Attributes(const pc::HostName& name, uint16_t& attributes) override;
    pc::HostStatus GetTime(FileId id, uint16_t& time, uint16_t& date) override;
    pc::HostStatus SetTime(FileId id, uint16_t time, uint16_t date) override;
    // The locale's order, read once.
    uint16_t DateOrder() override;

private:
    struct File;
    struct Kept;
    File* Find(FileId id);
    static std::string KeyOf(const pc::HostName& name);
    // The kept descriptor of `key` for an opening, if one is there and free.
    Kept* Lend(const std::string& key, bool needWrite);
    // Keeps a new opening's descriptor, lent to it; false when it stays the opening's own.
    bool Keep(const std::string& key, int fd, bool writable, const struct stat& state);
    // Closes the kept descriptor of a name that now leads elsewhere.
    void Forget(const std::string& key);
    // Ends an opening's use of its descriptor: unlocked, and kept or closed.
    int GiveBack(File& file, bool keep);
    pc::HostStatus ReadThroughWindow(Kept& kept, const File& file, uint64_t offset,
                                     std::span<uint8_t> into, size_t& bytesRead);
    int Root(const pc::HostName& name) const;
    std::filesystem::path FullPath(const pc::HostName& name) const;
    pc::HostStatus FromErrno(int error, bool reading, bool writing, const pc::HostName& name) const;
    pc::HostStatus MakeCopy(File& file);
    pc::HostStatus CreateFile(const pc::HostName& name, bool readOnly, FileId& id);
    pc::HostStatus DeleteFile(const pc::HostName& name);
    // Takes drive C:'s lock (above); false when another session held it too long.
    bool HoldDriveC();

    PosixFilesOptions options_;
    mutable int driveC_ = -1;
    std::map<FileId, File> files_;
    std::map<std::string, Kept> kept_;
    FileId nextId_ = 1;
    bool driveCHeld_ = false;
    int dateOrder_ = -1;
};

// The date order of a strftime date format such as the locale's D_FMT:
// 0 month-day-year, 1 day-month-year, 2 year-month-day.
uint16_t DateOrderOfFormat(std::string_view format);

}  // namespace fkmenu::host
