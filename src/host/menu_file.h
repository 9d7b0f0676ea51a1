// The file side of the menu as text and of carrying a menu between executables:
// whole files read and written, and why an executable cannot be rewritten by the
// running user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fkmenu::host {

// A whole file, or all of standard input for "-", of at most `mostBytes`; false and
// why when it cannot be read or holds more. A pipe or a device is read as it comes,
// up to one byte past the bound; a regular file larger than the bound is not read.
bool ReadWholeFile(const std::string& path, uint64_t mostBytes, std::string& bytes,
                   std::string& why);
// A whole regular file of at most `mostBytes`. Anything else is refused before it is
// opened for reading: a pipe without a writer would block, a device never end.
bool ReadRegularFile(const std::string& path, uint64_t mostBytes, std::string& bytes,
                     std::string& why);
// `length` bytes of a file from `offset`.
bool ReadFileRange(const std::string& path, uint64_t offset, size_t length, std::string& bytes,
                   std::string& why);

// Writes `text` as the whole of `path`, never a part of it: into a new file beside
// it with mode 0600, made durable, then renamed over it.
bool WriteFileWhole(const std::string& path, std::string_view text, std::string& why);
// Writes all of `text` to standard output.
bool WriteStandardOutput(std::string_view text, std::string& why);

// Why the running user may not rewrite the executable `path` in place or through
// a copy beside it (read-only, not theirs, a directory they cannot write, a
// read-only file system); empty when nothing is in the way.
std::string WhyNotWritable(const std::string& path);

}  // namespace fkmenu::host
