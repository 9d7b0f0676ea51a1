// The POSIX file back end on its own and under the DOS file services: the
// locale's date order, drive C: held by its descriptor, the batch file made
// anew, the copies left by an instance that was killed while it saved, and what a
// kept descriptor and a permission checked before may stand in for.
#include "host/posix_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "support/headless_pc.h"

namespace fkmenu {
namespace {

TEST(DateOrder, ComesFromTheLocalesDateFormat) {
    struct Case {
        const char* format;
        uint16_t order;
    };
    const Case cases[] = {
        {"%m/%d/%y", 0},  // the C locale
        {"%D", 0},
        {"%A, %B %d, %Y", 0},
        {"%d.%m.%Y", 1},
        {"%d/%m/%y", 1},
        {"%e %b %Y", 1},
        {"%-d.%-m.%Y", 1},
        {"%Y-%m-%d", 2},
        {"%F", 2},
        {"%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5", 2},
        {"%Ey", 2},
        {"", 0},
        {"%", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(host::DateOrderOfFormat(c.format), c.order);
    }
    testing::HeadlessPc pc;
    pc.files.SetDateFormat("%d.%m.%Y");
    EXPECT_EQ(pc.machine->Files().CountryDateOrder(), 1);
}

// An instance killed during a save leaves its copy beside the program; the
// next start removes it, unless another instance is saving at that moment.
TEST(PosixFiles, AStartRemovesTheCopiesOfAKilledSave) {
    testing::TempDir dir;
    const std::filesystem::path program = dir.Path() / "fkmenu";
    const std::filesystem::path leftover = dir.Path() / ".fkmenu.save-Ab3dE9";
    const std::filesystem::path other = dir.Path() / ".other.save-Ab3dE9";
    std::ofstream(program) << "program";
    std::ofstream(leftover) << "half a save";
    std::ofstream(other) << "another program's";

    host::PosixFiles saving({dir.Path(), -1, program.string()});
    pc::FileBackEnd::FileId id = 0;
    ASSERT_TRUE(saving.Open({false, program.string()}, pc::AccessMode::ReadWrite, id).Ok());
    host::PosixFiles({dir.Path(), -1, program.string()}).RemoveLeftoverCopies();
    EXPECT_TRUE(std::filesystem::exists(leftover)) << "taken from under a save";
    saving.Discard(id);

    host::PosixFiles({dir.Path(), -1, program.string()}).RemoveLeftoverCopies();
    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_TRUE(std::filesystem::exists(other));
    EXPECT_TRUE(std::filesystem::exists(program));
}

// A descriptor kept from an earlier opening, and the running program's bytes kept
// from an earlier read, never stand in for a file that has changed since: each
// opening reads what the name leads to now.
TEST(PosixFiles, AnOpeningReadsTheFileAsItIsNow) {
    testing::TempDir dir;
    const std::filesystem::path program = dir.Path() / "fkmenu";
    const std::filesystem::path other = dir.Path() / "other";
    host::PosixFiles files({dir.Path(), -1, program.string()});
    auto read = [&](const std::filesystem::path& path, pc::AccessMode mode) {
        pc::FileBackEnd::FileId id = 0;
        if (!files.Open({false, path.string()}, mode, id).Ok()) return std::string("(refused)");
        std::string bytes(64, '\0');
        size_t got = 0;
        const bool ok =
            files
                .ReadAt(id, 0, std::span(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()),
                        got)
                .Ok();
        files.Close(id);
        return ok ? bytes.substr(0, got) : std::string("(unread)");
    };
    struct Case {
        const char* name;
        std::filesystem::path path;
        pc::AccessMode mode;
        bool replace;  // renamed over, else written in place
    };
    const Case cases[] = {
        {"a file renamed over", other, pc::AccessMode::Read, true},
        {"a file written in place", other, pc::AccessMode::Read, false},
        {"the running program renamed over", program, pc::AccessMode::ReadWrite, true},
        {"the running program written in place", program, pc::AccessMode::ReadWrite, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(c.path, std::ios::trunc) << "before";
        ASSERT_EQ(read(c.path, c.mode), "before");
        if (c.replace) {
            const std::filesystem::path next = dir.Path() / "next";
            std::ofstream(next) << "after a save";
            std::filesystem::rename(next, c.path);
        } else {
            std::ofstream(c.path, std::ios::in | std::ios::out) << "BEFORE and more";
        }
        EXPECT_EQ(read(c.path, c.mode), c.replace ? "after a save" : "BEFORE and more");
    }
}

// The running program's write permission is checked once for the openings of a
// start, and checked again once its mode has changed: a chmod between two openings
// is never missed. Run as an unprivileged user, whom the mode binds.
TEST(PosixFiles, AChangedModeOfTheRunningProgramIsCheckedAgain) {
    testing::TempDir dir;
    const std::filesystem::path program = dir.Path() / "fkmenu";
    std::ofstream(program) << "program";
    const uid_t user = ::geteuid() == 0 ? 65534 : ::geteuid();
    ASSERT_EQ(::chown(dir.Path().c_str(), user, user), 0);
    ASSERT_EQ(::chown(program.c_str(), user, user), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(user) != 0 || ::setuid(user) != 0) _exit(100);
        host::PosixFiles files({dir.Path(), -1, program.string()});
        struct Step {
            mode_t mode;
            bool opens;
        };
        const Step steps[] = {{0644, true},  {0644, true}, {0444, false},
                              {0444, false}, {0644, true}, {0644, true}};
        int step = 0;
        for (const Step& s : steps) {
            ++step;
            if (::chmod(program.c_str(), s.mode) != 0) _exit(101);
            pc::FileBackEnd::FileId id = 0;
            const bool opened =
                files.Open({false, program.string()}, pc::AccessMode::ReadWrite, id).Ok();
            if (opened) files.Discard(id);
            if (opened != s.opens) _exit(step);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that went wrong (100 and up: the set-up)";
}

}  // namespace
}  // namespace fkmenu
