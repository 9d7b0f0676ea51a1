// The kiosk's settings: the menu text's [kiosk] table read, checked and written
// back, and the record the executable keeps them in.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "store/kiosk_record.h"
#include "store/text/menu_text.h"
#include "support/full_menu.h"

namespace fkmenu::store {
namespace {

using layout::Image;

// The view owns nothing and points into the record, so the record must outlive every use of it.
// The callers pass named records or the contents of a named optional.
std::string_view BytesOf(const KioskRecord& record) {
    return {reinterpret_cast<const char*>(record.data()), record.size()};
}

// The fullest table the reader takes: every bound reached.
KioskSettings FullestSettings() {
    // The paths and all codes but the first sit exactly on their limits, so a reader that is off
    // by one refuses them.
    KioskSettings settings;
    settings.idleLogoutSeconds = kMostIdleLogoutSeconds;
    // The slash counts towards the limit: one byte for it and kMostKioskPathBytes - 1 letters make
    // a path of exactly the most bytes, and an absolute one.
    settings.log = "/" + std::string(kMostKioskPathBytes - 1, 'l');
    settings.driveC = "/" + std::string(kMostKioskPathBytes - 1, 'd');
    for (size_t i = 0; i < kMostMasterCodes; ++i) {
        // Each code repeats a letter of its own, 'A' for the first, 'B' for the next, so a lost or
        // swapped code shows in the comparison.
        settings.masterCodes.push_back(
            std::string(kMostMasterCodeBytes, static_cast<char>('A' + i)));
    }
    // This replaces the first code with five bytes: three below the blank, a blank and one above
    // 127. They have to survive both the text and the record.
    settings.masterCodes.front() = "\x01\x02\x03 \xB0";  // glyphs of code page 437
    return settings;
}

// Each case takes two separate ways out and back: through the exported text, then through the
// binary record. The same settings must return from both.
TEST(KioskTable, SettingsGoThroughTheTextAndTheRecordUnchanged) {
    KioskSettings few;
    few.idleLogoutSeconds = 0;
    few.log = "syslog";
    const std::vector<KioskSettings> cases = {KioskSettings{}, few, FullestSettings()};
    for (const KioskSettings& settings : cases) {
        SCOPED_TRACE(settings.log.substr(0, 10));
        const Image full = testing::FullMenuBlock();
        const std::string text = ExportMenuText(full, settings);
        // The import starts from the default block, not from a copy of the full one, so the two
        // can only be equal if the text carried every difference.
        Image block = layout::BuildDefaultImage();
        std::optional<KioskSettings> read;
        const auto fault = ImportMenuText(text, block, nullptr, &read);
        ASSERT_FALSE(fault) << fault->line << ":" << fault->column << ": " << fault->what;
        EXPECT_TRUE(block == full);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, settings);
        // A second export of what was read must give the same bytes, so repeated export and import
        // does not change the text.
        EXPECT_EQ(ExportMenuText(block, read), text);

        const std::optional<KioskRecord> record = EncodeKioskRecord(settings);
        ASSERT_TRUE(record);
        EXPECT_TRUE(MarksKioskCopy(BytesOf(*record)));
        // An empty optional is unequal to any settings, so this also fails when the record does
        // not decode.
        EXPECT_EQ(DecodeKioskRecord(BytesOf(*record)), settings);
    }
}

TEST(KioskTable, AMenuWithoutTheTableHasNoneAndExportsAsBefore) {
    const Image full = testing::FullMenuBlock();
    const std::string text = ExportMenuText(full);
    EXPECT_EQ(ExportMenuText(full, std::nullopt), text);
    EXPECT_EQ(text.find("[kiosk]"), std::string::npos);
    Image block = layout::BuildDefaultImage();
    // Engaged on purpose: the import has to clear it, not merely leave it alone.
    std::optional<KioskSettings> read = KioskSettings{};
    ASSERT_FALSE(ImportMenuText(text, block, nullptr, &read));
    EXPECT_FALSE(read) << "a text without [kiosk] left the settings engaged";

    // Having no settings still encodes to a record. It reads as one, but does not carry the kiosk
    // mark and decodes to nothing.
    const std::optional<KioskRecord> none = EncodeKioskRecord(std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_TRUE(ReadsAsKioskRecord(BytesOf(*none)));
    EXPECT_FALSE(MarksKioskCopy(BytesOf(*none)));
    EXPECT_FALSE(DecodeKioskRecord(BytesOf(*none)));
    // The executable's own record is that of a new build: no kiosk.
    EXPECT_TRUE(OwnKioskRecord() == *none);
}

TEST(KioskTable, ARecordThatCannotBeReadStillMarksAKioskCopy) {
    KioskSettings settings;
    settings.log = "/var/log/kiosk";
    KioskRecord record = *EncodeKioskRecord(settings);
    // The length of the texts, bytes 18 and 19, made to run past the record.
    record[18] = 0xFF;
    // With both bytes 0xFF the length is 65535 in either byte order.
    record[19] = 0xFF;
    // The mark has to hold without the texts being readable, so a damaged kiosk copy is still told
    // from a copy that has no kiosk.
    EXPECT_TRUE(MarksKioskCopy(BytesOf(record)));
    EXPECT_FALSE(DecodeKioskRecord(BytesOf(record)));
    // No mark, or another length: no record at all.
    KioskRecord unmarked = *EncodeKioskRecord(settings);
    // Flipping all bits changes the byte whatever it held.
    unmarked[0] ^= 0xFFu;
    EXPECT_FALSE(ReadsAsKioskRecord(BytesOf(unmarked)));
    EXPECT_FALSE(MarksKioskCopy(BytesOf(unmarked)));
    // Dropping the first byte makes the view one byte short and also shifts the mark from its
    // place.
    EXPECT_FALSE(ReadsAsKioskRecord(BytesOf(record).substr(1)));
}

TEST(KioskTable, BadTablesAreRefusedWithWhereAndWhy) {
    struct Case {
        const char* name;
        std::string table;  // the text after "format = 1\n[kiosk]\n", from line 3
        int line;
        // Counted from 1, and pointing at the value at fault, or at the key when that is unknown.
        // In "idle_logout = -1" the value starts at 15. In a list it is the element: codes of four
        // characters each, comma included, start at 17, so the seventeenth is at 17 + 16 * 4 = 81.
        int column;
        // Only a part of the message, looked for anywhere in it.
        std::string what;
    };
    // As long as the limit by itself; the slash put before it in the table makes the path one byte
    // too long.
    const std::string tooLong(kMostKioskPathBytes, 'p');
    const Case cases[] = {
        {"unknown key", "idle = 5\n", 3, 1, "unknown setting \"idle\" in [kiosk]"},
        {"negative", "idle_logout = -1\n", 3, 15, "idle_logout must be a whole number"},
        {"a fraction", "idle_logout = 1.5\n", 3, 15, "idle_logout must be a whole number"},
        {"a string", "idle_logout = \"15m\"\n", 3, 15, "idle_logout must be a whole number"},
        {"ten digits", "idle_logout = 1000000000\n", 3, 15, "to 999999999"},
        {"log relative", "log = \"kiosk.log\"\n", 3, 7, "log must be \"syslog\" or an absolute"},
        {"log not a string", "log = 1\n", 3, 7, "a string in double quotes"},
        {"log too long", "log = \"/" + tooLong + "\"\n", 3, 7, "log has at most 1024 bytes"},
        {"log with a line feed", "log = \"/tmp/a\\nb\"\n", 3, 7, "log must be"},
        {"drive_c relative", "drive_c = \"c\"\n", 3, 11, "drive_c must be an absolute directory"},
        {"codes not a list", "master_codes = \"A,B\"\n", 3, 16, "master_codes must be a list"},
        {"code not a string", "master_codes = [\"A\", 7]\n", 3, 22,
         "a master code must be a string"},
        {"code blank", "master_codes = [\"  \"]\n", 3, 17, "a master code must not be blank"},
        {"code too long", "master_codes = [\"" + std::string(65, 'c') + "\"]\n", 3, 17,
         "at most 64 characters"},
        {"code beyond code page 437", "master_codes = [\"\xE2\x82\xAC\"]\n", 3, 17, "(U+20AC)"},
        {"seventeen codes",
         "master_codes = [\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\",\"h\",\"i\",\"j\",\"k\",\"l\","
         "\"m\",\"n\",\"o\",\"p\",\"q\"]\n",
         3, 81, "at most 16 master codes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A full block, so that an import which wrote anything before it found the fault would
        // differ from the copy kept here.
        Image block = testing::FullMenuBlock();
        const Image before = block;
        std::optional<KioskSettings> read;
        const auto fault = ImportMenuText("format = 1\n[kiosk]\n" + c.table, block, nullptr, &read);
        // Must stop the test here, as the lines below read through the optional.
        ASSERT_TRUE(fault);
        EXPECT_EQ(fault->line, c.line) << fault->what;
        EXPECT_EQ(fault->column, c.column) << fault->what;
        EXPECT_NE(fault->what.find(c.what), std::string::npos) << fault->what;
        EXPECT_TRUE(block == before);
        EXPECT_FALSE(read);
    }
    Image block = testing::FullMenuBlock();
    // Here kiosk is a plain value, and the caller passes no place for the settings: the fault must
    // be reported all the same.
    const auto notATable = ImportMenuText("format = 1\nkiosk = 5\n", block);
    ASSERT_TRUE(notATable);
    EXPECT_NE(notATable->what.find("kiosk must be a table"), std::string::npos);
}

}  // namespace
}  // namespace fkmenu::store
