// What the host found behind a failed file operation, beyond its error code:
// a message can then name the cause that the code alone does not tell.
#pragma once

#include <cstdint>

namespace fkmenu::common {

enum class FileCause : uint8_t {
    None,
    NotRegularFile,        // a FIFO, a directory or a device where a file belongs
    DirectoryNotWritable,  // a save writes a new copy beside the file, and cannot
    FileSizeLimit,         // the process's file size limit (ulimit -f), not the disk, is full
};

}  // namespace fkmenu::common
