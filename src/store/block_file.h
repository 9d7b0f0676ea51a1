// One opening of the program's own executable for a group of accesses to the
// menu data block: fields are addressed by the layout, relative to MenuDataBase,
// and the first error of any step is kept so that a save can report it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/shared_state.h"
#include "files/file_services.h"
#include "store/block_layout.h"

namespace fkmenu::store {

class BlockFile {
public:
    // Opens ProgramFile for reading and writing, or for reading alone when writing
    // is refused. `files` records its outcomes in shared.LastFileError.
    BlockFile(files::FileServices& files, common::SharedState& shared);
    BlockFile(const BlockFile&) = delete;
    BlockFile& operator=(const BlockFile&) = delete;

    // The field's bytes, read into a buffer of blanks: what cannot be read stays blank.
    std::string Read(const layout::Field& field);
    // Whether every Read so far got all of its field's bytes (an opening refused
    // for writing but allowed for reading does not count against it).
    bool ReadsWentThrough() const { return !readFailed_; }
    // Writes `bytes` (the field's length) at the field's offset.
    void Write(const layout::Field& field, std::string_view bytes);
    // The same at a file offset of its own, for a record that lies outside the
    // block (the kiosk record), written in the same opening and so the same save.
    std::string ReadAt(uint32_t fileOffset, uint32_t length);
    void WriteAt(uint32_t fileOffset, std::string_view bytes);
    void Close();

    // The first non-zero LastFileError of the opening and every step since; 0 if none.
    uint16_t FirstError() const { return firstError_; }
    common::FileCause FirstCause() const { return firstCause_; }
    // FirstError and its cause become the outcome of the last save.
    void RecordSaveOutcome();

private:
    void Note();
    void SeekTo(uint32_t fileOffset);

    files::FileServices& files_;
    common::SharedState& shared_;
    int16_t handle_ = -1;
    bool readFailed_ = false;
    uint16_t firstError_ = 0;
    common::FileCause firstCause_ = common::FileCause::None;
};

// Places `text` over `buffer` from the 1-based `column`: as many characters as
// the text has, never more than the buffer holds from that column on.
void PlaceAt(std::string& buffer, int column, std::string_view text);

}  // namespace fkmenu::store
