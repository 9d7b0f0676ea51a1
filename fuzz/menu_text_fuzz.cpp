// Reads random text as a menu, the way --import does: a refused text leaves the
// block as it was, and a taken one is written back as a text that reads again
// into the same block (the export of a block is a fixed point).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/block_layout.h"
#include "store/text/menu_text.h"

namespace {

using namespace fkmenu;

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const store::layout::Image before = store::layout::BuildDefaultImage();
    store::layout::Image block = before;
    const auto fault = store::ImportMenuText(text, block);
    if (fault) {
        Check(block == before);
        Check(fault->line >= 1 && fault->column >= 1 && !fault->what.empty());
        Check(fault->what.find('\n') == std::string::npos);
        return 0;
    }
    const std::string exported = store::ExportMenuText(block);
    store::layout::Image again = store::layout::BuildDefaultImage();
    Check(!store::ImportMenuText(exported, again));
    Check(again == block);
    Check(store::ExportMenuText(again) == exported);
    return 0;
}
