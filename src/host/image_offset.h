// Where a byte of the running program's loaded image lies in its executable file.
#pragma once

#include <cstdint>
#include <optional>

namespace fkmenu::host {

// The file offset, in the running executable, of the byte at `address`; empty
// when the address lies in no loaded segment of the executable that the file
// backs (the stack, the heap, zero-filled data, a shared library).
std::optional<uint32_t> FileOffsetOfAddress(const void* address);

}  // namespace fkmenu::host
