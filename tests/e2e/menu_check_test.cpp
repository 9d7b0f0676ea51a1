// What a configuration tool relies on, with the real executable: --import and
// --reset with --check answer 0, 1 or 2 and write nothing; --diff prints a
// unified diff that patch applies; an import that changes nothing leaves the file
// as it was (bytes, time, inode); --digest is the SHA-256 of the exported text.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/menu_test.h"
#include "e2e/process.h"
#include "store/block_layout.h"
#include "store/security_records.h"
#include "support/file_bytes.h"
#include "support/full_menu.h"

namespace fkmenu::e2e {
namespace {

namespace fs = std::filesystem;
namespace layout = store::layout;

using EndToEndMenuCheck = MenuTest;

// What an import must not touch: the bytes, the time of the last write and the inode.
struct FileState {
    std::string bytes;
    ino_t inode = 0;
    timespec written{};

    bool operator==(const FileState& other) const {
        return bytes == other.bytes && inode == other.inode &&
               written.tv_sec == other.written.tv_sec && written.tv_nsec == other.written.tv_nsec;
    }
};

FileState StateOf(const fs::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return {testing::ReadFile(file), st.st_ino, st.st_mtim};
}

// The copy's fkmenu with `arguments` under sh: standard output alone, or with
// standard error too.
ProcessResult Fkmenu(const MenuCopy& copy, const std::string& arguments, bool withErrors = true) {
    return RunProcess(
        {"/bin/sh", "-c", "fkmenu " + arguments + (withErrors ? " 2>&1" : " 2>/dev/null")},
        copy.Environment());
}

void PutBytes(const fs::path& file, size_t at, std::string_view bytes) {
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(at));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

constexpr const char* kMenu =
    "format = 1\n"
    "titles = [\"Ops\", \"More\"]\n"
    "[keys.F1]\ndescription = \"Deploy\"\nsteps = [\"echo deploy\"]\n"
    "[keys.Escape]\ndescription = \"Leave\"\nsteps = [\"CLS\"]\n";

TEST_F(EndToEndMenuCheck, CheckAnswersWithItsStatusAndWritesNothing) {
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    const fs::path menu = copy.Dir() / "menu.toml";
    const fs::path same = copy.Dir() / "same.toml";
    const fs::path bad = copy.Dir() / "bad.toml";
    testing::WriteFile(menu, kMenu);
    testing::WriteFile(bad, "format = 1\n[keys.F13]\n");
    ASSERT_EQ(Fkmenu(copy, "--export > " + Quoted(same)).status, 0);
    // The same menu with a [kiosk] table: stored beside the block, a change all the same.
    const fs::path kiosk = copy.Dir() / "kiosk.toml";
    testing::WriteFile(kiosk, testing::ReadFile(same) + "\n[kiosk]\nidle_logout = 600\n");

    struct Case {
        const char* name;
        std::string arguments;
        int status;
        std::string output;  // the beginning of it
    };
    const Case cases[] = {
        {"the text of the menu as it is", "--import " + Quoted(same) + " --check", 0, ""},
        {"from standard input", "--check --import - < " + Quoted(same), 0, ""},
        {"another menu", "--import " + Quoted(menu) + " --check", 1, ""},
        {"the same menu with a kiosk table", "--import " + Quoted(kiosk) + " --check", 1, ""},
        {"a refused text", "--import " + Quoted(bad) + " --check", 2,
         bad.string() + ":2:7: unknown key \"F13\""},
        {"a missing file", "--import " + Quoted(copy.Dir() / "none") + " --check", 2,
         "fkmenu: cannot read " + (copy.Dir() / "none").string()},
        {"a reset of a new build's menu", "--reset --check", 0, ""},
    };
    const FileState before = StateOf(copy.Binary());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult result = Fkmenu(copy, c.arguments);
        EXPECT_EQ(result.status, c.status) << result.output;
        EXPECT_EQ(result.output.substr(0, c.output.size()), c.output);
        EXPECT_TRUE(StateOf(copy.Binary()) == before) << "the executable was changed";
    }
    // Imported for real, the same text changes nothing, the other one the file.
    ASSERT_EQ(Fkmenu(copy, "--import " + Quoted(same)).status, 0);
    EXPECT_TRUE(StateOf(copy.Binary()) == before) << "an import that changes nothing wrote";
    ASSERT_EQ(Fkmenu(copy, "--import " + Quoted(menu)).status, 0);
    const FileState imported = StateOf(copy.Binary());
    EXPECT_NE(imported.inode, before.inode);
    EXPECT_EQ(Fkmenu(copy, "--import " + Quoted(menu) + " --check").status, 0);
    EXPECT_EQ(Fkmenu(copy, "--reset --check").status, 1);
    ASSERT_EQ(Fkmenu(copy, "--import " + Quoted(menu)).status, 0);
    EXPECT_TRUE(StateOf(copy.Binary()) == imported);

