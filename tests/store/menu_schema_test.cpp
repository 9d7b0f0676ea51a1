// The schema of the menu text in the tree is the one the importer's tables give,
// so that it cannot drift from them; tests/e2e holds its verdicts against the
// importer's on a generated set of texts.
#include "store/text/menu_schema.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fkmenu::store {
namespace {

TEST(MenuSchema, TheTreeHoldsTheSchemaTheTablesGive) {
    const std::filesystem::path kept =
        std::filesystem::path(FKMENU_SOURCE_DIR) / "docs" / "fkmenu-menu.schema.json";
    std::ifstream in(kept);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string made = MenuTextSchema();
    if (text.str() != made) {
        const std::filesystem::path fresh =
            std::filesystem::path(FKMENU_BUILD_DIR) / "fkmenu-menu.schema.json";
        std::ofstream(fresh) << made;
        FAIL() << kept << " is not what the tables give; the one they give is " << fresh
               << ": copy it over once the change is meant";
    }
}

}  // namespace
}  // namespace fkmenu::store
