// The menu data block as the executable carries it when first built.
#pragma once

#include "store/block_layout.h"

namespace fkmenu::store {

// The default image, as it lies in the executable's initialised data; its
// address locates the block in the running executable's file.
const layout::Image& DefaultImage();

}  // namespace fkmenu::store
