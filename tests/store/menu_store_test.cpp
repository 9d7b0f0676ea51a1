/*
 * Checks how the menu store moves titles, descriptions and key steps between the shared state and
 * a fixed-layout block inside the program file. A typical test writes a block of known bytes, runs
 * a load or save, then compares the shared fields or the file with text placed by offsets computed
 * here. Titles and descriptions load as 28 characters with their blanks, key steps trimmed from
 * slots of 40. Loading the menu data calls the hooks, and clears the block if its first byte is an
 * X. The last tests inject file faults and follow the save error in the shared state.
 */
#include "store/menu_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "program_file.h"

namespace fkmenu::store {
namespace {

using common::Special;
using testing::Padded;

// Notes the hooks in the order they are called, so a test can check both the order and that a hook
// was left out.
struct RecordingHooks : LoadHooks {
    std::vector<std::string> calls;
    void SaveBlankSecurityCodes() override { calls.push_back("codes"); }
    void PrepareClockTexts() override { calls.push_back("clock"); }
};

// Offsets as the block's format documents them, spelled out independently of
// the layout table under test.
uint32_t TitleAt(int page) {
    // Pages count from one: page 1 starts at 34 and page 4 at 34 + 3 * 28 = 118, which ends the
    // titles at 146.
    return 34 + 28 * static_cast<uint32_t>(page - 1);
}
uint32_t RowAt(int n) {
    // Row 1 starts at 122 + 116 = 238 and row 12 at 1514. A row is four descriptions of 28 bytes,
    // one per page, and a gap of 4.
    return 122 + 116 * static_cast<uint32_t>(n);
}
// The key records follow description row 12 and a gap; each is two halves of six
// steps, each half after a gap of its own.
uint32_t Record(int key) {
    // Key 0 starts at 1514 + 112 + 4 = 1630. A record takes 2 * 244 = 488 bytes, so key 54 starts
    // at 1630 + 54 * 488 = 27982.
    return RowAt(12) + 112 + 4 + 2 * (6 * 40 + 4) * static_cast<uint32_t>(key);
}
uint32_t StepAt(int key, int step) {
    const auto i = static_cast<uint32_t>(step);
    // Step 7 opens the second half, 244 bytes into the record because the gap after step 6 is
    // skipped; for key 54 that is 28226.
    return step <= 6 ? Record(key) + 40 * (i - 1) : Record(key) + 244 + 40 * (i - 7);
}
// The three special descriptions follow one another after the gap behind the titles, 146 + 4 =
// 150.
constexpr uint32_t kHomeAt = 150, kEndAt = 178, kEscapeAt = 206;

// A block in which no byte is a blank, so that every write and every read shows.
std::string MarkerBlock() {
    std::string block(testing::ProgramFilePc::kBlockBytes, '\0');
    // The bytes run from '!' to 'z' and repeat every 90, so a field read slightly out of place
    // gives other text. Byte 0 is '!', so loading this block does not clear it.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('!' + i % 90);
    return block;
}

class MenuStoreTest : public ::testing::Test {
protected:
    // The members are built in this order: the store takes the file services and the shared state
    // that file owns, so file must come first.
    testing::ProgramFilePc file;
    common::SharedState& shared = file.shared;
    MenuStore store{file.files, shared};
    RecordingHooks hooks;
};

TEST_F(MenuStoreTest, EachLoadReadsTheFileOnce) {
    // The fields lie close together: one read ahead holds all that a load asks for.
    const struct {
        const char* name;
        std::function<void()> load;
    } loads[] = {
        {"menu data", [&] { store.LoadMenuData(hooks); }},
        {"first key", [&] { store.LoadKeyRecord(0); }},
        {"last key", [&] { store.LoadKeyRecord(54); }},
    };
    for (const auto& load : loads) {
        SCOPED_TRACE(load.name);
        const uint64_t before = file.pc.files.HostReads();
        load.load();
        EXPECT_EQ(file.pc.files.HostReads() - before, 1u);
    }
    EXPECT_EQ(shared.PageTitle[4], Padded("Shift Menu", 28)) << "what was read is the same";
}

TEST_F(MenuStoreTest, FreshBlockLoadsTheDefaults) {
    store.LoadMenuData(hooks);
    EXPECT_EQ(shared.PageTitle[1], Padded("Primary Menu", 28));
    EXPECT_EQ(shared.PageTitle[2], Padded("Alternate Menu", 28));
    EXPECT_EQ(shared.PageTitle[3], Padded("Control Menu", 28));
    EXPECT_EQ(shared.PageTitle[4], Padded("Shift Menu", 28));
    EXPECT_EQ(shared.Description(Special::Home), Padded("", 28));
    EXPECT_EQ(shared.Description(Special::End), Padded("", 28));
    EXPECT_EQ(shared.Description(Special::Escape), Padded("Exit to DOS", 28));
    for (int p = 1; p <= 4; ++p) {
        for (int n = 1; n <= 12; ++n) EXPECT_EQ(shared.KeyDescription[p][n], Padded("", 28));
    }
    // The hook for the codes is absent because a fresh block does not carry the X flag.
    EXPECT_EQ(hooks.calls, std::vector<std::string>{"clock"});

    for (int k = 0; k < 55; ++k) {
        SCOPED_TRACE(k);
        store.LoadKeyRecord(k);
        // Steps count from one, and empty slots load as empty strings, not as 40 blanks.
        EXPECT_EQ(shared.KeySteps[1], k == 48 ? "CLS" : "");
        for (int i = 2; i <= 12; ++i) EXPECT_EQ(shared.KeySteps[i], "");
    }
}

TEST_F(MenuStoreTest, LoadTakesEveryTextFromItsPlaceUntrimmed) {
    struct Case {
        uint32_t offset;
        std::string text;
        // Points into the shared state before the load runs, so the load must fill the existing
        // strings in place.
        const std::string* loaded;
    };
    std::vector<Case> cases;
    for (int p = 1; p <= 4; ++p) {
        cases.push_back(
            {TitleAt(p), Padded(" title " + std::to_string(p), 28), &shared.PageTitle[p]});
    }
    cases.push_back({kHomeAt, Padded("  home", 28), &shared.Description(Special::Home)});
    cases.push_back({kEndAt, Padded("end", 28), &shared.Description(Special::End)});
    cases.push_back({kEscapeAt, std::string(27, 'e') + "E", &shared.Description(Special::Escape)});
    for (int n = 1; n <= 12; ++n) {
        for (int p = 1; p <= 4; ++p) {
            // The block keeps a key's four pages side by side, while the shared state is indexed
            // by page first: F12 on page 4 lies at 1514 + 84 = 1598.
            cases.push_back({RowAt(n) + 28 * static_cast<uint32_t>(p - 1),
                             Padded("F" + std::to_string(n) + " on page " + std::to_string(p), 28),
                             &shared.KeyDescription[p][n]});
        }
    }
    std::string block = MarkerBlock();
    for (const Case& c : cases) block.replace(c.offset, c.text.size(), c.text);
    file.SetBlock(block);

    store.LoadMenuData(hooks);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(*c.loaded, c.text);
    }
}

TEST_F(MenuStoreTest, KeyStepsComeFromBothHalvesTrimmed) {
    const int keys[] = {0, 48, 54};
    const auto stored = [](int key, int step) {
        // NULs and blanks at the ends are trimmed; step 12 fills its slot to the last byte.
        if (step == 12) return std::string(39, 'z') + std::to_string(key % 10);
        // The explicit length of 2 keeps a leading NUL, at which a plain C string would end. Steps
        // 3, 6 and 9 begin with that NUL, and these texts end in two NULs before the blank
        // padding.
        return Padded(std::string(step % 3 == 0 ? "\0 " : "  ", 2) + "key " + std::to_string(key) +
                          " step " + std::to_string(step) + std::string(2, '\0'),
                      40);
    };
    for (const int key : keys) {
        std::string block = MarkerBlock();
        for (int i = 1; i <= 12; ++i) block.replace(StepAt(key, i), 40, stored(key, i));
        file.SetBlock(block);
        store.LoadKeyRecord(key);
        for (int i = 1; i <= 12; ++i) {
            SCOPED_TRACE(::testing::Message() << "key " << key << " step " << i);
            const std::string expected =
                i == 12 ? stored(key, i)
                        : "key " + std::to_string(key) + " step " + std::to_string(i);
            EXPECT_EQ(shared.KeySteps[i], expected);
        }
    }
}

TEST_F(MenuStoreTest, ReadingTheLastKeyTouchesOnlyItsTwoHalves) {
    // Everything but 27982-28221 and 28226-28465 holds '#': a byte read from the
    // gaps or the security records after them would show in a step.
    std::string block(testing::ProgramFilePc::kBlockBytes, '#');
    for (uint32_t at = 27982; at <= 28221; ++at) block[at] = static_cast<char>('a' + at % 26);
    for (uint32_t at = 28226; at <= 28465; ++at) block[at] = static_cast<char>('A' + at % 26);
    file.SetBlock(block);

    store.LoadKeyRecord(54);
    for (int i = 1; i <= 12; ++i) {
        SCOPED_TRACE(i);
        // No byte of the two halves is a blank, so trimming removes nothing and each step is its
        // full 40 bytes.
        EXPECT_EQ(shared.KeySteps[i], block.substr(StepAt(54, i), 40));
    }
    EXPECT_EQ(file.Block(), block);
}

TEST_F(MenuStoreTest, SavesWriteOnlyTheirFieldBlankPadded) {
    using Writes = std::vector<std::pair<uint32_t, std::string>>;
    const std::string levelStep = std::string(39, 'l') + "2";
    struct Case {
        const char* name;
        std::function<void(common::SharedState&, MenuStore&)> save;
        // Block offsets with the exact bytes expected there. A save covers its whole field: with
        // just page 3 set, row 12 is still written from 1514 as 56 blanks for pages 1 and 2, the
        // text, and blanks for page 4. A key record is two writes because the gap between its
        // halves must keep its bytes; for key 0 they start at 1630 and 1874.
        Writes writes;
    };
    // clang-format off
    const Case cases[] = {
        {"titles, short ones padded",
         [](auto& s, auto& m) { s.PageTitle = {"", "Main", "Alt", Padded("Control", 28), "S"}; m.SaveTitles(); },
         {{34, Padded("Main", 28) + Padded("Alt", 28) + Padded("Control", 28) + Padded("S", 28)}}},
        {"description row 1",
         [](auto& s, auto& m) { for (int p = 1; p <= 4; ++p) s.KeyDescription[p][1] = "d" + std::to_string(p);
                                m.SaveDescriptionRow(1); },
         {{238, Padded("d1", 28) + Padded("d2", 28) + Padded("d3", 28) + Padded("d4", 28)}}},
        {"description row 12, page 3 only",
         [](auto& s, auto& m) { s.KeyDescription[3][12] = "Ctrl-F12"; m.SaveDescriptionRow(12); },
         {{1514, Padded("", 56) + Padded("Ctrl-F12", 56)}}},
        {"special descriptions",
         [](auto& s, auto& m) { s.Description(Special::Home) = "Home";
                                s.Description(Special::Escape) = "Leave"; m.SaveSpecialDescriptions(); },
         {{150, Padded("Home", 56) + Padded("Leave", 28)}}},
        {"key 0",
         [](auto& s, auto& m) { s.KeySteps[1] = "dir"; s.KeySteps[6] = "six"; s.KeySteps[7] = "seven";
                                m.SaveKeyRecord(0); },
         {{Record(0), Padded("dir", 200) + Padded("six", 40)}, {Record(0) + 244, Padded("seven", 240)}}},
        {"key 48 with a level in column 40",
         [&](auto& s, auto& m) { s.KeySteps[12] = levelStep; m.SaveKeyRecord(48); },
         {{Record(48), Padded("", 240)}, {Record(48) + 244, Padded("", 200) + levelStep}}},
        {"key 54",
         [](auto& s, auto& m) { s.KeySteps[2] = "up"; s.KeySteps[8] = "down"; m.SaveKeyRecord(54); },
         {{27982, Padded("", 40) + Padded("up", 200)}, {28226, Padded("", 40) + Padded("down", 200)}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ProgramFilePc fresh;
        MenuStore writer(fresh.files, fresh.shared);
        fresh.SetBlock(MarkerBlock());
        // Taken before the save and patched below with the expected writes alone, so a stray byte
        // anywhere in the file fails the comparison.
        const std::string before = fresh.ReadFile();

        c.save(fresh.shared, writer);

        std::string expected = before;
        for (const auto& [offset, bytes] : c.writes) {
            expected.replace(testing::ProgramFilePc::kBase + offset, bytes.size(), bytes);
        }
        EXPECT_EQ(fresh.ReadFile(), expected);  // gaps and every other byte as they were
        EXPECT_EQ(fresh.shared.LastSaveError, 0);
    }
}

TEST_F(MenuStoreTest, ProgrammedStepsSurviveTheNextRun) {
    // 23 characters of text, 16 blanks and the level in column 40. The digit at the end shields
    // the blanks before it from trimming.
    const std::string levelStep = "copy a:*.* c:\\backup /v" + std::string(16, ' ') + "2";
    ASSERT_EQ(levelStep.size(), 40u);
    // Index 0 is not a step. The long text is step 7, the first of the second half, and "last" is
    // step 12, the final slot.
    shared.KeySteps = {"", "cd \\work", "", "edit", "", "", "", levelStep, "", "", "", "", "last"};
    store.SaveKeyRecord(20);

    // The next run: another machine and another store on the same program file.
    host::headless::FaultyFiles nextHostFiles(file.pc.dir.Path(), file.path.string());
    pc::MachineConfig config;
    config.drives.driveC = file.pc.dir.Path();
    config.files = &nextHostFiles;
    config.programPath = file.path.string();
    pc::Machine machine(file.pc.host, config);
    common::SharedState next;
    // The new state has to be told which file to open and where the block begins in it; the step
    // texts are not copied, so they must come from the file.
    next.ProgramFile = shared.ProgramFile;
    next.MenuDataBase = shared.MenuDataBase;
    files::FileServices nextFiles(machine, next.LastFileError);
    MenuStore nextStore(nextFiles, next);
    nextStore.LoadKeyRecord(20);
    EXPECT_EQ(next.KeySteps, shared.KeySteps);
}

TEST_F(MenuStoreTest, OnlyAnUpperCaseXClearsTheBlock) {
    struct Case {
        const char* name;
        char flag;
        bool clears;
    };
    const Case cases[] = {
        {"upper-case X", 'X', true},
        {"lower-case x", 'x', false},
        {"blank", ' ', false},
        {"NUL", '\0', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ProgramFilePc fresh;
        MenuStore loader(fresh.files, fresh.shared);
        RecordingHooks recorder;
        std::string block = MarkerBlock();
        block[0] = c.flag;
        fresh.SetBlock(block);

        loader.LoadMenuData(recorder);

        std::string expected = block;
        if (c.clears) {
            const auto blank = [&](uint32_t offset, size_t length) {
                expected.replace(offset, length, std::string(length, ' '));
            };
            // These first 30 bytes include the flag itself, so a cleared block does not ask to be
            // cleared again.
            blank(0, 30);
            blank(34, 112);
            blank(150, 84);
            for (int n = 1; n <= 12; ++n) blank(RowAt(n), 112);
            for (int k = 0; k < 55; ++k) {
                blank(StepAt(k, 1), 240);
                blank(StepAt(k, 7), 240);
            }
        }
        // The gaps and the security records (saved by the hook) keep their bytes.
        EXPECT_EQ(fresh.Block(), expected);
        // The codes are saved before the clock texts are prepared; without the flag that first
        // hook is not called.
        const std::vector<std::string> calls = c.clears ? std::vector<std::string>{"codes", "clock"}
                                                        : std::vector<std::string>{"clock"};
        EXPECT_EQ(recorder.calls, calls);
        const std::string title = c.clears ? Padded("", 28) : block.substr(34, 28);
        EXPECT_EQ(fresh.shared.PageTitle[1], title);
        EXPECT_EQ(fresh.shared.Description(Special::Escape),
                  c.clears ? Padded("", 28) : block.substr(206, 28));
        EXPECT_EQ(fresh.shared.KeyDescription[4][12],
                  c.clears ? Padded("", 28) : block.substr(RowAt(12) + 84, 28));
        // The other flags leave marker text in the steps, so the check for empty steps applies to
        // the cleared block alone.
        if (!c.clears) continue;
        for (int k = 0; k < 55; ++k) {  // the arrow keys 51 to 54 included
            SCOPED_TRACE(k);
            loader.LoadKeyRecord(k);
            for (int i = 1; i <= 12; ++i) EXPECT_EQ(fresh.shared.KeySteps[i], "");
        }
    }
}

// The program runs and its disk is full: the copy that a rewrite writes into
// stays short and is dropped at close, so the flag still reads "X" afterwards.
// The block is cleared once, not again and again for as long as the fault lasts.
TEST_F(MenuStoreTest, AClearThatCannotBeWrittenIsTriedOnce) {
    std::string block = MarkerBlock();
    block[0] = 'X';
    file.SetBlock(block);
    host::headless::FileFaults& faults = file.pc.files.Faults();
    // Twenty in a row, so that a repeated attempt would fail as well instead of quietly
    // succeeding.
    faults.shortWrites = 20;

    store.LoadMenuData(hooks);

    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"codes", "clock"}));
    EXPECT_EQ(shared.LastSaveError, 61);
    EXPECT_TRUE(file.Block() == block) << "the original was changed";
    // What is loaded is what the block still holds.
    EXPECT_EQ(shared.PageTitle[1], block.substr(TitleAt(1), 28));
    EXPECT_EQ(shared.KeyDescription[4][12], block.substr(RowAt(12) + 84, 28));
}

TEST_F(MenuStoreTest, AnExecutableThatRefusesWritingStillShowsItsMenu) {
    // An install the user may not write, or a read-only medium, keeps its menu on
    // the screen; only the saves fail, and say so.
    shared.PageTitle[1] = Padded("Tools", 28);
    // Saves a title that differs from the default, so the load below proves that it read the file.
    store.SaveTitles();
    ASSERT_EQ(shared.LastSaveError, 0);
    const std::string before = file.ReadFile();

    host::headless::FileFaults& faults = file.pc.files.Faults();
    faults.readOnlyMedia = 1;
    store.LoadMenuData(hooks);
    EXPECT_EQ(shared.PageTitle[1], Padded("Tools", 28));
    // Set again before each call, so the next one meets the fault whether or not the one before
    // used it up.
    faults.readOnlyMedia = 1;
    store.LoadKeyRecord(48);
    EXPECT_EQ(shared.KeySteps[1], "CLS");

    faults.readOnlyMedia = 1;
    shared.PageTitle[1] = Padded("Lost", 28);
    store.SaveTitles();
    EXPECT_EQ(shared.LastSaveError, 70);
    EXPECT_EQ(file.ReadFile(), before);
}

TEST_F(MenuStoreTest, ASaveKeepsTheFirstErrorOfItsSteps) {
    struct Fault {
        const char* name;
        std::function<void(testing::ProgramFilePc&)> cause;
        uint16_t error;
    };
    // clang-format off
    const Fault faults[] = {
        // Open fails with 53; the writes and the close then fail with 52.
        {"program file missing", [](auto& f) { std::filesystem::remove(f.path); },                        53},
        {"disk full",            [](auto& f) { f.pc.files.Faults().shortWrites = 1; },        61},
        {"write fault",          [](auto& f) { f.pc.files.Faults().ioErrors = 1; },           25},
        {"read-only medium",     [](auto& f) { f.pc.files.Faults().readOnlyMedia = 1; },      70},
    };
    // clang-format on
    struct Save {
        const char* name;
        std::function<void(MenuStore&)> run;
    };
    const Save saves[] = {
        {"titles", [](MenuStore& m) { m.SaveTitles(); }},
        {"description row", [](MenuStore& m) { m.SaveDescriptionRow(3); }},
        {"special descriptions", [](MenuStore& m) { m.SaveSpecialDescriptions(); }},
        {"key record", [](MenuStore& m) { m.SaveKeyRecord(7); }},
    };
    // Four faults by four saves, each pair on a fresh file, so no error carries over from another
    // pair.
    for (const Fault& fault : faults) {
        for (const Save& save : saves) {
            SCOPED_TRACE(::testing::Message() << fault.name << ", " << save.name);
            testing::ProgramFilePc fresh;
            MenuStore writer(fresh.files, fresh.shared);
            fault.cause(fresh);
            save.run(writer);
            EXPECT_EQ(fresh.shared.LastSaveError, fault.error);

            // The missing-file fault deleted the file, so it is put back; the other faults are
            // used up by the first save.
            if (!std::filesystem::exists(fresh.path)) fresh.WriteFile(std::string(200000, ' '));
            save.run(writer);
            // A later successful save sets the error back to 0: the first error is kept within one
            // save, not across saves.
            EXPECT_EQ(fresh.shared.LastSaveError, 0);
        }
    }
}

}  // namespace
}  // namespace fkmenu::store
