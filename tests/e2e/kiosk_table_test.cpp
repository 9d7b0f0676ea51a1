// The kiosk table with the real executable: stored by --import in the same file
// as the menu and beside its block, which stays as an import without the table
// leaves it; written back by --export, carried by --import-from, removed by
// --reset, and read from any executable by ReadKioskSettingsOf.
#include <filesystem>
#include <optional>
#include <string>

#include "e2e/menu_test.h"
#include "e2e/process.h"
#include "options/menu_options.h"
#include "store/block_layout.h"
#include "support/file_bytes.h"

namespace fkmenu::e2e {
namespace {

namespace fs = std::filesystem;

using EndToEndKioskTable = MenuTest;

constexpr std::string_view kMenu =
    "format = 1\n"
    "titles = [\"Kiosk\"]\n"
    "[keys.F1]\ndescription = \"Date\"\nsteps = [\"date\"]\n";
// Compared byte for byte with the end of an export, so the blank line, the order of the keys and
// the spacing all matter. The three escaped bytes are a heart in UTF-8, which the settings hold as
// the single byte 3, its place in the PC character set.
constexpr std::string_view kTable =
    "\n[kiosk]\n"
    "idle_logout = 600\n"
    "log = \"syslog\"\n"
    "drive_c = \"/var/lib/kiosk/c\"\n"
    "master_codes = [\"K1\", \"\xE2\x99\xA5z\"]\n";

// The values of kTable as they are read back from an executable; the two must be changed together.
store::KioskSettings TableSettings() {
    store::KioskSettings settings;
    settings.idleLogoutSeconds = 600;
    settings.log = "syslog";
    settings.driveC = "/var/lib/kiosk/c";
    settings.masterCodes = {"K1", "\x03z"};
    return settings;
}

// The executable is given apart from the copy, so that a donor can be run in the copy's
// environment too.
ProcessResult FkmenuAt(const MenuCopy& copy, const fs::path& binary,
                       std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), binary.string());
    return RunProcess(arguments, copy.Environment());
}

// The base is looked up anew on each call, as the file may have been rewritten since. If it is not
// found, the reason is returned in place of the block's bytes.
std::string BlockOf(const MenuCopy& copy) {
    std::string why;
    const std::optional<uint32_t> base = copy.MenuDataBase(why);
    if (!base) return why;
    return testing::ReadFile(copy.Binary()).substr(*base, store::layout::kBlockBytes);
}

TEST_F(EndToEndKioskTable, ImportStoresItExportWritesItBackResetRemovesIt) {
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    const fs::path plain = copy.Dir() / "plain.toml";
    const fs::path kiosk = copy.Dir() / "kiosk.toml";
    testing::WriteFile(plain, std::string(kMenu));
    testing::WriteFile(kiosk, std::string(kMenu) + std::string(kTable));

    ASSERT_EQ(FkmenuAt(copy, copy.Binary(), {"--import", plain.string()}).status, 0);
    // The block and the export after an import without the table are the baseline: with the table
    // the block must be the same, and the export must be this text with the table at its end.
    const std::string plainBlock = BlockOf(copy);
    const std::string plainText = FkmenuAt(copy, copy.Binary(), {"--export"}).output;
    EXPECT_FALSE(options::ReadKioskSettingsOf(copy.Binary()).kiosk);

    const ProcessResult imported = FkmenuAt(copy, copy.Binary(), {"--import", kiosk.string()});
    ASSERT_EQ(imported.status, 0) << imported.output;
    // Comparing inside EXPECT_TRUE keeps the raw bytes of the block out of a failure's message.
    EXPECT_TRUE(BlockOf(copy) == plainBlock) << "the table changed the menu data block";
    const ProcessResult exported = FkmenuAt(copy, copy.Binary(), {"--export"});
    EXPECT_EQ(exported.output, plainText + std::string(kTable));
    const options::KioskRecordOf read = options::ReadKioskSettingsOf(copy.Binary());
    EXPECT_TRUE(read.error.empty()) << read.error;
    EXPECT_TRUE(read.kiosk);
    EXPECT_EQ(read.settings, TableSettings());

    // A text without the table takes it away again, as --reset does.
    ASSERT_EQ(FkmenuAt(copy, copy.Binary(), {"--import", plain.string()}).status, 0);
    EXPECT_EQ(FkmenuAt(copy, copy.Binary(), {"--export"}).output, plainText);
    // The import just before took the table away, so it is stored again to give --reset something
    // to remove.
    ASSERT_EQ(FkmenuAt(copy, copy.Binary(), {"--import", kiosk.string()}).status, 0);
    ASSERT_EQ(FkmenuAt(copy, copy.Binary(), {"--reset"}).status, 0);
    EXPECT_EQ(FkmenuAt(copy, copy.Binary(), {"--export"}).output.find("[kiosk]"),
              std::string::npos);
    EXPECT_FALSE(options::ReadKioskSettingsOf(copy.Binary()).kiosk);

    // A bad table is refused where it goes wrong, and the copy stays as it was.
    const fs::path bad = copy.Dir() / "bad.toml";
    testing::WriteFile(bad, std::string(kMenu) + "[kiosk]\nidle_logout = \"15m\"\n");
    const std::string before = copy.ReadBinary();
    const ProcessResult refused = FkmenuAt(copy, copy.Binary(), {"--import", bad.string()});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.output, bad.string() +
                                  ":7:15: idle_logout must be a whole number of "
                                  "seconds from 0 (never) to 999999999\n");
    EXPECT_TRUE(copy.ReadBinary() == before);
}

