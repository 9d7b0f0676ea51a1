// The menu screen after start-up: frame, shadow, panel, the page lines in each
// page's colours, titles, and turning the pages.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "menu_pc.h"
#include "pc/keys.h"

namespace fkmenu::apptest {
namespace {

namespace keys = pc::keys;

std::string Blanks(int n) {
    return std::string(static_cast<size_t>(n), ' ');
}

TEST(MenuScreen, LayoutAfterStartUp) {
    MenuPc pc;
    ASSERT_EQ(pc.StartUp(), Ending::ScriptEnded);

    struct Case {
        int row;
        int column;
        unsigned char character;
        uint8_t attribute;
        const char* what;
    };
    // clang-format off
    const Case cases[] = {
        {  1,  1, 0xC1, 0xCF, "pattern A starts with an up tee" },
        {  1,  3, 0xC2, 0xCF, "pattern A" },
        {  2,  1, 0xC2, 0xCF, "pattern B starts with a down tee" },
        {  2,  3, 0xC1, 0xCF, "pattern B" },
        { 25, 80, 0xC4, 0xCF, "last cell" },
        {  2, 18, 0xC4, 0xCF, "no shadow on row 2" },
        {  3, 17, 0xC1, 0x47, "shadow left of the panel" },
        { 23, 18, 0xC4, 0x47, "shadow left of the panel" },
        { 24, 17, 0xC2, 0x47, "shadow below the panel" },
        { 24, 60, 0xC4, 0x47, "shadow below the panel" },
        { 24, 61, 0xC2, 0xCF, "right of the shadow" },
        {  2, 63, 0xC1, 0xCF, "right of the panel" },
        {  2, 19, ' ',  0x1E, "panel top row" },
        {  2, 62, ' ',  0x1E, "panel top row" },
        {  3, 19, ' ',  0x1E, "left border" },
        { 22, 20, ' ',  0x1E, "left border" },
        {  3, 61, ' ',  0x1E, "right border" },
        { 22, 62, ' ',  0x1E, "right border" },
        { 23, 19, ' ',  0x1E, "bottom border, left of the clock line" },
        { 23, 62, ' ',  0x1E, "bottom border, right of the clock line" },
        {  3, 21, ' ',  0xBE, "table area" },
        {  8, 40, ' ',  0xBE, "row between groups" },
        { 18, 21, ' ',  0xBC, "the label paint covers the empty rows too" },
        { 18, 40, ' ',  0xBE, "row before End" },
        { 22, 60, ' ',  0xBE, "table area corner" },
        {  4, 21, ' ',  0xBC, "label columns" },
        {  4, 26, 'F',  0xBC, "label of F1" },
        {  4, 28, ' ',  0xBC, "blank before the description, label colour on page 1" },
        {  4, 29, ' ',  0xB9, "blank description" },
        {  4, 56, ' ',  0xB9, "last description column" },
        {  4, 57, ' ',  0xBE, "after the line" },
        { 21, 22, 'E',  0xBC, "Escape label" },
        { 21, 29, 'E',  0xB9, "Escape's description" },
        {  2, 35, 'P',  0x1A, "title" },
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.what << " at " << c.row << "," << c.column);
        EXPECT_EQ(pc.CellAt(c.row, c.column), (pc::Cell{c.character, c.attribute}));
    }

