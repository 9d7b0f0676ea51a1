#include "host/drive_c.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "host/process.h"
#include "support/headless_pc.h"

namespace fkmenu {
namespace {

namespace fs = std::filesystem;
using host::DriveCEnvironment;

TEST(DriveC, IsAPrivateDirectoryOfTheUser) {
    testing::TempDir temp;
    const fs::path t = temp.Path();
    fs::create_directory(t / "shared");
    fs::permissions(t / "shared", fs::perms(0775));
    fs::create_directory(t / "theirs");
    ASSERT_EQ(::chown((t / "theirs").c_str(), 65534, 65534), 0);
    std::ofstream(t / "file") << "x";
    struct Case {
        const char* what;
        DriveCEnvironment environment;
        fs::path directory;  // empty: refused
        const char* message = "";
    };
    const Case cases[] = {
        {"named", {(t / "named").string(), (t / "run").string(), "", ""}, t / "named"},
        {"runtime",
         {"", (t / "run").string(), (t / "state").string(), t.string()},
         t / "run" / "fkmenu" / "C"},
        {"state",
         {"", "relative", (t / "state").string(), t.string()},
         t / "state" / "fkmenu" / "C"},
        {"home",
         {"", "", "", (t / "home").string()},
         t / "home" / ".local" / "state" / "fkmenu" / "C"},
        {"nowhere", {"", "", "", ""}, "", "FKMENU_DRIVE_C"},
        {"writable by others",
         {(t / "shared").string(), "", "", ""},
         "",
         "writable by other users"},
        {"another user's", {(t / "theirs").string(), "", "", ""}, "", "belongs to another user"},
        {"a file", {(t / "file").string(), "", "", ""}, "", "is not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const host::DriveC drive = host::ResolveDriveC(c.environment);
        EXPECT_EQ(drive.directory, c.directory);
        if (c.directory.empty()) {
            EXPECT_NE(drive.error.find(c.message), std::string::npos) << drive.error;
        } else {
            EXPECT_EQ(drive.error, "");
            EXPECT_EQ(fs::status(c.directory).permissions(), fs::perms::owner_all);
        }
    }
    EXPECT_EQ(fs::status(t / "run" / "fkmenu").permissions(), fs::perms::owner_all);
}

TEST(RunningExecutable, IsThisTestProgram) {
    const fs::path path = host::RunningExecutablePath();
    EXPECT_TRUE(path.is_absolute());
    EXPECT_EQ(path.filename(), "host_tests");
    EXPECT_TRUE(fs::is_regular_file(path));
}

}  // namespace
}  // namespace fkmenu