    // The kiosk table is part of what is compared: taken, it is the menu as it is.
    ASSERT_EQ(Fkmenu(copy, "--import " + Quoted(kiosk)).status, 0);
    const FileState kioskCopy = StateOf(copy.Binary());
    EXPECT_EQ(Fkmenu(copy, "--import " + Quoted(kiosk) + " --check").status, 0);
    EXPECT_EQ(Fkmenu(copy, "--import " + Quoted(same) + " --check").status, 1);
    const ProcessResult diff = Fkmenu(copy, "--import " + Quoted(same) + " --check --diff", false);
    EXPECT_NE(diff.output.find("\n-[kiosk]\n-idle_logout = 600\n"), std::string::npos)
        << diff.output;
    ASSERT_EQ(Fkmenu(copy, "--import " + Quoted(kiosk)).status, 0);
    EXPECT_TRUE(StateOf(copy.Binary()) == kioskCopy);
}

// The diff goes from the export of the menu as it is to the export the text gives:
// patch turns the one into the other. With --check nothing is written, alone the
// change is made; the same text again has no diff.
TEST_F(EndToEndMenuCheck, DiffTakesTheCurrentTextToTheImportedOne) {
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    if (FindProgram("patch").empty()) GTEST_SKIP() << "patch is not installed";
    const fs::path menu = copy.Dir() / "menu.toml";
    testing::WriteFile(menu, kMenu);
    const fs::path current = copy.Dir() / "current.toml";
    ASSERT_EQ(Fkmenu(copy, "--export " + Quoted(current)).status, 0);
    const FileState before = StateOf(copy.Binary());

    const ProcessResult checked =
        Fkmenu(copy, "--import " + Quoted(menu) + " --check --diff", false);
    EXPECT_EQ(checked.status, 1);
    EXPECT_TRUE(StateOf(copy.Binary()) == before);
    const std::string headers = "--- " + copy.Binary().string() + " (current menu)\n+++ " +
                                menu.string() + " (imported)\n@@ ";
    EXPECT_EQ(checked.output.substr(0, headers.size()), headers) << checked.output;

    const ProcessResult diffed = Fkmenu(copy, "--diff --import " + Quoted(menu), false);
    EXPECT_EQ(diffed.status, 0);
    EXPECT_EQ(diffed.output, checked.output);
    const fs::path diff = copy.Dir() / "change.diff";
    testing::WriteFile(diff, diffed.output);
    ASSERT_EQ(
        RunProcess({"patch", "-s", current.string(), diff.string()}, copy.Environment()).status, 0);
    EXPECT_EQ(testing::ReadFile(current), Fkmenu(copy, "--export", false).output);
    const ProcessResult again = Fkmenu(copy, "--import " + Quoted(menu) + " --diff --check");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.output, "");

    // A reset's diff leads back to the build's menu.
    const ProcessResult reset = Fkmenu(copy, "--reset --diff --check", false);
    EXPECT_EQ(reset.status, 1);
    EXPECT_NE(reset.output.find("\n+++ build (menu of a new build)\n"), std::string::npos)
        << reset.output;
    EXPECT_NE(reset.output.find("\n-description = \"Deploy\"\n"), std::string::npos);
}

