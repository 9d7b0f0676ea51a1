#include "host/headless/faulty_files.h"

#include "pc/dos_files.h"

namespace fkmenu::host::headless {

namespace {

// With a count of 2 the next two calls return true and the third false; zero or less is left as it
// is.
bool UseFault(int& count) {
    if (count <= 0) return false;
    --count;
    return true;
}

pc::HostStatus WriteProtected() {
    return pc::HostStatus::Critical(pc::critical_error::kWriteProtected);
}

}  // namespace

FaultyFiles::FaultyFiles(std::filesystem::path driveC, std::string runningProgram)
    : options_{std::move(driveC), -1, std::move(runningProgram)},
      files_(std::make_unique<PosixFiles>(options_)) {}

void FaultyFiles::SetLockWait(std::chrono::milliseconds wait) {
    options_.lockWait = wait;
    options_.driveCTurnWait = wait;
    files_ = std::make_unique<PosixFiles>(options_);
}

void FaultyFiles::SetDateFormat(std::string_view format) {
    dateOrder_ = DateOrderOfFormat(format);
}

pc::HostStatus FaultyFiles::Open(const pc::HostName& name, pc::AccessMode mode, FileId& id) {
    // The mode is tested first so that an open for reading uses up no fault.
    if (mode != pc::AccessMode::Read && UseFault(faults_.readOnlyMedia)) return WriteProtected();
    return files_->Open(name, mode, id);
}

pc::HostStatus FaultyFiles::Create(const pc::HostName& name, bool readOnly, FileId& id) {
    if (UseFault(faults_.readOnlyMedia)) return WriteProtected();
    return files_->Create(name, readOnly, id);
}

pc::HostStatus FaultyFiles::Close(FileId id) {
    return files_->Close(id);
}

void FaultyFiles::Discard(FileId id) {
    files_->Discard(id);
}

bool FaultyFiles::CommitsWhole(FileId id) const {
    return files_->CommitsWhole(id);
}

pc::HostStatus FaultyFiles::ReadAt(FileId id, uint64_t offset, std::span<uint8_t> into,
                                   size_t& bytesRead) {
    if (UseFault(faults_.ioErrors)) return pc::HostStatus::Critical(pc::critical_error::kReadFault);
    // Counted after the fault check, so an injected failure is no host read, while a read that the
    // host itself fails is one.
    ++hostReads_;
    return files_->ReadAt(id, offset, into, bytesRead);
}

pc::HostStatus FaultyFiles::WriteAt(FileId id, uint64_t offset, std::span<const uint8_t> bytes,
                                    size_t& bytesWritten) {
    if (UseFault(faults_.ioErrors)) {
        return pc::HostStatus::Critical(pc::critical_error::kWriteFault);
    }
    // Half is rounded down: 5 bytes become 2, and 1 becomes none. A write that met an I/O fault
    // has returned above and leaves this count alone.
    if (UseFault(faults_.shortWrites)) bytes = bytes.first(bytes.size() / 2);
    return files_->WriteAt(id, offset, bytes, bytesWritten);
}

pc::HostStatus FaultyFiles::Truncate(FileId id, uint64_t length) {
    return files_->Truncate(id, length);
}

pc::HostStatus FaultyFiles::Size(FileId id, uint64_t& bytes) {
    return files_->Size(id, bytes);
}

pc::HostStatus FaultyFiles::Delete(const pc::HostName& name) {
    if (UseFault(faults_.readOnlyMedia)) return WriteProtected();
    return files_->Delete(name);
}

pc::HostStatus FaultyFiles::Attributes(const pc::HostName& name, uint16_t& attributes) {
    return files_->Attributes(name, attributes);
}

pc::HostStatus FaultyFiles::GetTime(FileId id, uint16_t& time, uint16_t& date) {
    return files_->GetTime(id, time, date);
}

pc::HostStatus FaultyFiles::SetTime(FileId id, uint16_t time, uint16_t date) {
    return files_->SetTime(id, time, date);
}

uint16_t FaultyFiles::DateOrder() {
    return dateOrder_ ? *dateOrder_ : files_->DateOrder();
}

}  // namespace fkmenu::host::headless
