#include "store/block_file.h"

#include <algorithm>

namespace fkmenu::store {

namespace {

// File-service codes of an opening refused for writing rather than for a missing file.
bool MayStillRead(uint16_t error) {
    constexpr uint16_t kAccessDenied = 75;
    constexpr uint16_t kWriteProtected = 70;
    constexpr uint16_t kSharingViolation = 86;
    return error == kAccessDenied || error == kWriteProtected || error == kSharingViolation;
}

}  // namespace

BlockFile::BlockFile(files::FileServices& files, common::SharedState& shared)
    : files_(files), shared_(shared) {
    files_.FileOpen(shared_.ProgramFile, handle_);
    Note();
    if (handle_ < 0 && MayStillRead(firstError_)) {
        // An executable the user may not write (an install owned by someone else,
        // a read-only medium, another instance saving) still shows its menu; the
        // refusal stays the outcome, so a save through this opening reports it.
        files_.FileOpenForReading(shared_.ProgramFile, handle_);
    }
}

void BlockFile::Note() {
    if (firstError_ != 0) return;
    firstError_ = shared_.LastFileError;
    firstCause_ = files_.LastFileCause();
}

void BlockFile::RecordSaveOutcome() {
    shared_.LastSaveError = firstError_;
    shared_.LastSaveCause = firstCause_;
}

void BlockFile::SeekTo(uint32_t fileOffset) {
    files_.FileSeek(handle_, fileOffset);
    Note();
}

std::string BlockFile::Read(const layout::Field& field) {
    return ReadAt(shared_.MenuDataBase + field.offset, field.length);
}

std::string BlockFile::ReadAt(uint32_t fileOffset, uint32_t length) {
    std::string buffer(length, ' ');
    SeekTo(fileOffset);
    if (shared_.LastFileError != 0) readFailed_ = true;
    files_.FileRead(handle_, buffer);
    if (shared_.LastFileError != 0) readFailed_ = true;
    Note();
    return buffer;
}

void BlockFile::Write(const layout::Field& field, std::string_view bytes) {
    WriteAt(shared_.MenuDataBase + field.offset, bytes.substr(0, field.length));
}

void BlockFile::WriteAt(uint32_t fileOffset, std::string_view bytes) {
    SeekTo(fileOffset);
    files_.FileWrite(handle_, bytes);
    Note();
}

void BlockFile::Close() {
    files_.FileClose(handle_);
    Note();
}

void PlaceAt(std::string& buffer, int column, std::string_view text) {
    const size_t from = static_cast<size_t>(std::max(column, 1) - 1);
    if (from >= buffer.size()) return;
    const size_t count = std::min(text.size(), buffer.size() - from);
    buffer.replace(from, count, text.substr(0, count));
}

}  // namespace fkmenu::store
