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

}  // namespace fkmenu::store
