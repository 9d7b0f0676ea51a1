// The menu data block as the executable carries it when first built, and where
// that image lies in the running executable's file.
#pragma once

#include <cstdint>
#include <optional>

#include "store/block_layout.h"

namespace fkmenu::store {

// The default image, as it lies in the executable's initialised data.
const layout::Image& DefaultImage();

// MenuDataBase: the file offset of the default image in the running executable;
// empty when it cannot be found (the block must then not be written anywhere).
std::optional<uint32_t> MenuDataBaseOfThisProgram();

}  // namespace fkmenu::store
