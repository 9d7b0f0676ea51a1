// Programming mode with the real executable: a key programmed through the dialog and
// run, a level-3 code set with Alt-End that guards the next start, and a copy that
// its user may not write.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/shared_state.h"
#include "e2e/menu_test.h"
#include "store/block_layout.h"

namespace fkmenu::e2e {
namespace {

namespace fs = std::filesystem;

using EndToEndProgramming = MenuTest;

constexpr int kTitleFieldColumn = 28;

// Opens programming mode with blank access codes: Tab, then any key at the prompt.
::testing::AssertionResult OpenWithBlankCodes(const TmuxTerminal& terminal,
                                              std::string_view title) {
    terminal.Keys({"Tab"});
    Screen screen;
    if (!terminal.WaitForText("Please Enter Access Code", screen)) {
        return ::testing::AssertionFailure() << "no access prompt:\n" << screen.Dump();
    }
    terminal.Type("x");
    if (!terminal.WaitFor(
            [&](const Screen& s) {
                return s.Row(2, kTitleFieldColumn, static_cast<int>(title.size())) == title;
            },
            screen)) {
        return ::testing::AssertionFailure() << "the title editor did not open:\n" << screen.Dump();
    }
    return ::testing::AssertionSuccess();
}

TEST_F(EndToEndProgramming, KeyProgrammedInTheDialogRuns) {
    auto terminal = StartMenu();
    ASSERT_TRUE(WaitForPage(*terminal, "Primary Menu"));
    ASSERT_TRUE(OpenWithBlankCodes(*terminal, "Primary Menu"));

    // A new title: Alt-C empties the field.
    terminal->Keys({"Alt-c"});
    Screen screen;
    ASSERT_TRUE(terminal->WaitFor(
        [](const Screen& s) { return s.Row(2, kTitleFieldColumn, 28) == std::string(28, ' '); },
        screen))
        << screen.Dump();
    ASSERT_TRUE(TypeIntoField(*terminal, "E2E Title", 2, kTitleFieldColumn));
    terminal->Keys({"Enter"});
    ASSERT_TRUE(WaitForText(*terminal, "Press the Key to Program"));

    terminal->Keys({"F1"});
    ASSERT_TRUE(WaitForText(*terminal, "Enter the Key Description"));
    ASSERT_TRUE(TypeIntoField(*terminal, "Writes prog.txt", 4, 31));
    terminal->Keys({"Enter"});
    ASSERT_TRUE(WaitForText(*terminal, "Enter Steps to be Performed"));
    ASSERT_TRUE(TypeIntoField(*terminal, "echo programmed > prog.txt", 6, 21));
    terminal->Keys({"Enter"});
    ASSERT_TRUE(TypeIntoField(*terminal, "echo again >> prog.txt", 7, 21));
    terminal->Keys({"Tab"});
    ASSERT_TRUE(WaitForText(*terminal, "Press the Key to Program"));
    terminal->Keys({"Tab"});

    // Back in the menu, with the new title and description.
    ASSERT_TRUE(WaitForPage(*terminal, "E2E Title"));
    EXPECT_EQ(terminal->Capture().Row(4, 21, 40), Padded("     F1 Writes prog.txt", 40));
    EXPECT_EQ(copy.StoredTitle(1), Padded("E2E Title", 28));

    terminal->Keys({"F1"});
    const std::optional<int> status = terminal->WaitForExit();
    EXPECT_EQ(status, 0) << terminal->Capture().Dump();
    EXPECT_EQ(copy.WaitForFile("prog.txt").value_or("(no file)"), "programmed\nagain\n");
}

TEST_F(EndToEndProgramming, LevelThreeCodeSetWithAltEndGuardsTheNextStart) {
    const std::string code = "Q7z";
    // Three bytes may stand anywhere in the program's code by chance: the save must
    // add no place where they stand as typed.
    const auto placesOfCode = [&] {
        const std::string bytes = copy.ReadBinary();
        size_t places = 0;
        for (size_t at = bytes.find(code); at != std::string::npos; at = bytes.find(code, at + 1))
            ++places;
        return places;
    };
    const size_t placesBefore = placesOfCode();
    {
        auto terminal = StartMenu();
        ASSERT_TRUE(WaitForPage(*terminal, "Primary Menu"));
        ASSERT_TRUE(OpenWithBlankCodes(*terminal, "Primary Menu"));
        terminal->Keys({"Enter"});
        ASSERT_TRUE(WaitForText(*terminal, "Press the Key to Program"));
        terminal->Keys({"Alt-End"});
        ASSERT_TRUE(WaitForText(*terminal, "Edit Security Codes"));
        ASSERT_TRUE(WaitForText(*terminal, "Level 3"));
        terminal->Keys({"Enter"});  // level 1 stays blank
        terminal->Keys({"Enter"});  // and level 2
        ASSERT_TRUE(TypeIntoField(*terminal, code, 12, 41));
        terminal->Keys({"Enter"});
        ASSERT_TRUE(WaitForPage(*terminal, "Primary Menu"));
        terminal->Keys({"Escape"});  // runs its step CLS: the only way out
        ASSERT_EQ(terminal->WaitForExit(), 0);
    }
    // The code is stored scrambled, never as it was typed.
    EXPECT_EQ(placesOfCode(), placesBefore);

    auto terminal = StartMenu();
    ASSERT_TRUE(WaitForPage(*terminal, "Primary Menu"));
    // Other keys at the prompt only change its colour; with the level-1 code blank
    // each one grants level 1, and the gate asks again.
    terminal->Keys({"Tab"});
    for (const char* wrong : {"a", "b", "Q", "7", "Z"}) {
        ASSERT_TRUE(PressAtAccessPrompt(*terminal, wrong));
    }
    // Escape leaves the prompt for the menu, where PgUp turns the page; had the
    // dialog opened, PgUp would have ended its title field instead.
    terminal->Keys({"Escape"});
    ASSERT_TRUE(WaitForPage(*terminal, "Primary Menu"));
    terminal->Keys({"PgUp"});
    ASSERT_TRUE(WaitForPage(*terminal, "Alternate Menu"));

    terminal->Keys({"Tab"});
    ASSERT_TRUE(PressAtAccessPrompt(*terminal, "Q"));
    ASSERT_TRUE(PressAtAccessPrompt(*terminal, "7"));
    terminal->Keys({"z"});
    Screen screen;
    ASSERT_TRUE(terminal->WaitFor(
        [](const Screen& s) { return s.Row(2, kTitleFieldColumn, 14) == "Alternate Menu"; },
        screen))
        << "the code did not open programming mode:\n"
        << screen.Dump();
    terminal->Keys({"Enter"});
    ASSERT_TRUE(WaitForText(*terminal, "Press the Key to Program"));
    terminal->Keys({"Tab"});
    ASSERT_TRUE(WaitForPage(*terminal, "Alternate Menu"));
}

// Two instances of one menu: B started before A saved its changes, and B's dialog
// then passes each field with Enter. A field shows what the file holds when the
// dialog reaches it, and a field left as it was writes nothing, so A's texts stay.
TEST_F(EndToEndProgramming, FieldsPassedWithEnterKeepWhatAnotherInstanceSaved) {
    namespace layout = store::layout;
    struct Description {
        const char* key;  // by name (support/key_bytes.h)
        layout::Field slot;
        std::string text;  // what A types
    };
    const Description descriptions[] = {
        {"F1", layout::SlotOf(layout::DescriptionRow(1), 0), "F1 From A"},
        {"End",
         layout::SlotOf(layout::kSpecialDescriptions, static_cast<int>(common::Special::End)),
         "End From A"},
    };
    const std::string title = "Title From A";
    constexpr int kDescriptionColumn = 31;

    auto b = StartMenu();
    ASSERT_TRUE(WaitForPage(*b, "Primary Menu"));

    auto a = StartMenu();
    ASSERT_TRUE(WaitForPage(*a, "Primary Menu"));
    ASSERT_TRUE(OpenWithBlankCodes(*a, "Primary Menu"));
    Screen screen;
    a->Keys({"Alt-c"});
    ASSERT_TRUE(a->WaitFor(
        [](const Screen& s) { return s.Row(2, kTitleFieldColumn, 28) == std::string(28, ' '); },
        screen))
        << screen.Dump();
    ASSERT_TRUE(TypeIntoField(*a, title, 2, kTitleFieldColumn));
    a->Keys({"Enter"});
    for (const Description& d : descriptions) {
        SCOPED_TRACE(d.key);
        ASSERT_TRUE(WaitForText(*a, "Press the Key to Program"));
        a->Keys({d.key});
        ASSERT_TRUE(WaitForText(*a, "Enter the Key Description"));
        a->Keys({"Alt-c"});
        ASSERT_TRUE(a->WaitFor(
            [](const Screen& s) {
                return s.Row(4, kDescriptionColumn, 28) == std::string(28, ' ');
            },
            screen))
            << screen.Dump();
        ASSERT_TRUE(TypeIntoField(*a, d.text, 4, kDescriptionColumn));
        a->Keys({"Enter"});
        ASSERT_TRUE(WaitForText(*a, "Enter Steps to be Performed"));
        a->Keys({"Escape"});  // the steps are not saved
    }
    ASSERT_TRUE(WaitForText(*a, "Press the Key to Program"));
    a->Keys({"Tab"});
    ASSERT_TRUE(WaitForPage(*a, title));
    ASSERT_EQ(copy.StoredTitle(1), Padded(title, 28));

    // B's title field shows A's title, and Enter leaves it there.
    b->Keys({"Tab"});
    ASSERT_TRUE(WaitForText(*b, "Please Enter Access Code"));
    b->Type("x");
    const auto titleField = [](const Screen& s) { return s.Row(2, kTitleFieldColumn, 28); };
    ASSERT_TRUE(b->WaitFor(
        [&](const Screen& s) {
            return titleField(s) == Padded(title, 28) ||
                   titleField(s) == Padded("Primary Menu", 28);
        },
        screen))
        << "the title editor did not open:\n"
        << screen.Dump();
    EXPECT_EQ(titleField(screen), Padded(title, 28));
    b->Keys({"Enter"});
    for (const Description& d : descriptions) {
        SCOPED_TRACE(d.key);
        ASSERT_TRUE(WaitForText(*b, "Press the Key to Program"));
        b->Keys({d.key});
        ASSERT_TRUE(WaitForText(*b, "Enter the Key Description"));
        EXPECT_EQ(b->Capture().Row(4, kDescriptionColumn, 28), Padded(d.text, 28));
        b->Keys({"Enter"});
        ASSERT_TRUE(WaitForText(*b, "Enter Steps to be Performed"));
        b->Keys({"Escape"});
    }
    ASSERT_TRUE(WaitForText(*b, "Press the Key to Program"));
    b->Keys({"Tab"});
    EXPECT_TRUE(WaitForPage(*b, title));

    EXPECT_EQ(copy.StoredTitle(1), Padded(title, 28));
    for (const Description& d : descriptions) {
        EXPECT_EQ(copy.StoredField(d.slot), Padded(d.text, 28)) << d.key;
    }
}

// The same for the access codes: B, started before A set a level-3 code, asks for
// that code, passes all three code fields with Enter, and the code stays A's.
TEST_F(EndToEndProgramming, CodesPassedWithEnterKeepWhatAnotherInstanceSaved) {
    const std::string code = "Q7z";
    constexpr int kLevelThreeRow = 12;
    constexpr int kCodeColumn = 41;
    // Alt-End at the key question opens the codes, whose fields Enter passes.
    const auto openCodes = [this](const TmuxTerminal& terminal) {
        terminal.Keys({"Enter"});
        if (!WaitForText(terminal, "Press the Key to Program")) return false;
        terminal.Keys({"Alt-End"});
        return static_cast<bool>(WaitForText(terminal, "Edit Security Codes")) &&
               static_cast<bool>(WaitForText(terminal, "Level 3"));
    };

    auto b = StartMenu();
    ASSERT_TRUE(WaitForPage(*b, "Primary Menu"));
    {
        auto a = StartMenu();
        ASSERT_TRUE(WaitForPage(*a, "Primary Menu"));
        ASSERT_TRUE(OpenWithBlankCodes(*a, "Primary Menu"));
        ASSERT_TRUE(openCodes(*a));
        a->Keys({"Enter"});
        a->Keys({"Enter"});
        ASSERT_TRUE(TypeIntoField(*a, code, kLevelThreeRow, kCodeColumn));
        a->Keys({"Enter"});
        ASSERT_TRUE(WaitForPage(*a, "Primary Menu"));
    }

    // B follows the file: A's code, not the blank one B started with, opens its
    // dialog. Each key of the code once the prompt has taken the one before.
    b->Keys({"Tab"});
    ASSERT_TRUE(WaitForText(*b, "Please Enter Access Code"));
    ASSERT_TRUE(PressAtAccessPrompt(*b, "x"));
    EXPECT_TRUE(b->Capture().Contains("Please Enter Access Code")) << "the blank code still opens";
    ASSERT_TRUE(PressAtAccessPrompt(*b, "Q"));
    ASSERT_TRUE(PressAtAccessPrompt(*b, "7"));
    b->Type("z");
    Screen opened;
    ASSERT_TRUE(b->WaitFor(
        [](const Screen& s) { return s.Row(2, kTitleFieldColumn, 12) == "Primary Menu"; }, opened))
        << opened.Dump();
    ASSERT_TRUE(openCodes(*b));
    EXPECT_EQ(b->Capture().Row(kLevelThreeRow, kCodeColumn, 10), Padded(code, 10));
    b->Keys({"Enter", "Enter", "Enter"});
    ASSERT_TRUE(WaitForPage(*b, "Primary Menu"));

    // A new start asks for the code: another key at the prompt only changes its colour.
    auto c = StartMenu();
    ASSERT_TRUE(WaitForPage(*c, "Primary Menu"));
    c->Keys({"Tab"});
    EXPECT_TRUE(PressAtAccessPrompt(*c, "x")) << "the level-3 code was lost";
}

// The user of a copy that only root may write: `nobody`, with a home of its own.
// A save killed after it made its copy leaves the copy beside the executable;
// the next start takes it away, and the menu is the one from before that save.
TEST_F(EndToEndProgramming, ACopyLeftByAKilledSaveGoesAtTheNextStart) {
    const fs::path leftover = copy.BinDir() / ".fkmenu.save-q1W2e3";
    std::ofstream(leftover, std::ios::binary) << copy.ReadBinary().substr(0, 4096);
    auto terminal = StartMenu();
    ASSERT_TRUE(WaitForPage(*terminal, "Primary Menu"));
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(copy.Binary()));
}

TEST_F(EndToEndProgramming, CopyTheUserMayNotWriteSaysChangesAreNotKept) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the menu as another user";
    const std::string setpriv = FindProgram("setpriv");
    if (setpriv.empty()) GTEST_SKIP() << "setpriv is not installed";
    constexpr uid_t kNobody = 65534;
    constexpr gid_t kNoGroup = 65534;
    struct Case {
        const char* what;
        bool fileIsTheUsers;  // else root's; the directory is root's either way
        std::string reason;
    };
    const Case cases[] = {
        {"the copy is another's", false, "access denied (the file is read-only or not yours)"},
        // A save writes a new copy beside the file and renames it into place.
        {"the copy is the user's, its directory another's", true,
         "the directory cannot be written (saves write a copy there)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenuCopy fresh;
        ASSERT_TRUE(fresh.Error().empty()) << fresh.Error();
        const fs::path root = fresh.Dir().parent_path();
        const fs::path own = root / "nobody";
        ASSERT_EQ(chmod(root.c_str(), 0711), 0);
        ASSERT_EQ(chmod(fresh.BinDir().c_str(), 0755), 0);
        if (c.fileIsTheUsers) {
            ASSERT_EQ(chown(fresh.Binary().c_str(), kNobody, kNoGroup), 0);
        }
        for (const fs::path& dir : {own, own / "home", own / "run", own / "drive-c"}) {
            fs::create_directories(dir);
            ASSERT_EQ(chown(dir.c_str(), kNobody, kNoGroup), 0);
            ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
        }
        std::vector<std::string> environment = {
            "PATH=" + fresh.BinDir().string() + ":/usr/bin:/bin",
            "HOME=" + (own / "home").string(),
            "LANG=C.UTF-8",
            "SHELL=/bin/sh",
            "TERM=xterm-256color",
            "XDG_RUNTIME_DIR=" + (own / "run").string(),
            "FKMENU_DRIVE_C=" + (own / "drive-c").string(),
        };
        const std::string before = fresh.ReadBinary();

        auto terminal = std::make_unique<TmuxTerminal>(
            "exec " + setpriv + " --reuid=65534 --regid=65534 --clear-groups " +
                fresh.Binary().string(),
            TmuxTerminal::Options{own, environment});
        ASSERT_TRUE(terminal->Started()) << terminal->StartError();
        ASSERT_TRUE(WaitForText(*terminal, "Escape"));
        terminal->Keys({"Tab"});
        ASSERT_TRUE(WaitForText(*terminal, "Please Enter Access Code"));
        terminal->Type("x");
        Screen screen;
        ASSERT_TRUE(terminal->WaitFor(
            [](const Screen& s) {
                return s.Row(25).find("Changes are not kept") != std::string::npos;
            },
            screen))
            << "no message on row 25:\n"
            << screen.Dump();
        EXPECT_NE(screen.Row(25).find("Changes are not kept: " + c.reason), std::string::npos)
            << screen.Row(25);

        // The dialog goes on; what it takes in is not written. (The block cannot be
        // opened for writing, so it reads blank, and no key runs anything: the menu
        // stays.)
        terminal->Keys({"Alt-c"});
        ASSERT_TRUE(TypeIntoField(*terminal, "Lost Title", 2, kTitleFieldColumn));
        terminal->Keys({"Enter"});
        ASSERT_TRUE(WaitForText(*terminal, "Press the Key to Program"));
        terminal->Keys({"Tab"});
        ASSERT_TRUE(WaitForPage(*terminal, "Lost Title"));
        EXPECT_TRUE(fresh.ReadBinary() == before) << "the copy was changed";
    }
}

}  // namespace
}  // namespace fkmenu::e2e
