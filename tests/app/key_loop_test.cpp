// The key loop: what each key selects, the keys that mean nothing, the folds
// that make ";" an Escape and ")" a Tab, Space, programming mode, and the mouse's
// clicks and wheel.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "pc/bios_data_area.h"
#include "pc/keys.h"
#include "support/menu_pc.h"

namespace fkmenu::testing {
namespace {

namespace keys = pc::keys;
using keys::Modifier;
using pc::KeyWord;

int16_t RecordOf(int keyNumber) {
    return static_cast<int16_t>(store::layout::KeyRecordOffset(keyNumber));
}

// A menu drawn on `page`, without start-up, ready for the key loop.
void DrawMenu(MenuPc& pc, int page) {
    pc.Menu().Shared().MenuPage = static_cast<int16_t>(page);
    pc.Menu().Screen().DrawFrame();
    pc.Menu().Screen().RedrawPage();
}

// A 1-based screen cell as the mouse reports it.
pc::MouseCell At(int row, int column) {
    return {row - 1, column - 1};
}

TEST(KeyLoop, CaptureSelectsEveryProgrammableKey) {
    struct Case {
        KeyWord key;
        int keyNumber;
    };
    std::vector<Case> cases;
    const Modifier groups[] = {Modifier::None, Modifier::Alt, Modifier::Ctrl, Modifier::Shift};
    for (int group = 0; group < 4; ++group) {
        for (int n = 1; n <= 12; ++n) {
            cases.push_back({keys::FunctionKey(n, groups[group]), 12 * group + n - 1});
        }
    }
    const Case others[] = {
        {keys::kEscape, 48}, {keys::kEnd, 49},  {keys::kHome, 50},  {keys::kUp, 51},
        {keys::kDown, 52},   {keys::kLeft, 53}, {keys::kRight, 54},
    };
    cases.insert(cases.end(), std::begin(others), std::end(others));

    MenuPc pc;
    pc.SetSteps(54, {"RIGHT ARROW STEP"});
    pc.Menu().Shared().ProgramFile = pc.programFile.string();
    pc.Menu().Shared().MenuDataBase = MenuPc::kMenuDataBase;
    DrawMenu(pc, 1);
    for (const Case& c : cases) pc.host.Key(c.key);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyNumber);
        int16_t selected = 0;
        ASSERT_EQ(pc.Run([&] { selected = pc.Menu().CaptureKey(); }), Ending::Returned);
        EXPECT_EQ(selected, RecordOf(c.keyNumber));
        EXPECT_EQ(pc.Menu().Shared().SelectedKey, selected);
    }
    // The chosen key's record is loaded, its level digits and all.
    EXPECT_EQ(pc.Menu().Shared().KeySteps[1], "RIGHT ARROW STEP");
}

