// Parses random bytes as a compiled terminal description.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/terminal/key_decoder.h"
#include "host/terminal/terminfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto entry = fkmenu::host::terminal::ParseTerminfo(
        std::string_view(reinterpret_cast<const char*>(data), size));
    if (entry) fkmenu::host::terminal::TerminfoKeySequences(*entry);
    return 0;
}
