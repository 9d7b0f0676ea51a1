#include "store/default_image.h"

namespace fkmenu::store {
namespace {

// Constant data of the executable, so it lies in the file at a fixed offset and
// the program rewrites it there in place. Kept even when nothing reads it.
[[gnu::used]] alignas(16) constinit const layout::Image kMenuDataImage =
    layout::BuildDefaultImage();

}  // namespace

const layout::Image& DefaultImage() {
    return kMenuDataImage;
}

bool ReadsAsBlock(std::string_view bytes) {
    if (bytes.size() != layout::kBlockBytes) return false;
    constexpr auto fields = layout::AllFields();
    for (size_t i = 2; i < fields.size(); ++i) {  // the reserved bytes follow the flag at once
        const auto gap = layout::GapBefore(fields[i]);
        const uint32_t at = fields[i].offset - layout::kGapBytes;
        for (uint32_t b = 0; b < layout::kGapBytes; ++b) {
            if (static_cast<uint8_t>(bytes[at + b]) != gap[b]) return false;
        }
    }
    return true;
}

}  // namespace fkmenu::store