TEST(KeyLoop, CaptureIgnoresKeysThatMeanNothingAndEndsOnTabOrAltEnd) {
    struct Case {
        const char* what;
        std::vector<KeyWord> keys;
        int16_t selected;
    };
    const Case cases[] = {
        {"Tab", {keys::kTab}, 0},
        {"Ctrl-I is a Tab", {keys::CtrlLetter('i')}, 0},
        {") folds to a Tab", {keys::Character(')')}, 0},
        {"Alt-End", {keys::kAltEnd}, -1},
        {"; folds to Escape, which selects the Escape key", {keys::Character(';')}, RecordOf(48)},
        {"Enter", {keys::kEnter, keys::FunctionKey(5)}, RecordOf(4)},
        {"Ctrl-M is an Enter", {keys::CtrlLetter('m'), keys::FunctionKey(5)}, RecordOf(4)},
        {"letters",
         {keys::Character('a'), keys::Character('Z'), keys::FunctionKey(6)},
         RecordOf(5)},
        {"digits pasted",
         {keys::Pasted('1'), keys::Pasted('-'), keys::FunctionKey(6)},
         RecordOf(5)},
        {"Backspace and Ctrl letters",
         {keys::kBackspace, keys::CtrlLetter('a'), keys::CtrlLetter('z'), keys::FunctionKey(7)},
         RecordOf(6)},
        {"other extended keys",
         {keys::kInsert, keys::kDelete, keys::AltLetter('x'), keys::kEnd},
         RecordOf(49)},
        {"a word of two zero bytes", {KeyWord{0, 0}, keys::FunctionKey(8)}, RecordOf(7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenuPc pc;
        DrawMenu(pc, 1);
        for (const KeyWord key : c.keys) pc.host.Key(key);
        int16_t selected = 99;
        ASSERT_EQ(pc.Run([&] { selected = pc.Menu().CaptureKey(); }), Ending::Returned);
        EXPECT_EQ(selected, c.selected);
        EXPECT_TRUE(pc.host.ScriptDone());
    }
}

// The digit row as F1 to F12 of the page shown, in the menu (where the key runs
// its own steps) and at the key question.
TEST(KeyLoop, TheDigitRowIsTheFunctionKeysOfThePageShown) {
    constexpr std::string_view kDigits = "1234567890-=";
    struct Case {
        int page;
        char digit;
        int keyNumber;
    };
    std::vector<Case> cases;
    for (int page = 1; page <= 4; ++page) {
        for (size_t n = 0; n < kDigits.size(); ++n) {
            cases.push_back({page, kDigits[n], 12 * (page - 1) + static_cast<int>(n)});
        }
    }
    auto stepOf = [](int keyNumber) { return "ECHO KEY " + std::to_string(keyNumber); };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "page " << c.page << ", " << c.digit);
        {
            MenuPc pc;
            pc.SetSteps(c.keyNumber, {stepOf(c.keyNumber)});
            pc.host.Pause(std::chrono::seconds(1))
                .Key(keys::Character(static_cast<uint8_t>(c.digit)));
            ASSERT_EQ(pc.StartUp(std::to_string(c.page)), Ending::ProgramEnded);
            EXPECT_EQ(pc.BatchFile().substr(15, stepOf(c.keyNumber).size() + 2),
                      stepOf(c.keyNumber) + "\r\n");
        }
        MenuPc pc;
        pc.SetSteps(c.keyNumber, {stepOf(c.keyNumber)});
        pc.Menu().Shared().ProgramFile = pc.programFile.string();
        pc.Menu().Shared().MenuDataBase = MenuPc::kMenuDataBase;
        DrawMenu(pc, c.page);
        pc.host.Key(keys::Character(static_cast<uint8_t>(c.digit)));
        int16_t selected = 0;
        ASSERT_EQ(pc.Run([&] { selected = pc.Menu().CaptureKey(); }), Ending::Returned);
        EXPECT_EQ(selected, RecordOf(c.keyNumber));
        EXPECT_EQ(pc.Menu().Shared().KeySteps[1], stepOf(c.keyNumber));
    }
}

