// What the TOML parser is spared: TOML allows characters beyond ASCII only in
// strings and comments, and the parser (toml++ 3.3) trips over some of them
// elsewhere (its whitespace test reaches a point it takes to be unreachable), so
// a text with one there is refused before it is parsed.
#pragma once

#include <optional>
#include <string_view>

#include "store/text/menu_text.h"

namespace fkmenu::store {

// The first character beyond ASCII outside strings and comments, as a fault.
std::optional<MenuTextError> FindCharacterOutsideQuotes(std::string_view text);

}  // namespace fkmenu::store
