#include "host/path_facts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fkmenu::host {
namespace {

namespace fs = std::filesystem;

// The login daemon's Include takes wildcards in any part of a path, as glob(3) does:
// each level in name order, hidden names only where the pattern asks for them.
TEST(PathFacts, WildcardsNameTheExistingPathsInOrder) {
    std::string dir = (fs::temp_directory_path() / "fkmenu-paths-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const fs::path root = dir;
    fs::create_directories(root / "sub");
    fs::create_directories(root / "other");
    for (const char* name : {"b.conf", "a.conf", ".hidden.conf", "x.txt", "sub/c.conf",
                             "other/d.conf", "other/e.txt"}) {
        std::ofstream(root / name) << "";
    }
    struct Case {
        std::string pattern;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {"*.conf", {"a.conf", "b.conf"}},
        {".*.conf", {".hidden.conf"}},
        {"?.txt", {"x.txt"}},
        {"[ab].conf", {"a.conf", "b.conf"}},
        {"*/*.conf", {"other/d.conf", "sub/c.conf"}},
        {"sub/c.conf", {"sub/c.conf"}},
        {"sub/missing.conf", {}},
        {"missing/*.conf", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        std::vector<std::string> expected;
        for (const std::string& name : c.found) expected.push_back((root / name).string());
        EXPECT_EQ(PathsMatching((root / c.pattern).string()), expected);
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace fkmenu::host