// A reset puts back the build's access codes as well, which the text leaves out:
// a menu of the build's text with a code of its own would still change.
TEST_F(EndToEndMenuCheck, ResetCheckCountsTheAccessCodes) {
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    std::string why;
    const std::optional<uint32_t> base = copy.MenuDataBase(why);
    ASSERT_TRUE(base) << why;
    auto record = store::security::InitialRecord(0);
    store::security::PutCodeCharacters(record, 0, {'x', ' ', ' '});
    PutBytes(copy.Binary(), *base + layout::SecurityRecord(0).offset,
             {reinterpret_cast<const char*>(record.data()), record.size()});
    const FileState coded = StateOf(copy.Binary());
    const ProcessResult checked = Fkmenu(copy, "--reset --check --diff");
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.output, "") << "the texts are the same";
    EXPECT_TRUE(StateOf(copy.Binary()) == coded);
    ASSERT_EQ(Fkmenu(copy, "--reset").status, 0);
    EXPECT_EQ(Fkmenu(copy, "--reset --check").status, 0);
}

// The digest is that of the exported text, the same in another build and whatever
// the access codes, and it moves with the menu.
TEST_F(EndToEndMenuCheck, DigestIsTheShaOfTheExportedText) {
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    std::string why;
    const std::optional<uint32_t> base = copy.MenuDataBase(why);
    ASSERT_TRUE(base) << why;
    const layout::Image full = testing::FullMenuBlock();
    PutBytes(copy.Binary(), *base, {reinterpret_cast<const char*>(full.data()), full.size()});
    const ProcessResult digest = Fkmenu(copy, "--digest", false);
    ASSERT_EQ(digest.status, 0);
    ASSERT_GE(digest.output.size(), 66U);
    const std::string hex = digest.output.substr(0, 64);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << digest.output;
    EXPECT_EQ(digest.output[64], ' ');
    EXPECT_NE(digest.output.find("access codes left out"), std::string::npos) << digest.output;
    EXPECT_EQ(std::count(digest.output.begin(), digest.output.end(), '\n'), 1);
    const ProcessResult summed = Fkmenu(copy, "--export | sha256sum", false);
    EXPECT_EQ(summed.output.substr(0, 64), hex);

    // The same menu in a build whose block lies elsewhere.
    const fs::path other = copy.BinDir() / "other";
    fs::copy_file(FKMENU_PADDED_BINARY, other);
    fs::permissions(other, fs::perms::owner_all);
    const fs::path text = copy.Dir() / "full.toml";
    ASSERT_EQ(Fkmenu(copy, "--export " + Quoted(text)).status, 0);
    ASSERT_EQ(RunProcess({other.string(), "--import", text.string()}, copy.Environment()).status,
              0);
    EXPECT_EQ(RunProcess({other.string(), "--digest"}, copy.Environment()).output, digest.output);

    // Another access code leaves it; another step moves it.
    auto record = store::security::InitialRecord(0);
    store::security::PutCodeCharacters(record, 0, {'x', 'y', 'z'});
    PutBytes(copy.Binary(), *base + layout::SecurityRecord(0).offset,
             {reinterpret_cast<const char*>(record.data()), record.size()});
    EXPECT_EQ(Fkmenu(copy, "--digest", false).output, digest.output);
    ASSERT_TRUE(copy.WriteSteps(kF1, {"echo changed"}, why)) << why;
    EXPECT_NE(Fkmenu(copy, "--digest", false).output, digest.output);
}

// An operand that looks like an option is refused before anything is done.
TEST_F(EndToEndMenuCheck, AnOptionIsNeverTakenForAFileName) {
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    const ProcessResult result = Fkmenu(copy, "--export --format=json");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.output, "fkmenu: unknown option --format=json (see --help)\n");
    EXPECT_FALSE(fs::exists(copy.Dir() / "--format=json"));
}

}  // namespace
}  // namespace fkmenu::e2e
