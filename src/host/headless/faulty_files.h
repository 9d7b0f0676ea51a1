// A file back end for tests: the host's own files, with faults that a device
// would give made to happen on request, and a date order of the test's choice.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "host/posix_files.h"
#include "pc/file_back_end.h"

namespace fkmenu::host::headless {

// Each count is used up one call at a time.
struct FileFaults {
    int shortWrites = 0;    // the next n writes store half the bytes asked (disk full)
    int ioErrors = 0;       // the next n reads or writes fail as a damaged disk does
    int readOnlyMedia = 0;  // the next n opens for writing, creates or deletes meet a
                            // write-protected disk
};

class FaultyFiles : public pc::FileBackEnd {
public:
    // Drive C: in `driveC`; `runningProgram` is saved into as the running
    // executable is, through a copy.
    explicit FaultyFiles(std::filesystem::path driveC, std::string runningProgram = {});

    FileFaults& Faults() { return faults_; }
    // How many reads reached the host's files so far.
    uint64_t HostReads() const { return hostReads_; }
    // How long an open waits for another writer, and a session for its turn with
    // drive C:; only while no file is open.
    void SetLockWait(std::chrono::milliseconds wait);
    // The date order that a locale with this date format gives.
    void SetDateFormat(std::string_view format);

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
    uint16_t DateOrder() override;

private:
    PosixFilesOptions options_;
    std::unique_ptr<PosixFiles> files_;
    FileFaults faults_;
    uint64_t hostReads_ = 0;
    std::optional<uint16_t> dateOrder_;
};

}  // namespace fkmenu::host::headless
