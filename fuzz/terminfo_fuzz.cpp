// Parses random bytes as a compiled terminal description, whole and as the host reads
// it in place; the two must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/terminal/terminal_description.h"
#include "host/terminal/terminfo.h"
#include "host/terminal/terminfo_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace fkmenu::host::terminal;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto entry = ParseTerminfo(bytes);
    const auto read = TerminalDescription::Read(std::string(bytes));
    if (entry.has_value() != read.has_value()) std::abort();
    if (entry) {
        TerminfoKeySequences(*entry);
        if (!(*read == TerminalDescription::Of(*entry))) std::abort();
    }
    return 0;
}