TEST_F(EndToEndKioskTable, ImportFromCarriesItFromAStrippedCopyAndAnotherLayout) {
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    const fs::path kiosk = copy.Dir() / "kiosk.toml";
    const fs::path plain = copy.Dir() / "plain.toml";
    testing::WriteFile(kiosk, std::string(kMenu) + std::string(kTable));
    testing::WriteFile(plain, std::string(kMenu));
    struct Donor {
        const char* name;
        fs::path built;
        bool strip;
    };
    const Donor donors[] = {
        {"stripped copy", BinaryUnderTest(), true},
        {"record at another offset", FKMENU_PADDED_BINARY, false},
    };
    for (const Donor& donor : donors) {
        SCOPED_TRACE(donor.name);
        const fs::path other = copy.Dir() / "other";
        // copy_file fails when its target exists, so the donor of the round before has to go
        // first; removing a file that is not there is no error.
        fs::remove(other);
        fs::copy_file(donor.built, other);
        fs::permissions(other, fs::perms::owner_all);
        if (donor.strip) {
            // Stripped before the import, so the table has to be stored in, and read from, a file
            // that already lacks its symbols.
            ASSERT_EQ(RunProcess({"strip", other.string()}, {}).status, 0);
        }
        ASSERT_EQ(FkmenuAt(copy, other, {"--import", kiosk.string()}).status, 0);
        // Checked in the donor first, so that a failed store is told apart from a failed carry.
        EXPECT_EQ(options::ReadKioskSettingsOf(other).settings, TableSettings());

        // The copy starts each round without the table, so settings found in it afterwards can
        // only have come from the donor.
        ASSERT_EQ(FkmenuAt(copy, copy.Binary(), {"--import", plain.string()}).status, 0);
        const ProcessResult carried =
            FkmenuAt(copy, copy.Binary(), {"--import-from", other.string()});
        ASSERT_EQ(carried.status, 0) << carried.output;
        EXPECT_EQ(options::ReadKioskSettingsOf(copy.Binary()).settings, TableSettings());
        // A donor without the table takes it away.
        ASSERT_EQ(FkmenuAt(copy, other, {"--import", plain.string()}).status, 0);
        ASSERT_EQ(FkmenuAt(copy, copy.Binary(), {"--import-from", other.string()}).status, 0);
        EXPECT_FALSE(options::ReadKioskSettingsOf(copy.Binary()).kiosk);
    }
    // A file that is no executable holds no record; one that cannot be read says why.
    const options::KioskRecordOf text = options::ReadKioskSettingsOf(plain);
    // No record and no error is an answer of its own: an empty error does not mean that a table
    // was found, so kiosk has to be looked at as well.
    EXPECT_FALSE(text.kiosk);
    EXPECT_TRUE(text.error.empty()) << text.error;
    EXPECT_FALSE(options::ReadKioskSettingsOf(copy.Dir() / "missing").error.empty());
}

}  // namespace
}  // namespace fkmenu::e2e
