// The menu carried between executables and rights, with the real executable: a copy
// its user may not write, an import by the owner whatever the file's group,
// --import-from a stripped copy and from a build whose block lies elsewhere, an
// import that waits for another instance's save, --reset.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "e2e/menu_test.h"
#include "e2e/process.h"
#include "store/block_layout.h"
#include "store/security_records.h"
#include "support/file_bytes.h"
#include "support/full_menu.h"

#include "e2e/menu_text_support.h"

namespace fkmenu::e2e {
namespace {

using namespace menu_text;

TEST_F(EndToEndMenuText, ACopyTheUserMayNotWriteIsRefusedAndStaysAsItWas) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run fkmenu as another user";
    const std::string setpriv = FindProgram("setpriv");
    if (setpriv.empty()) GTEST_SKIP() << "setpriv is not installed";
    struct Case {
        const char* name;
        bool ownedByNobody;
        mode_t mode;
        std::vector<std::string> option;
        std::string message;
    };
    const Case cases[] = {
        {"not yours",
         false,
         0755,
         {"--import", "menu.toml"},
         "it is not yours (its owner is user 0) and you may not write it"},
        {"read-only", true, 0555, {"--import", "menu.toml"}, "it is read-only (mode 0555)"},
        {"directory", true, 0755, {"--import", "menu.toml"}, "cannot be written"},
        {"reset, not yours", false, 0755, {"--reset"}, "it is not yours"},
        {"import-from, read-only", true, 0555, {"--import-from", "other"}, "it is read-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuCopy mine;
        ASSERT_TRUE(mine.Error().empty()) << mine.Error();
        const fs::path root = mine.Dir().parent_path();
        ASSERT_EQ(chmod(root.c_str(), 0711), 0);
        ASSERT_EQ(chmod(mine.BinDir().c_str(), 0755), 0);
        ASSERT_EQ(chown(mine.Dir().c_str(), kNobody, kNoGroup), 0);
        testing::WriteFile(mine.Dir() / "menu.toml", "format = 1\n[keys.F1]\nsteps = [\"ls\"]\n");
        // A menu each option would change: one it would leave as it is writes nothing.
        testing::WriteFile(mine.Dir() / "first.toml", "format = 1\n[keys.F2]\nsteps = [\"pwd\"]\n");
        ASSERT_EQ(Fkmenu(mine, {"--import", (mine.Dir() / "first.toml").string()}).status, 0);
        fs::copy_file(mine.Binary(), mine.Dir() / "other");
        ASSERT_EQ(chmod((mine.Dir() / "other").c_str(), 0755), 0);
        if (c.ownedByNobody) {
            ASSERT_EQ(chown(mine.Binary().c_str(), kNobody, kNoGroup), 0);
        }
        ASSERT_EQ(chmod(mine.Binary().c_str(), c.mode), 0);
        const std::string before = mine.ReadBinary();

        std::vector<std::string> argv = {setpriv,          "--reuid=65534", "--regid=65534",
                                         "--clear-groups", "/bin/sh",       "-c"};
        std::string command =
            "cd '" + mine.Dir().string() + "' && exec '" + mine.Binary().string() + "'";
        for (const std::string& word : c.option) command += " '" + word + "'";
        argv.push_back(command);
        const ProcessResult result = RunProcess(argv, mine.Environment());
        EXPECT_EQ(result.status, 1) << result.output;
        const std::string expected =
            "fkmenu: cannot write the menu into " + mine.Binary().string() + ": ";
        EXPECT_EQ(result.output.substr(0, expected.size()), expected) << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        EXPECT_TRUE(mine.ReadBinary() == before) << "the executable was changed";
        EXPECT_EQ(std::distance(fs::directory_iterator(mine.BinDir()), fs::directory_iterator{}), 1)
            << "a copy was left beside the executable";
    }
}

// A file of its user's in a group that is not: the usual result of `chown user file`
// by root. A save rewrites the file through a copy, which keeps the file's group where
// its owner may give it that group, and otherwise takes the owner's; the save goes in.
TEST_F(EndToEndMenuText, AnImportByTheOwnerGoesInWhateverTheFilesGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run fkmenu as another user";
    const std::string setpriv = FindProgram("setpriv");
    if (setpriv.empty()) GTEST_SKIP() << "setpriv is not installed";
    constexpr gid_t kUsers = 100;
    struct Case {
        const char* name;
        gid_t fileGroup;
        const char* groups;  // the user's supplementary groups, as setpriv takes them
        gid_t groupAfter;
    };
    const Case cases[] = {
        {"root's group, not the user's", 0, "--clear-groups", kNoGroup},
        {"a group of the user's", kUsers, "--groups=100", kUsers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuCopy mine;
        ASSERT_TRUE(mine.Error().empty()) << mine.Error();
        const fs::path root = mine.Dir().parent_path();
        ASSERT_EQ(chmod(root.c_str(), 0711), 0);
        ASSERT_EQ(chown(mine.BinDir().c_str(), kNobody, kNoGroup), 0);
        ASSERT_EQ(chown(mine.Dir().c_str(), kNobody, kNoGroup), 0);
        testing::WriteFile(mine.Dir() / "menu.toml",
                           "format = 1\ntitles = [\"A\", \"B\", \"C\", \"D\"]\n"
                           "[keys.F1]\ndescription = \"Imported\"\nsteps = [\"ls\"]\n");
        ASSERT_EQ(chown(mine.Binary().c_str(), kNobody, c.fileGroup), 0);
        ASSERT_EQ(chmod(mine.Binary().c_str(), 0750), 0);

        const std::string command = "cd '" + mine.Dir().string() + "' && exec '" +
                                    mine.Binary().string() + "' --import menu.toml";
        const ProcessResult result = RunProcess(
            {setpriv, "--reuid=65534", "--regid=65534", c.groups, "/bin/sh", "-c", command},
            mine.Environment());
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(result.output, "");
        const ProcessResult exported = Fkmenu(mine, {"--export"});
        EXPECT_NE(exported.output.find("Imported"), std::string::npos) << exported.output;
        struct stat st {};
        ASSERT_EQ(stat(mine.Binary().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kNobody);
        EXPECT_EQ(st.st_gid, c.groupAfter);
        EXPECT_EQ(st.st_mode & 07777, 0750u);
        EXPECT_EQ(std::distance(fs::directory_iterator(mine.BinDir()), fs::directory_iterator{}), 1)
            << "a copy was left beside the executable";
    }
}

// The menu of another fkmenu executable, codes included, found the way that file
// finds its own: a stripped copy, and a build whose block lies at another offset.
TEST_F(EndToEndMenuText, ImportFromCarriesTheWholeMenuOfAnotherBuild) {
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    const std::string code = "Q7z";
    const std::string menu =
        "format = 1\n"
        "titles = [\"Carried Primary\", \"Carried Alternate\", \"\", \"Carried Shift\"]\n"
        "[keys.F2]\ndescription = \"Carried key\"\nsteps = [\"echo carried\", \"\", \"pwd\"]\n"
        "[keys.Escape]\ndescription = \"Leave\"\nsteps = [\"exit\"]\n"
        "[keys.Right]\nsteps = [\"" +
        Padded("echo right", 39) + "3\"]\n";
    std::string titles;
    for (const char* title : {"Carried Primary", "Carried Alternate", "", "Carried Shift"}) {
        titles += Padded(title, kTitleBytes);
    }
    struct Source {
        const char* name;
        fs::path built;
        bool strip;
    };
    const Source sources[] = {
        {"stripped copy", BinaryUnderTest(), true},
        {"block at another offset", FKMENU_PADDED_BINARY, false},
    };
    std::string why;
    const std::optional<uint32_t> base = copy.MenuDataBase(why);
    ASSERT_TRUE(base) << why;
    std::set<size_t> offsets;
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        const fs::path other = copy.Dir() / "other";
        fs::remove(other);
        fs::copy_file(source.built, other);
        fs::permissions(other, fs::perms::owner_all);
        if (source.strip) {
            ASSERT_EQ(RunProcess({"strip", other.string()}, {}).status, 0);
        }
        const fs::path text = copy.Dir() / "carried.toml";
        testing::WriteFile(text, menu);
        ASSERT_EQ(RunProcess({other.string(), "--reset"}, copy.Environment()).status, 0);
        ASSERT_EQ(
            RunProcess({other.string(), "--import", text.string()}, copy.Environment()).status, 0);
        const std::optional<size_t> otherBase = BlockByTitles(other, titles);
        ASSERT_TRUE(otherBase) << "the imported titles are not in the other file once";
        offsets.insert(*otherBase);
        // The level-3 code, put into the other file's records as a save would.
        std::string block = BlockOf(other, *otherBase);
        const std::string records = SecurityRecords({"", "", code});
        for (int j = 0; j < store::security::kRecords; ++j) {
            const size_t at = layout::SecurityRecord(j).offset;
            block.replace(
                at, store::security::kRecordBytes,
                records.substr(static_cast<size_t>(j) * 60, store::security::kRecordBytes));
        }
        PutBlock(other, *otherBase, block);

        ASSERT_EQ(Fkmenu(copy, {"--reset"}).status, 0);
        const ProcessResult carried = Fkmenu(copy, {"--import-from", other.string()});
        ASSERT_EQ(carried.status, 0) << carried.output;
        EXPECT_TRUE(BlockOf(copy.Binary(), *base) == block) << "the block was not carried whole";
        const std::string exported = Fkmenu(copy, {"--export"}).output;
        EXPECT_NE(exported.find("steps = [\"echo carried\", \"\", \"pwd\"]"), std::string::npos)
            << exported;
        EXPECT_EQ(exported.find(code), std::string::npos) << "an export holds a code";
    }
    EXPECT_EQ(offsets.size(), 2u) << "both sources hold their block at the same offset";

    // The carried code guards programming mode.
    auto terminal = StartMenu();
    ASSERT_TRUE(WaitForPage(*terminal, "Carried Primary"));
    terminal->Keys({"Tab"});
    ASSERT_TRUE(PressAtAccessPrompt(*terminal, "x"));
    ASSERT_TRUE(PressAtAccessPrompt(*terminal, "Q"));
    ASSERT_TRUE(PressAtAccessPrompt(*terminal, "7"));
    terminal->Keys({"z"});
    Screen screen;
    ASSERT_TRUE(terminal->WaitFor(
        [](const Screen& s) { return s.Row(2, kTitleFieldColumn, 15) == "Carried Primary"; },
        screen))
        << "the carried code did not open programming mode:\n"
        << screen.Dump();
}

TEST_F(EndToEndMenuText, ImportFromAFileWithoutAMenuIsRefused) {
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    const fs::path text = copy.Dir() / "text";
    testing::WriteFile(text, "format = 1\n");
    const std::string before = copy.ReadBinary();
    for (const std::string& other :
         {std::string("/bin/true"), text.string(), (copy.Dir() / "missing").string()}) {
        SCOPED_TRACE(other);
        const ProcessResult result = Fkmenu(copy, {"--import-from", other});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.output.rfind("fkmenu: ", 0), 0u) << result.output;
        EXPECT_NE(result.output.find(other), std::string::npos) << result.output;
        EXPECT_TRUE(copy.ReadBinary() == before) << "the executable was changed";
    }
    EXPECT_NE(Fkmenu(copy, {"--import-from", "/bin/true"}).output.find("holds no fkmenu menu"),
              std::string::npos);
}

// An import that has to wait for another instance's save keeps what that save wrote:
// the block the text goes into is read once the lock is held, not before.
TEST_F(EndToEndMenuText, AnImportKeepsACodeSavedWhileItWaitedForTheLock) {
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    std::string why;
    const std::optional<uint32_t> base = copy.MenuDataBase(why);
    ASSERT_TRUE(base) << why;
    const fs::path text = copy.Dir() / "menu.toml";
    const ProcessResult exported = Fkmenu(copy, {"--export", text.string()});
    ASSERT_EQ(exported.status, 0) << exported.output;
    // A text that changes the menu: one that does not writes nothing.
    testing::WriteFile(text, testing::ReadFile(text) + "\n[keys.F1]\nsteps = [\"ls\"]\n");

    // The other instance's save of a level-3 code, made as its saves are: a copy,
    // renamed over the file while it holds the lock. The copy is written first, so
    // that the rename follows at once once the import waits.
    std::string bytes = testing::ReadFile(copy.Binary());
    const std::string records = SecurityRecords({"", "", "SECRET"});
    for (int j = 0; j < store::security::kRecords; ++j) {
        const size_t at = *base + layout::SecurityRecord(j).offset;
        bytes.replace(at, store::security::kRecordBytes,
                      records.substr(static_cast<size_t>(j) * 60, store::security::kRecordBytes));
    }
    const fs::path saved = copy.Dir() / "saved";
    testing::WriteFile(saved, bytes);
    fs::permissions(saved, fs::perms::owner_all);

    // It holds the lock while the import starts ...
    const int held = open(copy.Binary().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    ASSERT_TRUE(OpenFlags(getpid(), held)) << "/proc shows no open files";
    const fs::path binary = fs::canonical(copy.Binary());
    ProcessResult imported;
    std::atomic<bool> finished = false;
    std::thread importer([&] {
        imported = Fkmenu(copy, {"--import", text.string()});
        finished = true;
    });
    // ... until the import waits for it, having read all it reads before that, ...
    const bool waits = Eventually([&] { return finished || OpenedToSaveElsewhere(binary); });
    // ... and only then commits its save and lets go.
    if (waits && !finished) fs::rename(saved, copy.Binary());
    close(held);
    importer.join();
    ASSERT_TRUE(waits && !fs::exists(saved))
        << "the import never waited for the lock: " << imported.output;

    ASSERT_EQ(imported.status, 0) << imported.output;
    const std::string block = BlockOf(copy.Binary(), *base);
    for (int j = 0; j < store::security::kRecords; ++j) {
        SCOPED_TRACE(j);
        const size_t at = layout::SecurityRecord(j).offset;
        EXPECT_EQ(block.substr(at, store::security::kRecordBytes),
                  records.substr(static_cast<size_t>(j) * 60, store::security::kRecordBytes));
    }
}

TEST_F(EndToEndMenuText, ResetPutsBackTheMenuOfANewBuild) {
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    std::string why;
    const std::optional<uint32_t> base = copy.MenuDataBase(why);
    ASSERT_TRUE(base) << why;
    PutBlock(copy.Binary(), *base, Bytes(testing::FullMenuBlock()));
    ASSERT_EQ(Fkmenu(copy, {"--reset"}).status, 0);
    EXPECT_TRUE(BlockOf(copy.Binary(), *base) == Bytes(layout::BuildDefaultImage()));
}

}  // namespace
}  // namespace fkmenu::e2e