TEST(KeyLoop, ACaptureTakesTheKeyOfTheLineClicked) {
    constexpr auto kRight = static_cast<uint8_t>(pc::MouseButton::Right);
    struct Case {
        const char* what;
        int page;
        pc::MouseCell pressed;
        pc::MouseCell released;
        int16_t selected;  // 0: the click meant nothing, and the Tab after it ended
    };
    // clang-format off
    const Case cases[] = {
        { "F6's description",               1, At(10, 40), At(10, 40), RecordOf(5)  },
        { "from F6's label to its text",    1, At(10, 22), At(10, 58), RecordOf(5)  },
        { "Alt-F5 on the Alternate page",   2, At(9, 30),  At(9, 30),  RecordOf(16) },
        { "Ctrl-F12",                       3, At(17, 60), At(17, 60), RecordOf(35) },
        { "End on the Control page",        3, At(19, 25), At(19, 25), RecordOf(49) },
        { "Home",                           4, At(20, 21), At(20, 21), RecordOf(50) },
        { "Escape",                         4, At(21, 50), At(21, 50), RecordOf(48) },
        { "the row between two groups",     1, At(8, 40),  At(8, 40),  0 },
        { "the border left of the table",   1, At(10, 20), At(10, 20), 0 },
        { "the border right of the table",  1, At(10, 61), At(10, 61), 0 },
        { "the title",                      1, At(2, 40),  At(2, 40),  0 },
        { "the clock line",                 1, At(23, 40), At(23, 40), 0 },
        { "the frame",                      1, At(1, 1),   At(1, 1),   0 },
        { "pressed on F6, released on F7",  1, At(10, 40), At(11, 40), 0 },
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenuPc pc;
        DrawMenu(pc, c.page);
        pc.host.Click(c.pressed, c.released).Key(keys::kTab);
        int16_t selected = 99;
        ASSERT_EQ(pc.Run([&] { selected = pc.Menu().CaptureKey(); }), Ending::Returned);
        EXPECT_EQ(selected, c.selected);
    }

    SCOPED_TRACE("the right button");
    MenuPc pc;
    DrawMenu(pc, 1);
    pc.host.Mouse({At(10, 40), kRight}).Mouse({At(10, 40), 0}).Key(keys::kTab);
    int16_t selected = 99;
    ASSERT_EQ(pc.Run([&] { selected = pc.Menu().CaptureKey(); }), Ending::Returned);
    EXPECT_EQ(selected, 0);
}

TEST(KeyLoop, AClickOnAKeysLineRunsIt) {
    MenuPc pc;
    pc.SetSteps(5, {"ECHO F6"});
    // After the first page's zoom: what the mouse did while the menu came up is dropped.
    pc.host.Pause(std::chrono::seconds(1)).Click(At(10, 30));
    ASSERT_EQ(pc.StartUp(), Ending::ProgramEnded);
    EXPECT_EQ(pc.BatchFile().substr(0, 24), "ECHO OFF\r\nCLS\r\nECHO F6\r\n");
}

TEST(KeyLoop, TheWheelTurnsThePagesAsPgUpAndPgDn) {
    struct Case {
        int notches;  // positive: down
        int page;
    };
    const Case cases[] = {{1, 2}, {3, 4}, {5, 2}, {-1, 4}, {-2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notches);
        MenuPc pc;
        pc.host.SetGrace(std::chrono::seconds(10));  // the turns take their zooms' time
        pc.host.Pause(std::chrono::seconds(1));
        for (int i = 0; i < std::abs(c.notches); ++i) pc.host.Wheel(c.notches > 0 ? 1 : -1);
        ASSERT_EQ(pc.StartUp(), Ending::ScriptEnded);
        EXPECT_EQ(pc.Menu().Shared().MenuPage, c.page);
        EXPECT_EQ(pc.RowText(4, 21, 4),
                  c.page == 1 ? "    " : "   " + std::string(1, "ACS"[c.page - 2]));
        // Each notch turns as a page key does, with the green zoom; none is lost to
        // the zoom of the one before.
        const auto turns = std::count_if(
            pc.zoomFrames.begin(), pc.zoomFrames.end(),
            [](const ZoomFrame& frame) { return frame.colour == 0x22 && frame.boxes == 10; });
        EXPECT_EQ(turns, std::abs(c.notches));
    }
}

TEST(KeyLoop, ClicksAtTheAccessPromptAndInAFieldDoNothing) {
    MenuPc pc;
    pc.SetSteps(5, {"ECHO F6"});
    const std::chrono::seconds later(1);
    pc.host.Key(keys::kTab);
    pc.host.Pause(later).Click(At(10, 30));       // at the access prompt
    pc.host.Key(keys::Character('K'));            // blank codes: any key opens
    pc.host.Pause(later).Click(At(10, 30));       // while the title is edited
    pc.host.Key(keys::kEnter, later);             // the title stays
    pc.host.Key(keys::kTab, later);               // "Press the Key to Program": the end
    pc.host.Pause(later).Mouse({At(10, 30), 1});  // pressed at the menu ...
    pc.host.Key(keys::kTab, later);               // ... the access prompt again ...
    pc.host.Pause(later).Mouse({At(10, 30), 0});  // ... released there
    pc.host.Key(keys::kEscape, later);            // the menu back
    ASSERT_EQ(pc.StartUp(), Ending::ScriptEnded);
    EXPECT_TRUE(pc.host.ScriptDone());
    EXPECT_FALSE(pc.Menu().Shared().KeyCaptureMode);
    EXPECT_EQ(pc.BatchFile(), "");
    EXPECT_EQ(pc.CellAt(1, 1), (pc::Cell{0xC1, 0xCF}));
    EXPECT_EQ(pc.RowText(4, 21, 8), "     F1 ");
}

