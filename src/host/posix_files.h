// The DOS file layer's back end on a POSIX host: drive C: through a directory
// descriptor held from the start, every name there opened relative to it, an
// exclusive lock held by every writer, and the running program rewritten
// through a copy that each close commits whole (fsync, rename, directory fsync).
// A file opened again and again keeps its descriptor between openings. Sessions
// that share drive C: take turns with the files they make there.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/kept_files.h"
#include "pc/file_back_end.h"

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
    // How long a session waits for its turn with drive C: (EndDriveCTurn). A session
    // holds it only between making its batch file and reading it back, never while
    // it waits for a key: a turn may be waited for a while.
    std::chrono::milliseconds driveCTurnWait = std::chrono::seconds(10);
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
    // One opening of a file.
    struct File {
        int fd = -1;
        // The key of the kept descriptor that `fd` is, empty when the opening has a
        // descriptor of its own.
        std::string keptKey;
        struct stat state {};  // the file as this opening found it
        bool writtenInPlace = false;
        bool locked = false;
        pc::AccessMode mode = pc::AccessMode::Read;
        pc::HostName name;
        std::filesystem::path path;
        // A file that the host will not write in place is rewritten through a copy
        // beside it, committed by rename at close.
        bool rewrite = false;
        int copyFd = -1;
        std::filesystem::path copyPath;
        std::optional<time_t> stamp;  // set by SetTime, kept over later writes
        bool writtenSinceStamp = false;
        // Opened for writing only to set its time: the host would not let it be
        // written, but its owner may still stamp it.
        bool stampOnly = false;

        int ActiveFd() const { return copyFd >= 0 ? copyFd : fd; }
    };
    struct OpenRequest;
    struct Opening;
    enum class LockStep { Locked, Again, Refused };
    File* Find(FileId id);
    static std::string KeyOf(const pc::HostName& name);
    // Ends an opening's use of its descriptor: unlocked, and kept or closed.
    int GiveBack(File& file, bool keep);
    int Root(const pc::HostName& name) const;
    std::filesystem::path FullPath(const pc::HostName& name) const;
    pc::HostStatus FromErrno(int error, bool reading, bool writing, const pc::HostName& name) const;
    pc::HostStatus MakeCopy(File& file);
    // The steps of an opening: the file opened (or a kept descriptor lent), opened
    // to set its time only where it may not be written, its descriptor taken or
    // kept, and a writer's lock.
    std::optional<pc::HostStatus> OpenRunningProgram(const OpenRequest& request, Opening& opening);
    void OpenOrLend(const OpenRequest& request, Opening& opening);
    static void OpenToStamp(const OpenRequest& request, Opening& opening);
    pc::HostStatus TakeDescriptor(const OpenRequest& request, Opening& opening);
    LockStep LockForWriting(const OpenRequest& request, Opening& opening, pc::HostStatus& refusal);
    // Notes, once an opening of the running program holds the lock, that its write
    // permission was checked as the file now stands (`named`); with a permission
    // trusted from before, whether the file is unchanged since that check.
    bool NotePermitted(const Opening& opening, const struct stat& named);
    pc::HostStatus CreateFile(const pc::HostName& name, bool readOnly, FileId& id);
    pc::HostStatus DeleteFile(const pc::HostName& name);
    // Takes drive C:'s lock (above); false when another session held it too long.
    bool HoldDriveC();

    PosixFilesOptions options_;
    mutable int driveC_ = -1;
    std::map<FileId, File> files_;
    KeptFiles kept_;
    FileId nextId_ = 1;
    bool driveCHeld_ = false;
    // Whether writes may meet a file size limit (ulimit -f), read once.
    bool fileSizeLimited_ = false;
    int dateOrder_ = -1;
};

// The date order of a strftime date format such as the locale's D_FMT:
// 0 month-day-year, 1 day-month-year, 2 year-month-day.
uint16_t DateOrderOfFormat(std::string_view format);

}  // namespace fkmenu::host
