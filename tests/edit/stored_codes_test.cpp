/*
 * Checks that the three security codes survive a trip through the program file's block, and what
 * becomes of them when the file is missing, damaged, cleared or changed by another instance.
 * Save() puts codes into the shared state and has the store write them; Load() spoils the shared
 * copy first and then has the store read them back, so the file is the one link between the two.
 * In the block the codes are spread over ten records, one character position to a record, among
 * filler made from the clock.
 */
#include "edit/stored_codes.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <string>

#include "common/text.h"
#include "store/menu_store.h"
#include "store/program_file.h"

namespace fkmenu::edit {
namespace {

using Codes = std::array<std::string, 3>;

// Security record j as the block's format places it.
uint32_t RecordAt(int j) {
    // Records start 60 bytes apart, so record 9 is at 28470 + 540 = 29010; the tests treat the
    // first 56 bytes of each as its contents.
    return 28470 + 60 * static_cast<uint32_t>(j);
}

class StoredCodesTest : public ::testing::Test {
protected:
    // Must stay the first member: shared and codes are built from it, and members are initialised
    // in the order they are declared.
    testing::ProgramFilePc file;
    common::SharedState& shared = file.shared;
    StoredCodes codes{file.files, shared, *file.pc.machine};

    void Save(const Codes& levels) {
        // Level k comes from levels[k - 1], as SecurityCodes is used from entry 1. Codes go in at
        // their full width of ten characters, so the blanks that Load() no longer shows were
        // really saved.
        for (int k = 1; k <= 3; ++k) shared.SecurityCodes[k] = common::PadTo(levels[k - 1], 10);
        codes.SaveSecurityCodes();
    }
    Codes Load() {
        // A load that fails or skips a level leaves "stale" behind, which no test saves, so old
        // contents can't pass for a good load.
        shared.SecurityCodes = {"", "stale", "stale", "stale"};
        codes.LoadSecurityCodes();
        return {shared.SecurityCodes[1], shared.SecurityCodes[2], shared.SecurityCodes[3]};
    }
    // From the start of record 0 to the end of record 9's contents: 9 * 60 + 56 = 596 bytes,
    // including the four bytes between records.
    std::string Records() const { return file.Block().substr(RecordAt(0), 60 * 9 + 56); }
    void NextSecond() { file.pc.host.Wait(*file.pc.machine, std::chrono::seconds(1)); }
};

TEST_F(StoredCodesTest, FreshBlockHoldsThreeBlankCodes) {
    EXPECT_EQ(Load(), (Codes{"", "", ""}));
}

TEST_F(StoredCodesTest, LoadingTheCodesReadsTheFileOnce) {
    Save({"one", "two", "three"});
    // Counted after the save, so that only the reads of the load are measured.
    const uint64_t before = file.pc.files.HostReads();
    EXPECT_EQ(Load(), (Codes{"one", "two", "three"}));
    EXPECT_EQ(file.pc.files.HostReads() - before, 1u);
}

// Blanks are cut at both ends but kept inside: "  C  D" comes back as "C  D".
TEST_F(StoredCodesTest, CodesComeBackTrimmed) {
    struct Case {
        const char* name;
        Codes saved;
        Codes loaded;
    };
    // clang-format off
    const Case cases[] = {
        {"plain codes",              {"ONE", "TWO2", "3333333333"}, {"ONE", "TWO2", "3333333333"}},
        {"a blank inside is kept",   {"A B", "  C  D", "x         "}, {"A B", "C  D", "x"}},
        {"ten blanks come back empty", {"          ", "", "Z"},       {"", "", "Z"}},
        {"highest characters wrap",  {"\xFF\xFE\xFD\xFC\xFB\xFA\xF9\xF8\xF7\xF6", "\xF5\xF4\xF3\xF2\xF1",
                                      "! ~\x7F\x80"},                {"\xFF\xFE\xFD\xFC\xFB\xFA\xF9\xF8\xF7\xF6",
                                                                      "\xF5\xF4\xF3\xF2\xF1", "! ~\x7F\x80"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Save(c.saved);
        EXPECT_EQ(shared.LastSaveError, 0);
        EXPECT_EQ(Load(), c.loaded);
    }
}

TEST_F(StoredCodesTest, EveryCharacterTheEditorStoresComesBack) {
    // Every character from 33 to 255 goes through a save and a load, in several places
    // (32, the blank, would be trimmed at the ends; it is tested inside a code above).
    for (int first = 33; first <= 255; first += 10) {
        Codes levels;
        for (int k = 0; k < 3; ++k) {
            for (int j = 0; j < 10; ++j) {
                // The remainder keeps the value within 33 to 255, which is 223 characters. With
                // first = 253 and k = 0, j = 2 gives 33 + 222 = 255 and j = 3 wraps to 33. The
                // step of 7 per level gives the three codes different characters at the same
                // position.
                levels[k].push_back(static_cast<char>(33 + (first - 33 + j + 7 * k) % 223));
            }
        }
        SCOPED_TRACE(first);
        Save(levels);
        EXPECT_EQ(Load(), levels);
    }
}

TEST_F(StoredCodesTest, SavesInDifferentSecondsWriteDifferentRecords) {
    const Codes levels{"FIRST", "SECOND", "THIRD"};
    Save(levels);
    const std::string earlier = Records();
    NextSecond();
    Save(levels);
    const std::string later = Records();
    for (int j = 0; j < 10; ++j) {
        SCOPED_TRACE(j);
        // The codes are the same in both saves, so a difference in every record can come only from
        // the filler.
        EXPECT_NE(earlier.substr(60 * j, 56), later.substr(60 * j, 56));
    }
    EXPECT_EQ(Load(), levels);
    // Puts the earlier records back under a later clock: loading must not depend on the time at
    // which the records were written.
    file.SetBlock(file.Block().replace(RecordAt(0), earlier.size(), earlier));
    EXPECT_EQ(Load(), levels);
}

TEST_F(StoredCodesTest, FillerIsPrintableAndMadeFromTheClock) {
    for (int order = 0; order < 4; ++order) {
        SCOPED_TRACE(order);
        const std::string filler = codes.MakeFiller(order);
        ASSERT_EQ(filler.size(), 56u);
        // Strictly between 32 and 127 means 33 to 126, so the filler holds no blank and no control
        // character.
        for (const char c : filler) {
            EXPECT_GT(static_cast<uint8_t>(c), 32);
            EXPECT_LT(static_cast<uint8_t>(c), 127);
        }
        const std::string before = filler;
        NextSecond();
        EXPECT_NE(codes.MakeFiller(order), before);
    }
    for (const int order : {-1, 4, 1000}) {
        SCOPED_TRACE(order);
        EXPECT_EQ(codes.MakeFiller(order), "") << "there are four orders";
    }
}

TEST_F(StoredCodesTest, ADamagedRecordGivesABlankAtItsPlace) {
    struct Case {
        const char* name;
        char fill;
    };
    const Case cases[] = {{"blanks", ' '}, {"NULs", '\0'}, {"control characters", '\x01'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Save({"ABCDEFGHIJ", "abcdefghij", "0123456789"});
        // Record j holds character j of all three codes, counted from 0. Spoiling record 3 blanks
        // the fourth character of each, and spoiling record 9 blanks the tenth, which is then
        // trimmed: "ABCDEFGHIJ" loads as "ABC EFGHI".
        file.Put(RecordAt(3), std::string(56, c.fill));
        file.Put(RecordAt(9), std::string(56, c.fill));
        EXPECT_EQ(Load(), (Codes{"ABC EFGHI", "abc efghi", "012 45678"}));
    }
}

// Another instance saved levels 2 and 3 after this one read them: a save of the
// level changed here writes it over theirs, and no level is written when none changed.
TEST_F(StoredCodesTest, ASaveOfChangedCodesKeepsTheOthersAsTheFileHoldsThem) {
    Save({"THEIR1", "THEIR2", "THEIR3"});
    shared.SecurityCodes = {"", "MINE", "old2", "old3"};
    // The flags are indexed by level like SecurityCodes, so the second one marks level 1. "old2"
    // and "old3" must not reach the file.
    EXPECT_TRUE(codes.SaveChangedCodes({false, true, false, false}));
    EXPECT_EQ(shared.LastSaveError, 0);
    EXPECT_EQ(Load(), (Codes{"MINE", "THEIR2", "THEIR3"}));

    const std::string before = Records();
    // These codes differ from the file, yet no flag is set: the flags decide whether to save, not
    // a comparison of the texts.
    shared.SecurityCodes = {"", "x", "y", "z"};
    NextSecond();  // a save would make new filler
    EXPECT_FALSE(codes.SaveChangedCodes({}));
    EXPECT_EQ(Records(), before);
}

// Records that cannot be read leave the codes as they were (blank at the start), so
// that reading them again never opens a gate that a code guarded.
TEST_F(StoredCodesTest, UnreadableRecordsLeaveTheCodesAndTheFailedSaveIsKept) {
    Save({"KEEP", "ME", "SAFE"});
    std::filesystem::remove(file.path);
    EXPECT_EQ(Load(), (Codes{"stale", "stale", "stale"}));
    Save({"LOST", "", ""});
    EXPECT_EQ(shared.LastSaveError, 53);
}

// What start-up hands the store: clearing the block saves three blank codes.
struct CodeHooks : store::LoadHooks {
    common::SharedState& shared;
    StoredCodes& codes;
    CodeHooks(common::SharedState& s, StoredCodes& c) : shared(s), codes(c) {}
    void SaveBlankSecurityCodes() override {
        // Ten blanks, the full width of a code, load back as an empty code.
        for (int k = 1; k <= 3; ++k) shared.SecurityCodes[k] = std::string(10, ' ');
        codes.SaveSecurityCodes();
    }
    void PrepareClockTexts() override {}
};

TEST_F(StoredCodesTest, ClearingTheBlockLeavesTheCodesEmpty) {
    Save({"OWNER", "BOSS", "ROOT"});
    // A block that doesn't start with a blank makes the load below clear it, which calls the hook;
    // the blank found there afterwards shows that this happened.
    file.Put(0, "X");
    store::MenuStore menu(file.files, shared);
    CodeHooks hooks(shared, codes);
    menu.LoadMenuData(hooks);
    EXPECT_EQ(file.Block()[0], ' ');
    EXPECT_EQ(shared.LastSaveError, 0);
    EXPECT_EQ(Load(), (Codes{"", "", ""}));
}

}  // namespace
}  // namespace fkmenu::edit