TEST(KeyLoop, AClickAtAStepsAccessPromptDoesNothing) {
    MenuPc pc;
    pc.SetSteps(5, {"ECHO F6"});
    pc.SetSteps(6, {std::string(39, 'X') + "1"});  // F7: a step of level 1
    const std::chrono::seconds later(1);
    pc.host.Pause(later).Click(At(11, 30));  // F7: its prompt
    pc.host.Pause(later).Click(At(10, 30));  // F6's line, at the prompt
    pc.host.Key(keys::kEscape, later);       // F7 abandoned, the menu back
    ASSERT_EQ(pc.StartUp(), Ending::ScriptEnded);
    EXPECT_TRUE(pc.host.ScriptDone());
    EXPECT_EQ(pc.BatchFile(), "");
    EXPECT_EQ(pc.RowText(4, 21, 8), "     F1 ");
}

TEST(KeyLoop, SpaceShowsPageOneWithoutZoom) {
    struct Case {
        int page;
        bool redrawn;
    };
    // On page 1 Space does nothing: the mark in the table area stays.
    const Case cases[] = {{1, false}, {2, true}, {3, true}, {4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        MenuPc pc;
        DrawMenu(pc, c.page);
        pc.PutCell(3, 21, {'#', 0x07});
        pc.host.Key(keys::kSpace);
        ASSERT_EQ(pc.Run([&] { pc.Menu().CaptureKey(); }), Ending::ScriptEnded);
        EXPECT_EQ(pc.Menu().Shared().MenuPage, 1);
        EXPECT_EQ(pc.RowText(4, 21, 8), "     F1 ");
        const pc::Cell expected = c.redrawn ? pc::Cell{' ', 0xBE} : pc::Cell{'#', 0x07};
        EXPECT_EQ(pc.CellAt(3, 21), expected);
        EXPECT_EQ(pc.zoomFrames, std::vector<ZoomFrame>{}) << "no zoom was shown";
    }
}

TEST(KeyLoop, SemicolonRunsTheEscapeKey) {
    // This captures a particularity of the key fold: ";" AND 5Fh is 27.
    MenuPc pc;
    pc.host.Type(";");
    ASSERT_EQ(pc.StartUp(), Ending::ProgramEnded);
    EXPECT_EQ(pc.BatchFile().substr(0, 20), "ECHO OFF\r\nCLS\r\nCLS\r\n");
}

TEST(KeyLoop, EscapeAtTheProgrammingPromptBringsTheMenuBack) {
    MenuPc pc;
    pc.host.Key(keys::kTab).Key(keys::kEscape);
    ASSERT_EQ(pc.StartUp("2"), Ending::ScriptEnded);
    EXPECT_EQ(pc.Menu().Shared().MenuPage, 2);
    EXPECT_EQ(pc.RowText(2, 34, 14), "Alternate Menu");
    EXPECT_EQ(pc.RowText(4, 21, 10), "   Alt-F1 ");
    EXPECT_EQ(pc.CellAt(1, 1), (pc::Cell{0xC1, 0xCF}));
    EXPECT_FALSE(pc.Menu().Shared().KeyCaptureMode);
}

TEST(KeyLoop, TabAsksUntilALevelThreeCodeOrEscape) {
    enum class Shown { Prompt, Programming, Menu };
    struct Case {
        const char* what;
        std::vector<KeyWord> keys;  // after Tab
        int16_t levelBefore;
        Shown shown;
        int promptColour;  // of the prompt left on the screen
    };
    const KeyWord a = keys::Character('a'), b = keys::Character('b'), c = keys::Character('c');
    // clang-format off
    const Case cases[] = {
        { "asked even when a level was granted", {},                 4, Shown::Prompt,      1 },
        { "a level-1 code asks again",           {a},                0, Shown::Prompt,      2 },
        { "a level-2 code asks again",           {b},                0, Shown::Prompt,      2 },
        { "then the level-3 code opens",         {a, c},             0, Shown::Programming, 0 },
        { "the level-3 code at once",            {c},                0, Shown::Programming, 0 },
        { "a master code",                       {keys::Character('K'), keys::Character('V'),
                                                  keys::Character('3'), keys::Character('9')},
                                                                     0, Shown::Programming, 0 },
        { "escape gives up",                     {a, keys::kEscape}, 0, Shown::Menu,        0 },
        // Escape ends the title, Tab the key question, and the next Tab asks.
        { "asked again once the dialog is over", {c, keys::kEscape, keys::kTab, keys::kTab},
                                                                     0, Shown::Prompt,      2 },
    };
    // clang-format on
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        MenuPc pc;
        DrawMenu(pc, 1);
        pc.Menu().Shared().SecurityCodes = {"", "a", "b", "c"};
        pc.Menu().Shared().AccessLevel = k.levelBefore;
        pc.host.Key(keys::kTab);
        // Each key after the screen it answers has settled: keys typed during a
        // zoom would be dropped by the prompt or the dialog.
        for (const KeyWord key : k.keys) pc.host.Key(key, std::chrono::seconds(1));
        ASSERT_EQ(pc.Run([&] { pc.Menu().MenuLoop(); }), Ending::ScriptEnded);
        EXPECT_TRUE(pc.host.ScriptDone());
        switch (k.shown) {
            case Shown::Prompt:
                EXPECT_EQ(pc.RowText(12, 29, 24), "Please Enter Access Code");
                EXPECT_EQ(pc.Attribute(1, 1), k.promptColour * 16 + 15);
                break;
            case Shown::Programming:
                // The title of the page shown is being edited.
                EXPECT_EQ(pc.Attribute(2, 28), 0xA1);
                EXPECT_EQ(pc.RowText(4, 21, 8), "     F1 ");
                break;
            case Shown::Menu:
                EXPECT_EQ(pc.CellAt(1, 1), (pc::Cell{0xC1, 0xCF}));
                EXPECT_EQ(pc.RowText(4, 21, 8), "     F1 ");
                break;
        }
    }
}

