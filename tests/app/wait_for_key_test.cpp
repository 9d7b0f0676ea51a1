// Waiting for a key: the clock line, the pages of held shift keys, blanking the
// idle screen, and the mouse beside the keyboard.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "pc/bios_data_area.h"
#include "pc/keys.h"
#include "support/menu_pc.h"

namespace fkmenu::testing {
namespace {

namespace keys = pc::keys;
using pc::bda::ShiftFlag;
using std::chrono::seconds;

// The menu on `page`, drawn without start-up or zoom, with the clock texts of today.
void DrawMenu(MenuPc& pc, int page) {
    pc.Menu().Shared().MenuPage = static_cast<int16_t>(page);
    pc.Menu().Idle().PrepareClockTexts();
    pc.Menu().Screen().DrawFrame();
    pc.Menu().Screen().RedrawPage();
}

TEST(WaitForKey, ClockLine) {
    struct Case {
        pc::LocalDateTime start;
        std::string line;
        int column;
    };
    // clang-format off
    const Case cases[] = {
        { {1991, 5, 5, 0, 14,  5, 0, 0}, "Sunday    05 May 91     2:05 PM",    26 },
        { {1991, 5, 5, 0, 12,  5, 0, 0}, "Sunday    05 May 91    12:05 PM",    26 },
        { {1991, 5, 5, 0,  0,  5, 0, 0}, "Sunday    05 May 91    12:05 AM",    26 },
        { {1991, 5, 5, 0,  9, 30, 0, 0}, "Sunday    05 May 91    09:30 AM",    26 },
        { {1991, 5, 5, 0, 21, 30, 0, 0}, "Sunday    05 May 91     9:30 PM",    26 },
        { {1991, 5, 9, 4, 13,  7, 0, 0}, "Thursday    09 May 91     1:07 PM",  25 },
        { {1991, 5, 8, 3, 22, 30, 0, 0}, "Wednesday    08 May 91    10:30 PM", 24 },
        { {2024, 2, 29, 4, 11, 59, 0, 0}, "Thursday    29 Feb 24    11:59 AM", 25 },
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        MenuPc pc(c.start);
        DrawMenu(pc, 1);
        ASSERT_EQ(pc.Run([&] { pc.Menu().Idle().WaitForKey(); }), Ending::ScriptEnded);
        const int length = static_cast<int>(c.line.size());
        EXPECT_EQ(pc.RowText(23, c.column, length), c.line);
        EXPECT_EQ(pc.RowText(23, 19, c.column - 19), std::string(c.column - 19, ' '));
        EXPECT_EQ(pc.RowText(23, c.column + length, 63 - c.column - length),
                  std::string(63 - c.column - length, ' '));
        EXPECT_EQ(pc.Attribute(23, c.column), 0x1E);
        EXPECT_EQ(pc.Attribute(23, c.column + length - 1), 0x1E);
    }
}

TEST(WaitForKey, MenuRunningPastMidnightKeepsItsDateAndDoesNotBlank) {
    // The idle count is a difference of seconds since midnight: it does not run
    // through midnight, so five idle minutes across it do not blank the screen.
    MenuPc pc({1991, 5, 5, 0, 23, 59, 0, 0});
    DrawMenu(pc, 1);
    pc.host.SetGrace(seconds(300));
    ASSERT_EQ(pc.Run([&] { pc.Menu().Idle().WaitForKey(); }), Ending::ScriptEnded);
    EXPECT_EQ(pc.RowText(23, 26, 31), "Sunday    05 May 91    12:03 AM");
    EXPECT_FALSE(pc.sawBlankScreen);
}

TEST(WaitForKey, BlanksOnlyAfterMoreThan180Seconds) {
    using std::chrono::milliseconds;
    struct Case {
        int startMilliseconds;  // after 14:05:00
        milliseconds idle;
        bool blanked;
    };
    // The idle count starts at the time rounded to a whole second, and the time
    // it is compared with keeps the timer's resolution: from 14:05:00.4 the count
    // starts at 14:05:00 and the screen blanks before 180 s have really passed;
    // from 14:05:00.6 it starts at 14:05:01 and 180.3 s are not yet enough.
    const Case cases[] = {
        {0, seconds(180), false},
        {0, seconds(181), true},
        {0, seconds(600), true},
        {400, seconds(180), true},
        {600, milliseconds(180300), false},
        {600, seconds(181), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "from 14:05:00." << c.startMilliseconds << " for "
                                          << c.idle.count() << " ms");
        MenuPc pc({1991, 5, 5, 0, 14, 5, 0, c.startMilliseconds * 1'000'000});
        DrawMenu(pc, 1);
        pc.host.SetGrace(c.idle);
        ASSERT_EQ(pc.Run([&] { pc.Menu().Idle().WaitForKey(); }), Ending::ScriptEnded);
        EXPECT_EQ(pc.Menu().Idle().ScreenBlanked(), c.blanked);
        EXPECT_EQ(pc.ScreenIsBlank(), c.blanked);
        EXPECT_EQ(pc.sawBlankScreen, c.blanked);
    }
}

TEST(WaitForKey, KeyOnTheBlankScreenRestoresItAndIsHandled) {
    MenuPc pc;
    pc.host.Pause(seconds(200)).Key(keys::kPgUp);
    ASSERT_EQ(pc.StartUp(), Ending::ScriptEnded);
    EXPECT_TRUE(pc.sawBlankScreen);
    EXPECT_FALSE(pc.Menu().Idle().ScreenBlanked());
    EXPECT_EQ(pc.Menu().Shared().MenuPage, 2);
    EXPECT_EQ(pc.RowText(2, 34, 14), "Alternate Menu");
    EXPECT_EQ(pc.CellAt(25, 1), (pc::Cell{0xC1, 0xCF}));
}

TEST(WaitForKey, ShiftKeyOnTheBlankScreenRestoresItWithoutAKey) {
    MenuPc pc;
    DrawMenu(pc, 1);
    pc.host.Pause(seconds(200)).Shift(static_cast<uint8_t>(ShiftFlag::Alt)).Shift(0);
    // No key reaches the loop: the capture does not return.
    ASSERT_EQ(pc.Run([&] { pc.Menu().CaptureKey(); }), Ending::ScriptEnded);
    EXPECT_TRUE(pc.sawBlankScreen);
    EXPECT_FALSE(pc.Menu().Idle().ScreenBlanked());
    EXPECT_EQ(pc.Menu().Shared().MenuPage, 2);
    EXPECT_EQ(pc.RowText(4, 21, 10), "   Alt-F1 ");
    EXPECT_EQ(pc.CellAt(1, 1), (pc::Cell{0xC1, 0xCF}));
}

TEST(WaitForKey, TheMouseOnTheBlankScreenOnlyRestoresIt) {
    struct Case {
        const char* what;
        std::function<void(host::headless::HeadlessHost&)> act;
    };
    const Case cases[] = {
        {"a click on F6's line",
         [](auto& host) {
             host.Click({9, 30});
         }},
        {"the wheel", [](auto& host) { host.Wheel(1); }},
        {"the right button pressed, held",
         [](auto& host) {
             host.Mouse({{0, 0}, static_cast<uint8_t>(pc::MouseButton::Right)});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenuPc pc;
        pc.SetSteps(5, {"ECHO F6"});
        pc.host.Pause(seconds(200));
        c.act(pc.host);
        // Nothing reaches the loop: the program does not end, the page stays.
        ASSERT_EQ(pc.StartUp(), Ending::ScriptEnded);
        EXPECT_TRUE(pc.sawBlankScreen);
        EXPECT_FALSE(pc.Menu().Idle().ScreenBlanked());
        EXPECT_EQ(pc.Menu().Shared().MenuPage, 1);
        EXPECT_EQ(pc.RowText(4, 21, 8), "     F1 ");
        EXPECT_EQ(pc.CellAt(1, 1), (pc::Cell{0xC1, 0xCF}));
        EXPECT_EQ(pc.BatchFile(), "");
    }
}

// A click that means nothing is still the user at work: the idle count starts anew.
TEST(WaitForKey, AClickOnNothingKeepsTheScreenFromBlanking) {
    MenuPc pc;
    DrawMenu(pc, 1);
    pc.host.Pause(seconds(170)).Click({0, 0}).Pause(seconds(170)).Click({0, 0});
    pc.host.SetGrace(seconds(170));
    ASSERT_EQ(pc.Run([&] { pc.Menu().Idle().WaitForKey(); }), Ending::ScriptEnded);
    EXPECT_FALSE(pc.sawBlankScreen);
}

TEST(WaitForKey, HeldShiftKeysShowTheirPage) {
    struct Case {
        const char* what;
        uint8_t flags;
        int startPage;
        int page;
    };
    // clang-format off
    const Case cases[] = {
        { "Alt",                ShiftFlag::Alt | ShiftFlag::Alt,              1, 2 },
        { "Ctrl",               ShiftFlag::Ctrl | ShiftFlag::Ctrl,            1, 3 },
        { "left Shift",         ShiftFlag::LeftShift | ShiftFlag::LeftShift,  1, 4 },
        { "right Shift",        ShiftFlag::RightShift | ShiftFlag::RightShift, 2, 4 },
        { "Ctrl with Alt",      ShiftFlag::Ctrl | ShiftFlag::Alt,             1, 3 },
        { "Ctrl with Shift",    ShiftFlag::Ctrl | ShiftFlag::LeftShift,       1, 3 },
        { "Shift with Alt",     ShiftFlag::RightShift | ShiftFlag::Alt,       1, 4 },
        { "Alt on its own page", ShiftFlag::Alt | ShiftFlag::Alt,             2, 2 },
    };
    // clang-format on
    const char* labels[] = {"     F1 ", "   Alt-F1 ", "   Ctl-F1 ", "   Sh-F1 "};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenuPc pc;
        DrawMenu(pc, c.startPage);
        pc.PutCell(3, 21, {'#', 0x07});
        // Released again: the page stays.
        pc.host.Shift(c.flags).Shift(0);
        ASSERT_EQ(pc.Run([&] { pc.Menu().CaptureKey(); }), Ending::ScriptEnded);
        EXPECT_EQ(pc.Menu().Shared().MenuPage, c.page);
        const std::string label = labels[c.page - 1];
        EXPECT_EQ(pc.RowText(4, 21, static_cast<int>(label.size())), label);
        const bool changed = c.page != c.startPage;
        EXPECT_EQ(pc.CellAt(3, 21).character, changed ? ' ' : '#') << "drawn only on a change";
        EXPECT_EQ(pc.zoomFrames, std::vector<ZoomFrame>{}) << "no zoom was shown";
    }
}

TEST(WaitForKey, HeldShiftKeyKeepsTheScreenFromBlanking) {
    MenuPc pc;
    DrawMenu(pc, 1);
    pc.host.Shift(static_cast<uint8_t>(ShiftFlag::Ctrl)).Pause(seconds(400)).Shift(0);
    pc.host.SetGrace(seconds(170));
    ASSERT_EQ(pc.Run([&] { pc.Menu().Idle().WaitForKey(); }), Ending::ScriptEnded);
    EXPECT_FALSE(pc.sawBlankScreen);
    EXPECT_EQ(pc.Menu().Shared().MenuPage, 3);
}

}  // namespace
}  // namespace fkmenu::testing
