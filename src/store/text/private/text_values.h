// The pieces that the menu text's parts share: quoting a text for TOML, a list
// written on one line or one item a line, the faults a reading collects, and a
// TOML string taken as code page 437.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/text/menu_text.h"
#include "store/text/private/toml_reading.h"

namespace fkmenu::store::detail {

// The text in double quotes, with " and \ escaped.
std::string Quoted(std::string_view text);
// `name = [...]` on one line while it stays short, else one item a line.
std::string ArrayLine(std::string_view name, const std::vector<std::string>& texts);

struct Faults {
    std::vector<MenuTextError> found;

    void Add(const toml::source_region& where, std::string what);
    // The first in the text: a table iterates its keys in sorted order.
    std::optional<MenuTextError> First() const;
};

// The parser's words on one line: it quotes what it saw, a line feed included.
std::string OneLine(std::string_view words);

// The node as code page 437 bytes of at most `limit` characters; `what` names
// it in a fault ("title", "description", "step").
std::optional<std::string> Cp437Text(const toml::node& node, std::string_view what, uint32_t limit,
                                     Faults& faults);

}  // namespace fkmenu::store::detail