TEST(KeyLoop, ProgrammingModeProgramsAKeyThatThenRuns) {
    MenuPc pc;
    // Keys come a second apart, each once its screen is up: the dialog drops
    // keys typed ahead of it.
    const std::chrono::seconds later(1);
    pc.host.Key(keys::kTab).Key(keys::Character('K'), later);  // blank codes: any key opens
    pc.host.Key(keys::kEnter, later);                          // the title stays
    pc.host.Key(keys::FunctionKey(3), later);                  // the key to program
    pc.host.Key(keys::kEnter, later);                          // its description stays
    pc.host.Type("DIR", later).Key(keys::kTab, later);         // step 1, saved
    pc.host.Key(keys::kTab, later);                            // end of programming mode
    pc.host.Key(keys::FunctionKey(3), later);                  // runs the new step
    ASSERT_EQ(pc.StartUp(), Ending::ProgramEnded);
    EXPECT_TRUE(pc.host.ScriptDone());
    EXPECT_FALSE(pc.Menu().Shared().KeyCaptureMode);
    EXPECT_EQ(common::Trim(pc.Menu().Shared().PageTitle[1]), "Primary Menu");
    EXPECT_EQ(pc.BatchFile().substr(0, 20), "ECHO OFF\r\nCLS\r\nDIR\r\n");
}

}  // namespace
}  // namespace fkmenu::testing
