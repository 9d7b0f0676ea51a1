#include "app/menu_mouse.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/headless_pc.h"

namespace fkmenu {
namespace {

using app::KeyOfLine;
using console::KeyCode;

constexpr auto kLeft = static_cast<uint8_t>(pc::MouseButton::Left);
constexpr auto kRight = static_cast<uint8_t>(pc::MouseButton::Right);

TEST(MenuMouse, EachLineOfThePageIsItsKey) {
    struct Case {
        int page;
        int row;
        int column;
        std::optional<KeyCode> key;
    };
    const Case cases[] = {
        {1, 4, 21, -59},                              // F1, the first cell of its label
        {1, 4, 60, -59},                              // and the table's last column
        {1, 4, 20, std::nullopt},                     // the panel's border
        {1, 4, 61, std::nullopt},  {1, 10, 40, -64},  // F6
        {1, 12, 40, -66},                             // F8
        {1, 14, 25, -67},                             // F9
        {1, 17, 25, -134},                            // F12
        {1, 19, 30, -79},                             // End
        {1, 20, 30, -71},                             // Home
        {1, 21, 30, 27},                              // Escape
        {2, 9, 30, -108},                             // Alt-F5
        {2, 19, 30, -79},                             // End on every page
        {3, 17, 30, -138},                            // Ctrl-F12
        {4, 4, 21, -84},                              // Shift-F1
        {1, 3, 30, std::nullopt},  // the empty rows around and between the groups
        {1, 8, 30, std::nullopt},  {1, 13, 30, std::nullopt}, {1, 18, 30, std::nullopt},
        {1, 22, 30, std::nullopt}, {1, 2, 40, std::nullopt},  // the title
        {1, 23, 40, std::nullopt},                            // the clock line
        {1, 1, 1, std::nullopt},   {1, 25, 80, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "page " << c.page << " row " << c.row << " column " << c.column);
        EXPECT_EQ(KeyOfLine(c.page, c.row, c.column), c.key);
    }
}

struct MenuMouseReading : ::testing::Test {
    testing::HeadlessPc pc;
    app::MenuMouse mouse{*pc.machine};
    void Report(int row, int column, uint8_t buttons, int wheel = 0) {
        pc.machine->MouseInterrupt({{row - 1, column - 1}, buttons, wheel});  // 1-based cell
    }
};

// A click is the left button down and up on one key's line, however the reports
// fall between the polls.
TEST_F(MenuMouseReading, AClickIsAPressAndAReleaseOnOneLine) {
    EXPECT_EQ(mouse.Poll(1).key, std::nullopt);

    Report(10, 25, kLeft);
    Report(10, 50, 0);  // from the label to the description
    app::MouseInput input = mouse.Poll(1);
    EXPECT_TRUE(input.activity);
    EXPECT_EQ(input.key, -64);

    Report(10, 25, kLeft);
    input = mouse.Poll(1);  // held across a poll
    EXPECT_TRUE(input.activity);
    EXPECT_EQ(input.key, std::nullopt);
    Report(10, 26, 0);
    EXPECT_EQ(mouse.Poll(1).key, -64);

    Report(10, 25, kLeft);
    Report(11, 25, 0);  // released on the next line
    input = mouse.Poll(1);
    EXPECT_TRUE(input.activity);
    EXPECT_EQ(input.key, std::nullopt);

    Report(3, 25, kLeft);
    Report(3, 25, 0);  // on no line
    EXPECT_EQ(mouse.Poll(1).key, std::nullopt);

    Report(10, 25, kRight);
    Report(10, 25, 0);  // the other buttons only count as activity
    input = mouse.Poll(1);
    EXPECT_TRUE(input.activity);
    EXPECT_EQ(input.key, std::nullopt);
    EXPECT_FALSE(mouse.Poll(1).activity);

    // A click and the next press between two polls: the driver keeps only the cell of
    // the last press, so the first click is not known to have been one; the second is.
    Report(4, 25, kLeft);
    Report(4, 25, 0);
    Report(5, 25, kLeft);
    EXPECT_EQ(mouse.Poll(1).key, std::nullopt);
    Report(5, 25, 0);
    EXPECT_EQ(mouse.Poll(1).key, -60);
}

TEST_F(MenuMouseReading, TheWheelTurnsOnePagePerPollAndDiscardForgets) {
    Report(1, 1, 0, 2);
    Report(1, 1, 0, -1);
    Report(1, 1, 0, 1);
    EXPECT_EQ(mouse.Poll(1).key, -73);  // PgUp
    EXPECT_EQ(mouse.Poll(1).key, -73);
    EXPECT_EQ(mouse.Poll(1).key, std::nullopt);
    Report(1, 1, 0, -1);
    EXPECT_EQ(mouse.Poll(1).key, -81);  // PgDn

    // Pressed at a field and released once the menu is back: nothing.
    Report(10, 25, kLeft);
    Report(10, 25, kLeft, 3);
    mouse.Discard();
    Report(10, 25, 0);
    const app::MouseInput input = mouse.Poll(1);
    EXPECT_TRUE(input.activity);
    EXPECT_EQ(input.key, std::nullopt);
    EXPECT_EQ(mouse.Poll(1).key, std::nullopt);
}

TEST(MenuMouse, WithoutAMouseNothingHappens) {
    testing::HeadlessPc pc;
    pc::MachineConfig config;
    pc::Machine machine(pc.host, config);
    app::MenuMouse mouse(machine);
    machine.MouseInterrupt({{9, 24}, kLeft, 1});
    machine.MouseInterrupt({{9, 24}, 0, 0});
    EXPECT_FALSE(mouse.Poll(1).activity);
}

}  // namespace
}  // namespace fkmenu
