// Parses random bytes as a compiled terminal description.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/terminal/key_decoder.h"
#include "platform/terminal/terminfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto entry = fkmenu::platform::terminal::ParseTerminfo(
        std::string_view(reinterpret_cast<const char*>(data), size));
    if (entry) fkmenu::platform::terminal::TerminfoKeySequences(*entry);
    return 0;
}
