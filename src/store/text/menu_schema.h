// A JSON Schema (draft 2020-12) of the menu text, made from the tables the importer
// reads by: the key names, the lengths and counts of the block, the format, the
// settings a menu has and the characters of code page 437. An editor checks a menu
// text against it as it is typed; docs/fkmenu-menu.schema.json is this text.
#pragma once

#include <string>

namespace fkmenu::store {

std::string MenuTextSchema();

}  // namespace fkmenu::store
