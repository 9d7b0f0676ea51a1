// Binary file access by byte position over DOS handles. Failures are silent:
// every operation but ProgramPath records its outcome in LastFileError and
// returns, with DOS's critical-error prompt suppressed while it runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_cause.h"
#include "pc/machine.h"

namespace fkmenu::files {

class FileServices {
public:
    // `lastFileError` is the system's shared LastFileError.
    FileServices(pc::Machine& machine, uint16_t& lastFileError);

    // Full path of the running executable, or empty before DOS 3.
    std::string ProgramPath();
    // Opens an existing file for reading and writing; handle -1 on failure.
    void FileOpen(std::string_view name, int16_t& handle);
    // Opens an existing file for reading only, for a reader that can do without
    // writing when the file refuses it.
    void FileOpenForReading(std::string_view name, int16_t& handle);
    void FileClose(int16_t handle);
    void FileSeek(int16_t handle, uint32_t position);
    // Reads buffer.size() bytes into the buffer in place.
    void FileRead(int16_t handle, std::string& buffer);
    void FileWrite(int16_t handle, std::string_view text);
    void FileDelete(std::string_view name);
    // Creates the file empty (or cuts it to 0 bytes) and closes it.
    void FileCreate(std::string_view name);
    // Sets the file's date and time from texts such as "3:33" and "05-05-91".
    void FileSetStamp(std::string_view name, std::string_view time, std::string_view date);

    // What the host found behind the code now in LastFileError, where it tells
    // more than the code does.
    common::FileCause LastFileCause() const { return lastFileCause_; }

private:
    // The state of one operation: its critical-error handler and what it found.
    class Guard;

    void Open(std::string_view name, pc::AccessMode mode, int16_t& handle);

    pc::Machine& machine_;
    uint16_t& lastFileError_;
    common::FileCause lastFileCause_ = common::FileCause::None;
};

}  // namespace fkmenu::files
