// A running menu follows its file: a change the host tells of is shown at once (on
// a blank screen, once it comes back) without restarting the idle count, and a key
// runs only the steps of the description shown when it was pressed; a change that
// came unnoticed is drawn instead, and that press runs nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/keys.h"
#include "store/block_layout.h"
#include "store/security_records.h"
#include "support/menu_pc.h"

namespace fkmenu::testing {
namespace {

namespace keys = pc::keys;
namespace layout = store::layout;
using std::chrono::seconds;

// F1's description and first step as the file holds them; the description as
// row 4 of the Primary page shows it.
void SetF1(MenuPc& pc, const std::string& description, const std::string& step) {
    pc.SetDescription(1, 1, description);
    pc.SetSteps(0, {step});
}

std::string F1Line(const MenuPc& pc) {
    return pc.RowText(4, 29, 28);
}

std::string Padded(std::string text) {
    text.resize(28, ' ');
    return text;
}

TEST(FollowFile, AKeyAfterAnUnnoticedChangeRunsNothingAndTheNewMenuIsShown) {
    MenuPc pc;
    SetF1(pc, "Old key", "echo old");
    // Another instance saves between the drawing and the key, unseen by the host.
    pc.host.Do([&](pc::Machine&) { SetF1(pc, "New key", "echo new"); }, seconds(1))
        .Key(keys::FunctionKey(1));
    ASSERT_EQ(pc.StartUp(), Ending::ScriptEnded);
    EXPECT_EQ(pc.BatchFile(), "") << "the new steps ran under the old description";
    EXPECT_EQ(F1Line(pc), Padded("New key"));

    // The next press runs the steps now shown.
    pc.host.Key(keys::FunctionKey(1));
    ASSERT_EQ(pc.Run([&] { pc.Menu().MenuLoop(); }), Ending::Returned);
    EXPECT_NE(pc.BatchFile().find("echo new\r\n"), std::string::npos);
}

TEST(FollowFile, AChangeTheHostTellsOfIsShownWithoutAKey) {
    MenuPc pc;
    SetF1(pc, "Old key", "echo old");
    pc.host
        .Do(
            [&](pc::Machine& machine) {
                SetF1(pc, "New key", "echo new");
                pc.SetTitle(1, "Ops");
                machine.ProgramFileChanged();
            },
            seconds(1))
        .Key(keys::FunctionKey(1), seconds(1));
    ASSERT_EQ(pc.StartUp(), Ending::ProgramEnded);
    EXPECT_NE(pc.BatchFile().find("echo new\r\n"), std::string::npos)
        << "the page was drawn anew before the key, so the key runs";
    EXPECT_EQ(pc.RowText(2, 40, 3), "Ops");
    EXPECT_EQ(F1Line(pc), Padded("New key"));
}

// The codes a key's steps ask for are those the file holds when the key is pressed:
// the level-3 code another instance saved counts, and the blank one from the start
// no longer does.
TEST(FollowFile, AProtectedStepAsksForTheCodeTheFileHoldsNow) {
    MenuPc pc;
    SetF1(pc, "Guarded", std::string(39, 'x') + "3");
    const auto saveCode = [&](pc::Machine&) {
        for (int j = 0; j < store::security::kRecords; ++j) {
            auto record = store::security::InitialRecord(j);
            store::security::PutCodeCharacters(record, j,
                                               {' ', ' ', j == 0 ? uint8_t{'Q'} : uint8_t{' '}});
            pc.WriteField(layout::SecurityRecord(j), 0, std::string(record.begin(), record.end()));
        }
    };
    pc.host.Do(saveCode, seconds(1))
        .Key(keys::FunctionKey(1))  // the codes changed since the page was drawn
        .Key(keys::FunctionKey(1))
        .Type("x")
        .Key(keys::kEscape);
    ASSERT_EQ(pc.StartUp(), Ending::ScriptEnded);
    EXPECT_EQ(pc.BatchFile(), "") << "the blank code of the start still let the key run";
    pc.host.Key(keys::FunctionKey(1)).Type("Q");
    ASSERT_EQ(pc.Run([&] { pc.Menu().MenuLoop(); }), Ending::Returned);
    EXPECT_NE(pc.BatchFile().find(std::string(39, 'x') + "\r\n"), std::string::npos);
}

TEST(FollowFile, AChangeOnTheBlankScreenIsShownWhenItComesBack) {
    MenuPc pc;
    SetF1(pc, "Old key", "echo old");
    pc.host.Pause(seconds(200))
        .Do([&](pc::Machine& machine) {
            SetF1(pc, "New key", "echo new");
            machine.ProgramFileChanged();
        })
        .Shift(0, 0, seconds(1));
    ASSERT_EQ(pc.StartUp(), Ending::ScriptEnded);
    EXPECT_TRUE(pc.ScreenIsBlank()) << "the change showed through the blank screen";
    // A key brings the screen back with the new page, and runs what that page shows.
    pc.host.Key(keys::FunctionKey(1));
    ASSERT_EQ(pc.Run([&] { pc.Menu().MenuLoop(); }), Ending::Returned);
    EXPECT_EQ(F1Line(pc), Padded("New key"));
    EXPECT_NE(pc.BatchFile().find("echo new\r\n"), std::string::npos);
}

// The count of idle seconds goes on through changes of the file: a menu whose file
// changes every minute still blanks after 180 seconds.
TEST(FollowFile, ChangesOfTheFileDoNotRestartTheIdleCount) {
    MenuPc pc;
    pc.host.SetGrace(seconds(5));
    for (int minute = 1; minute <= 3; ++minute) {
        pc.host.Do(
            [&, minute](pc::Machine& machine) {
                pc.SetTitle(1, "Saved " + std::to_string(minute));
                machine.ProgramFileChanged();
            },
            seconds(60));
    }
    pc.host.Pause(seconds(10)).Shift(0);
    ASSERT_EQ(pc.StartUp(), Ending::ScriptEnded);
    EXPECT_TRUE(pc.sawBlankScreen);
}

// A file that holds no block where this program's lies, and none that can be found
// elsewhere (the test PC knows no other build), is not shown, and its keys run
// nothing.
TEST(FollowFile, AFileThatHoldsNoMenuWhereItShouldIsNotFollowed) {
    MenuPc pc;
    SetF1(pc, "Old key", "echo old");
    pc.host
        .Do(
            [&](pc::Machine& machine) {
                std::string bytes(layout::kBlockBytes, '\x90');
                std::fstream file(pc.programFile, std::ios::binary | std::ios::in | std::ios::out);
                file.seekp(MenuPc::kMenuDataBase);
                file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                file.close();
                machine.ProgramFileChanged();
            },
            seconds(1))
        .Key(keys::FunctionKey(1), seconds(1));
    ASSERT_EQ(pc.StartUp(), Ending::ScriptEnded);
    EXPECT_EQ(pc.BatchFile(), "");
    EXPECT_EQ(F1Line(pc), Padded("Old key"));
}

}  // namespace
}  // namespace fkmenu::testing
