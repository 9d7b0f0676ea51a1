// The menu data block as the executable carries it when first built.
#pragma once

#include <string_view>

#include "store/block_layout.h"

namespace fkmenu::store {

// The default image, as it lies in the executable's initialised data; its
// address locates the block in the running executable's file.
const layout::Image& DefaultImage();

// True when `bytes` read as a menu data block of this layout: the block's length,
// and every gap between its fields as the default image has it. The program
// never writes the gaps, so they mark a block however its menu was programmed.
bool ReadsAsBlock(std::string_view bytes);

}  // namespace fkmenu::store