    EXPECT_EQ(pc.RowText(2, 19, 44), Blanks(16) + "Primary Menu" + Blanks(16));
    struct Line {
        int row;
        std::string text;
    };
    const Line lines[] = {
        {4, "     F1 " + Blanks(28)},
        {7, "     F4 " + Blanks(28)},
        {9, "     F5 " + Blanks(28)},
        {14, "     F9 " + Blanks(28)},
        {15, "    F10 " + Blanks(28)},
        {17, "    F12 " + Blanks(28)},
        {19, "    End " + Blanks(28)},
        {20, "   Home " + Blanks(28)},
        {21, " Escape Exit to DOS" + Blanks(17)},
    };
    for (const Line& line : lines) {
        SCOPED_TRACE(line.row);
        EXPECT_EQ(pc.RowText(line.row, 21, 36), line.text);
    }
}

TEST(MenuScreen, EachPageHasItsLabelsColoursAndPaintColumn) {
    struct Case {
        const char* tail;
        std::string key1;
        std::string key10;
        std::string end;
        std::string escape;
        uint8_t label;
        uint8_t description;
        int paintRight;
    };
    // clang-format off
    const Case cases[] = {
        { "1", "     F1 ",   "    F10 ",   "    End ",   " Escape ",   0xBC, 0xB9, 28 },
        { "2", "   Alt-F1 ", "  Alt-F10 ", "      End ", "   Escape ", 0xB9, 0xBC, 29 },
        { "3", "   Ctl-F1 ", "  Ctl-F10 ", "      End ", "   Escape ", 0xB4, 0xB1, 29 },
        { "4", "   Sh-F1 ",  "  Sh-F10 ",  "     End ",  "  Escape ",  0xB1, 0xB4, 29 },
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        MenuPc pc;
        pc.SetDescription(std::stoi(c.tail), 1, "First key");
        ASSERT_EQ(pc.StartUp(c.tail), Ending::ScriptEnded);
        const int length = static_cast<int>(c.key1.size()) + 28;
        EXPECT_EQ(pc.RowText(4, 21, length + 1), c.key1 + "First key" + Blanks(20));
        EXPECT_EQ(pc.RowText(15, 21, length), c.key10 + Blanks(28));
        EXPECT_EQ(pc.RowText(19, 21, length), c.end + Blanks(28));
        EXPECT_EQ(pc.RowText(21, 21, length), c.escape + "Exit to DOS" + Blanks(17));
        for (const int row : {4, 15, 19, 21}) {
            SCOPED_TRACE(row);
            EXPECT_EQ(pc.Attribute(row, 21), c.label);
            EXPECT_EQ(pc.Attribute(row, c.paintRight), c.label);
            EXPECT_EQ(pc.Attribute(row, c.paintRight + 1), c.description);
            EXPECT_EQ(pc.Attribute(row, 21 + length - 1), c.description);
            EXPECT_EQ(pc.Attribute(row, 21 + length), 0xBE);
        }
    }
}

TEST(MenuScreen, TitleIsCentredOrReplacedWhenBlank) {
    struct Case {
        std::string title;
        std::string shown;
        int column;
    };
    const Case cases[] = {
        {"", "TITLE OF THIS MENU", 32},
        {std::string(" \0 \0\0 ", 6), "TITLE OF THIS MENU", 32},
        {"A", "A", 41},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ12", "ABCDEFGHIJKLMNOPQRSTUVWXYZ12", 27},
        {"   Odd   ", "Odd", 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        MenuPc pc;
        pc.SetTitle(1, c.title);
        ASSERT_EQ(pc.StartUp(), Ending::ScriptEnded);
        const int length = static_cast<int>(c.shown.size());
        EXPECT_EQ(pc.RowText(2, 19, 44),
                  Blanks(c.column - 19) + c.shown + Blanks(62 - c.column - length + 1));
        EXPECT_EQ(pc.Attribute(2, c.column), 0x1A);
        EXPECT_EQ(pc.Attribute(2, c.column + length - 1), 0x1A);
        EXPECT_EQ(pc.Attribute(2, c.column - 1), 0x1E);
        EXPECT_EQ(pc.Attribute(2, c.column + length), 0x1E);
    }
}

TEST(MenuScreen, PageKeysGoRoundThePages) {
    struct Case {
        const char* tail;
        std::vector<pc::KeyWord> keys;
        int page;
        std::string title;
    };
    const Case cases[] = {
        {"", {keys::kPgUp}, 2, "Alternate Menu"},
        {"4", {keys::kPgUp}, 1, "Primary Menu"},
        {"1", {keys::kPgDn}, 4, "Shift Menu"},
        {"", {keys::kPgUp, keys::kPgUp}, 3, "Control Menu"},
        {"2", {keys::kPgDn, keys::kPgDn, keys::kPgDn}, 3, "Control Menu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "tail " << c.tail << ", page " << c.page);
        MenuPc pc;
        for (const pc::KeyWord key : c.keys) pc.host.Key(key);
        ASSERT_EQ(pc.StartUp(c.tail), Ending::ScriptEnded);
        EXPECT_EQ(pc.Menu().Shared().MenuPage, c.page);
        const int length = static_cast<int>(c.title.size());
        EXPECT_EQ(pc.RowText(2, 41 - length / 2, length), c.title);
        EXPECT_EQ(pc.RowText(4, 21, 4),
                  c.page == 1 ? "    " : "   " + std::string(1, "ACS"[c.page - 2]));
    }
}

// One zoom as the screen shows it: a tick passes after boxes 1, 2, 4, 5, 7, 8
// and 10, so boxes 3, 6 and 9 are never seen on their own.
std::vector<ZoomFrame> Zoom(uint8_t colour) {
    std::vector<ZoomFrame> frames;
    for (const int boxes : {1, 2, 4, 5, 7, 8, 10}) frames.push_back({colour, boxes});
    return frames;
}

TEST(MenuScreen, ZoomWaitsOneTickAfterAllButTheThirdSixthAndNinthBox) {
    const auto joined = [](std::vector<ZoomFrame> a, const std::vector<ZoomFrame>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* what;
        std::function<void(app::System&)> draw;
        std::vector<ZoomFrame> frames;
        uint32_t ticks;
        int page;
    };
    const Case cases[] = {
        {"ZoomBox", [](app::System& menu) { menu.Screen().ZoomBox(0x22); }, Zoom(0x22), 7, 1},
        {"DrawPage", [](app::System& menu) { menu.Screen().DrawPage(); }, Zoom(0xBE), 7, 1},
        {"NextPage", [](app::System& menu) { menu.Screen().NextPage(); },
         joined(Zoom(0x22), Zoom(0xBE)), 14, 2},
        {"PrevPage", [](app::System& menu) { menu.Screen().PrevPage(); },
         joined(Zoom(0x22), Zoom(0xBE)), 14, 4},
        {"RedrawPage", [](app::System& menu) { menu.Screen().RedrawPage(); }, {}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenuPc pc;
        app::System& menu = pc.Menu();
        menu.Shared().MenuPage = 1;
        menu.Screen().DrawFrame();
        const uint32_t before = pc.machine->TimerTicks();
        ASSERT_EQ(pc.Run([&] { c.draw(menu); }), Ending::Returned);
        EXPECT_EQ(pc.machine->TimerTicks() - before, c.ticks);
        EXPECT_EQ(pc.host.zoomFrames, c.frames);
        EXPECT_EQ(menu.Shared().MenuPage, c.page);
    }
}

TEST(MenuScreen, WithoutAnimationEveryScreenComesAtOnceAndEndsTheSame) {
    struct Case {
        const char* what;
        std::function<void(app::System&)> draw;
    };
    const Case cases[] = {
        {"ZoomBox in the key colour", [](app::System& menu) { menu.Screen().ZoomBox(0x22); }},
        {"ZoomBox in the code colour", [](app::System& menu) { menu.Screen().ZoomBox(0x44); }},
        {"DrawPage", [](app::System& menu) { menu.Screen().DrawPage(); }},
        {"NextPage", [](app::System& menu) { menu.Screen().NextPage(); }},
        {"PrevPage", [](app::System& menu) { menu.Screen().PrevPage(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto screenAfter = [&](bool animation, uint32_t& ticks, size_t& zoomFrames) {
            MenuPc pc;
            pc.animation = animation;
            app::System& menu = pc.Menu();
            menu.Shared().MenuPage = 3;
            menu.Screen().DrawFrame();
            menu.Screen().RedrawPage();
            const uint32_t before = pc.machine->TimerTicks();
            EXPECT_EQ(pc.Run([&] { c.draw(menu); }), Ending::Returned);
            ticks = pc.machine->TimerTicks() - before;
            zoomFrames = pc.host.zoomFrames.size();
            const std::span<const uint8_t> bytes = pc.machine->ActivePageBytes();
            return std::vector<uint8_t>(bytes.begin(), bytes.end());
        };
        uint32_t ticks = 0;
        size_t frames = 0;
        const std::vector<uint8_t> animated = screenAfter(true, ticks, frames);
        ASSERT_GT(ticks, 0u);
        const std::vector<uint8_t> atOnce = screenAfter(false, ticks, frames);
        EXPECT_EQ(ticks, 0u);
        EXPECT_EQ(frames, 0u);
        EXPECT_EQ(atOnce, animated);
    }
}

}  // namespace
}  // namespace fkmenu::apptest
