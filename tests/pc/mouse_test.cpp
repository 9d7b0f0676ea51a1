/*
 * Feeds the mouse driver hand-made reports and checks what its query calls answer. Each report
 * gives a cell, the mask of buttons held and a wheel movement; presses and releases come from the
 * difference to the mask before. Queries change state, since asking for a count or for the wheel
 * clears it, so the order of the expectations within a test matters. The last test sends its
 * events through the headless host's script and the machine instead.
 */
#include <gtest/gtest.h>

#include "pc/mouse.h"
#include "support/headless_pc.h"

namespace fkmenu {
namespace {

using pc::Mouse;
using pc::MouseButton;
using pc::MouseCell;

// Cast to plain integers because a report's button state is a mask that may hold several buttons
// at once.
constexpr auto kLeft = static_cast<uint8_t>(MouseButton::Left);
constexpr auto kRight = static_cast<uint8_t>(MouseButton::Right);

TEST(Mouse, WithoutAMouseTheDriverSaysSoAndHearsNothing) {
    Mouse mouse(false, 25, 80);
    EXPECT_EQ(mouse.Reset(), (Mouse::ResetResult{false, 0}));
    mouse.Interrupt({{3, 4}, kLeft, 2});
    mouse.Interrupt({{3, 4}, 0, 0});
    // With 25 rows and 80 columns the centre is row 25 / 2 = 12 and column 80 / 2 = 40, counted
    // from zero; the reported cell 3, 4 has left no trace.
    EXPECT_EQ(mouse.GetStatus(), (Mouse::Status{0, {12, 40}, 0}));
    EXPECT_EQ(mouse.GetPressData(MouseButton::Left).count, 0);
}

TEST(Mouse, ResetCentresThePointerAndForgetsWhatHappened) {
    Mouse mouse(true, 25, 80);
    mouse.Interrupt({{3, 4}, kLeft, 0});
    mouse.Interrupt({{3, 4}, 0, 5});
    EXPECT_EQ(mouse.Reset(), (Mouse::ResetResult{true, 3}));
    EXPECT_EQ(mouse.GetStatus(), (Mouse::Status{0, {12, 40}, 0}));
    EXPECT_EQ(mouse.GetPressData(MouseButton::Left), (Mouse::ButtonEvents{0, 0, {0, 0}}));
    EXPECT_EQ(mouse.GetReleaseData(MouseButton::Left), (Mouse::ButtonEvents{0, 0, {0, 0}}));
}

// The counts are since the last question about that button and direction; the cell
// is that of the last time, and stays after the count is cleared.
TEST(Mouse, PressesAndReleasesAreCountedPerButtonWithTheirLastCell) {
    Mouse mouse(true, 25, 80);
    mouse.Interrupt({{1, 1}, kLeft, 0});
    mouse.Interrupt({{2, 2}, 0, 0});
    mouse.Interrupt({{3, 3}, kRight, 0});          // the right button alone
    mouse.Interrupt({{4, 4}, kRight | kLeft, 0});  // the left one joins
    mouse.Interrupt({{5, 5}, kLeft, 0});           // the right one lets go

    // The first field is the mask held now, after the last report, not the button asked about; it
    // is therefore kLeft in the right button's answers too.
    EXPECT_EQ(mouse.GetPressData(MouseButton::Left), (Mouse::ButtonEvents{kLeft, 2, {4, 4}}));
    EXPECT_EQ(mouse.GetPressData(MouseButton::Left), (Mouse::ButtonEvents{kLeft, 0, {4, 4}}));
    EXPECT_EQ(mouse.GetReleaseData(MouseButton::Left), (Mouse::ButtonEvents{kLeft, 1, {2, 2}}));
    EXPECT_EQ(mouse.GetPressData(MouseButton::Right), (Mouse::ButtonEvents{kLeft, 1, {3, 3}}));
    EXPECT_EQ(mouse.GetReleaseData(MouseButton::Right), (Mouse::ButtonEvents{kLeft, 1, {5, 5}}));
    EXPECT_EQ(mouse.GetPressData(MouseButton::Middle).count, 0);
    EXPECT_EQ(mouse.GetStatus(), (Mouse::Status{kLeft, {5, 5}, 0}));
}

TEST(Mouse, TheWheelAddsUpUntilAskedAndStaysInItsRegister) {
    Mouse mouse(true, 25, 80);
    mouse.Interrupt({{0, 0}, 0, 1});
    mouse.Interrupt({{0, 0}, 0, 1});
    mouse.Interrupt({{0, 0}, 0, -3});
    EXPECT_EQ(mouse.GetStatus().wheel, -1);
    EXPECT_EQ(mouse.GetStatus().wheel, 0);
    // The query above set the total back to zero. 200 steps do not fit a signed byte, so the total
    // stops at 127, and at -128 the other way.
    for (int i = 0; i < 200; ++i) mouse.Interrupt({{0, 0}, 0, 1});
    EXPECT_EQ(mouse.GetStatus().wheel, 127);
    for (int i = 0; i < 200; ++i) mouse.Interrupt({{0, 0}, 0, -1});
    EXPECT_EQ(mouse.GetStatus().wheel, -128);
}

TEST(Mouse, ThePointerStaysOnTheScreen) {
    struct Case {
        MouseCell reported;
        MouseCell kept;
    };
    // Each axis is limited on its own: row 400 becomes 24 while column 10 stays.
    const Case cases[] = {
        {{-1, -5}, {0, 0}},
        {{24, 79}, {24, 79}},
        {{25, 80}, {24, 79}},
        {{400, 10}, {24, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.reported.row << "," << c.reported.column);
        Mouse mouse(true, 25, 80);
        mouse.Interrupt({c.reported, kLeft, 0});
        EXPECT_EQ(mouse.GetStatus().cell, c.kept);
        EXPECT_EQ(mouse.GetPressData(MouseButton::Left).cell, c.kept);
    }
}

// The headless host's script reaches the driver through the machine's mouse
// interrupt while the program waits, as keys reach the keyboard buffer.
TEST(Mouse, AScriptedClickArrivesWhileTheProgramWaits) {
    testing::HeadlessPc pc;
    pc::Machine& machine = *pc.machine;
    pc.host.Click({6, 30}, {6, 31}).Wheel(-2, {7, 7});
    Mouse& mouse = machine.MouseDriver();
    // The script is still waiting when the driver is reset; its events are handed over during the
    // time slices below, so the reset does not wipe them.
    EXPECT_TRUE(mouse.Reset().installed);
    while (!pc.host.ScriptDone()) machine.ReleaseTimeSlice();
    EXPECT_EQ(mouse.GetPressData(MouseButton::Left), (Mouse::ButtonEvents{0, 1, {6, 30}}));
    EXPECT_EQ(mouse.GetReleaseData(MouseButton::Left), (Mouse::ButtonEvents{0, 1, {6, 31}}));
    EXPECT_EQ(mouse.GetStatus(), (Mouse::Status{0, {7, 7}, -2}));
}

}  // namespace
}  // namespace fkmenu
