// The menu screen after start-up: frame, shadow, panel, the page lines in each
// page's colours, titles, and turning the pages.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pc/keys.h"
#include "support/golden_screen.h"
#include "support/menu_pc.h"

namespace fkmenu::testing {
namespace {

namespace keys = pc::keys;

// A negative n would turn into a huge size_t and make the string constructor throw, so callers
// whose count is computed from a column and a text length must keep it at zero or above.
std::string Blanks(int n) {
    return std::string(static_cast<size_t>(n), ' ');
}

// The screen after start-up, whole. The frame's two patterns alternate by row
// and are offset by two columns; the shadow lies left of and below the panel,
// not on row 2; the label colour paints the empty rows between the groups too;
// each description runs 28 columns from column 29; the clock line is centred on
// row 23.
TEST(MenuScreen, LayoutAfterStartUp) {
    // With no command tail and no scripted key, the menu opens on page 1 and stops at its first
    // wait for a key. That is why the expected ending is ScriptEnded and not Returned.
    MenuPc pc;
    ASSERT_EQ(pc.StartUp(), Ending::ScriptEnded);

    // The expected screen is two grids of 25 rows by 80 columns, one for characters and one for
    // colours, so a cell with the right letter in the wrong colour still fails.
    GoldenScreen golden;
    // These three characters stand for code page 437 bytes in the text grid. The titles, labels
    // and clock line below contain none of them, so the drawing characters cannot be confused with
    // real text.
    golden.characters = {{'^', 0xC1}, {'v', 0xC2}, {'-', 0xC4}};  // up tee, down tee, line
    // Each value is a text attribute with the background in the high half and the foreground in
    // the low half. Table area, labels and descriptions share background B, so on blank cells only
    // this grid tells them apart.
    golden.colours = {
        {'P', 0xCF},  // the frame's pattern
        {'s', 0x47},  // the shadow
        {'b', 0x1E},  // the panel
        {'t', 0x1A},  // the title
        {'c', 0xBE},  // the table area
        {'l', 0xBC},  // page 1's labels
        {'d', 0xB9},  // page 1's descriptions
    };
    // clang-format off
    golden.text = {
        "^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-",
        "v-^-v-^-v-^-v-^-v-                Primary Menu                ^-v-^-v-^-v-^-v-^-",
        "^-v-^-v-^-v-^-v-^-                                            v-^-v-^-v-^-v-^-v-",
        "v-^-v-^-v-^-v-^-v-       F1                                   ^-v-^-v-^-v-^-v-^-",
        "^-v-^-v-^-v-^-v-^-       F2                                   v-^-v-^-v-^-v-^-v-",
        "v-^-v-^-v-^-v-^-v-       F3                                   ^-v-^-v-^-v-^-v-^-",
        "^-v-^-v-^-v-^-v-^-       F4                                   v-^-v-^-v-^-v-^-v-",
        "v-^-v-^-v-^-v-^-v-                                            ^-v-^-v-^-v-^-v-^-",
        "^-v-^-v-^-v-^-v-^-       F5                                   v-^-v-^-v-^-v-^-v-",
        "v-^-v-^-v-^-v-^-v-       F6                                   ^-v-^-v-^-v-^-v-^-",
        "^-v-^-v-^-v-^-v-^-       F7                                   v-^-v-^-v-^-v-^-v-",
        "v-^-v-^-v-^-v-^-v-       F8                                   ^-v-^-v-^-v-^-v-^-",
        "^-v-^-v-^-v-^-v-^-                                            v-^-v-^-v-^-v-^-v-",
        "v-^-v-^-v-^-v-^-v-       F9                                   ^-v-^-v-^-v-^-v-^-",
        "^-v-^-v-^-v-^-v-^-      F10                                   v-^-v-^-v-^-v-^-v-",
        "v-^-v-^-v-^-v-^-v-      F11                                   ^-v-^-v-^-v-^-v-^-",
        "^-v-^-v-^-v-^-v-^-      F12                                   v-^-v-^-v-^-v-^-v-",
        "v-^-v-^-v-^-v-^-v-                                            ^-v-^-v-^-v-^-v-^-",
        "^-v-^-v-^-v-^-v-^-      End                                   v-^-v-^-v-^-v-^-v-",
        "v-^-v-^-v-^-v-^-v-     Home                                   ^-v-^-v-^-v-^-v-^-",
        "^-v-^-v-^-v-^-v-^-   Escape Exit to DOS                       v-^-v-^-v-^-v-^-v-",
        "v-^-v-^-v-^-v-^-v-                                            ^-v-^-v-^-v-^-v-^-",
        "^-v-^-v-^-v-^-v-^-       Sunday    05 May 91     2:05 PM      v-^-v-^-v-^-v-^-v-",
        "v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-",
        "^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-^-v-",
    };
    // A page 1 table row reads across as frame in columns 1 to 16, shadow 17 to 18, panel edge 19
    // to 20, labels 21 to 28, descriptions 29 to 56, table area 57 to 60, panel edge 61 to 62,
    // then frame again. A change to a label width or to the description length moves these
    // borders.
    golden.attributes = {
        "PPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPP",
        "PPPPPPPPPPPPPPPPPPbbbbbbbbbbbbbbbbttttttttttttbbbbbbbbbbbbbbbbPPPPPPPPPPPPPPPPPP",
        "PPPPPPPPPPPPPPPPssbbccccccccccccccccccccccccccccccccccccccccbbPPPPPPPPPPPPPPPPPP",
        "PPPPPPPPPPPPPPPPssbbllllllllddddddddddddddddddddddddddddccccbbPPPPPPPPPPPPPPPPPP",
        "PPPPPPPPPPPPPPPPssbbllllllllddddddddddddddddddddddddddddccccbbPPPPPPPPPPPPPPPPPP",
        "PPPPPPPPPPPPPPPPssbbllllllllddddddddddddddddddddddddddddccccbbPPPPPPPPPPPPPPPPPP",
        "PPPPPPPPPPPPPPPPssbbllllllllddddddddddddddddddddddddddddccccbbPPPPPPPPPPPPPPPPPP",
        "PPPPPPPPPPPPPPPPssbbllllllllccccccccccccccccccccccccccccccccbbPPPPPPPPPPPPPPPPPP",
        "PPPPPPPPPPPPPPPPssbbllllllllddddddddddddddddddddddddddddccccbbPPPPPPPPPPPPPPPPPP",
        "PPPPPPPPPPPPPPPPssbbllllllllddddddddddddddddddddddddddddccccbbPPPPPPPPPPPPPPPPPP",
        "PPPPPPPPPPPPPPPPssbbllllllllddddddddddddddddddddddddddddccccbbPPPPPPPPPPPPPPPPPP",
        "PPPPPPPPPPPPPPPPssbbllllllllddddddddddddddddddddddddddddccccbbPPPPPPPPPPPPPPPPPP",
        "PPPPPPPPPPPPPPPPssbbllllllllccccccccccccccccccccccccccccccccbbPPPPPPPPPPPPPPPPPP",
        "PPPPPPPPPPPPPPPPssbbllllllllddddddddddddddddddddddddddddccccbbPPPPPPPPPPPPPPPPPP",
        "PPPPPPPPPPPPPPPPssbbllllllllddddddddddddddddddddddddddddccccbbPPPPPPPPPPPPPPPPPP",
        "PPPPPPPPPPPPPPPPssbbllllllllddddddddddddddddddddddddddddccccbbPPPPPPPPPPPPPPPPPP",
        "PPPPPPPPPPPPPPPPssbbllllllllddddddddddddddddddddddddddddccccbbPPPPPPPPPPPPPPPPPP",
        "PPPPPPPPPPPPPPPPssbbllllllllccccccccccccccccccccccccccccccccbbPPPPPPPPPPPPPPPPPP",
        "PPPPPPPPPPPPPPPPssbbllllllllddddddddddddddddddddddddddddccccbbPPPPPPPPPPPPPPPPPP",
        "PPPPPPPPPPPPPPPPssbbllllllllddddddddddddddddddddddddddddccccbbPPPPPPPPPPPPPPPPPP",
        "PPPPPPPPPPPPPPPPssbbllllllllddddddddddddddddddddddddddddccccbbPPPPPPPPPPPPPPPPPP",
        "PPPPPPPPPPPPPPPPssbbccccccccccccccccccccccccccccccccccccccccbbPPPPPPPPPPPPPPPPPP",
        "PPPPPPPPPPPPPPPPssbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbPPPPPPPPPPPPPPPPPP",
        "PPPPPPPPPPPPPPPPssssssssssssssssssssssssssssssssssssssssssssPPPPPPPPPPPPPPPPPPPP",
        "PPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPP",
    };
    // clang-format on
    EXPECT_TRUE(ScreenIs(pc.Shot(), golden));
}

// The label text and the label colour have separate widths. On pages 2 and 3 the label takes ten
// columns, 21 to 30, but its colour ends at column 29, so the blank in column 30 already has the
// description colour. On page 4 the nine columns of text and the colour both end at 29, and on
// page 1 both end at 28.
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
        // The description has to be in the program file before StartUp reads it. The tail doubles
        // as the page number here, so the text lands on the page that the menu opens.
        pc.SetDescription(std::stoi(c.tail), 1, "First key");
        ASSERT_EQ(pc.StartUp(c.tail), Ending::ScriptEnded);
        // This counts the label plus its 28 description columns: 36 on page 1, which covers
        // columns 21 to 56, and 38 on page 2, which ends at column 58.
        const int length = static_cast<int>(c.key1.size()) + 28;
        // One cell more than the field is read. "First key" has 9 characters and 20 blanks follow,
        // 29 in all, so the cell just past the description must be blank too.
        EXPECT_EQ(pc.RowText(4, 21, length + 1), c.key1 + "First key" + Blanks(20));
        EXPECT_EQ(pc.RowText(15, 21, length), c.key10 + Blanks(28));
        EXPECT_EQ(pc.RowText(19, 21, length), c.end + Blanks(28));
        EXPECT_EQ(pc.RowText(21, 21, length), c.escape + "Exit to DOS" + Blanks(17));
        // These are the rows of key 1, key 10, End and Escape. On each one the colour is probed on
        // both sides of its two changes, label to description and description to table area, so a
        // shift by one column in either direction fails.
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

// A title is stripped of its outer blanks and then starts at column 41 minus half its length,
// rounded down. "Odd" has 3 characters and starts at 41 - 1 = 40; the 28-character title starts at
// 41 - 14 = 27.
TEST(MenuScreen, TitleIsCentredOrReplacedWhenBlank) {
    struct Case {
        std::string title;
        std::string shown;
        int column;
    };
    // The second title is built with an explicit length of 6 because it holds NUL bytes; without
    // the length the string would end at the first one. Blanks and NULs in any mix count as an
    // empty title, which brings up the replacement text.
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
        // Columns 19 to 62 are the full width of the panel. For "A" that makes 22 blanks, the
        // letter and 21 blanks, 44 cells together, so leftovers on either side of the title would
        // show up.
        EXPECT_EQ(pc.RowText(2, 19, 44),
                  Blanks(c.column - 19) + c.shown + Blanks(62 - c.column - length + 1));
        // The title colour covers the stripped text only: its first and last cells have it, and
        // the neighbours on both sides keep the panel colour. For "   Odd   " that is columns 40
        // to 42.
        EXPECT_EQ(pc.Attribute(2, c.column), 0x1A);
        EXPECT_EQ(pc.Attribute(2, c.column + length - 1), 0x1A);
        EXPECT_EQ(pc.Attribute(2, c.column - 1), 0x1E);
        EXPECT_EQ(pc.Attribute(2, c.column + length), 0x1E);
    }
}

// PgUp moves to the next higher page and PgDn to the next lower one, with a wrap at both ends.
// Three PgDn from page 2 therefore pass through 1 and 4 and stop at 3.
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
        // The keys are queued before StartUp because the menu takes them while it runs. Once they
        // are used up, the next wait ends the script with the last page on screen.
        for (const pc::KeyWord key : c.keys) pc.host.Key(key);
        ASSERT_EQ(pc.StartUp(c.tail), Ending::ScriptEnded);
        // Menu() hands back the System that StartUp already made, so this is the page number left
        // by the key presses and not a fresh default.
        EXPECT_EQ(pc.Menu().Shared().MenuPage, c.page);
        const int length = static_cast<int>(c.title.size());
        EXPECT_EQ(pc.RowText(2, 41 - length / 2, length), c.title);
        // The first four label cells tell the pages apart: page 1 has blanks there, the others
        // three blanks and the first letter of Alt, Ctl or Sh. The letter is wrapped in a string
        // because adding a char to a literal would move the pointer instead of appending.
        EXPECT_EQ(pc.RowText(4, 21, 4),
                  c.page == 1 ? "    " : "   " + std::string(1, "ACS"[c.page - 2]));
    }
}

// One zoom as the screen shows it: a tick passes after boxes 1, 2, 4, 5, 7, 8
// and 10, so boxes 3, 6 and 9 are never seen on their own.
std::vector<ZoomFrame> Zoom(uint8_t colour) {
    std::vector<ZoomFrame> frames;
    // Seven frames at one tick each make 7 ticks for a zoom. A page turn zooms twice, first in 22h
    // and then in BEh, and so takes 14.
    for (const int boxes : {1, 2, 4, 5, 7, 8, 10}) frames.push_back({colour, boxes});
    return frames;
}

TEST(MenuScreen, ZoomWaitsOneTickAfterAllButTheThirdSixthAndNinthBox) {
    // The first list is taken by value, so appending to it leaves the caller's list alone.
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
    // RedrawPage is the one entry with no frames and no ticks: it puts the page up without a zoom.
    // NextPage and PrevPage start from page 1 and so end on 2 and 4.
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
        // StartUp is not run here, so the page number must be set by hand before anything is
        // drawn.
        menu.Shared().MenuPage = 1;
        menu.Screen().DrawFrame();
        // The count starts after DrawFrame, so only the drawing under test is timed. The list of
        // zoom frames is not reset, which means that DrawFrame itself must not add any.
        const uint32_t before = pc.machine->TimerTicks();
        ASSERT_EQ(pc.Run([&] { c.draw(menu); }), Ending::Returned);
        EXPECT_EQ(pc.machine->TimerTicks() - before, c.ticks);
        EXPECT_EQ(pc.zoomFrames, c.frames);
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
        // Every call builds a new menu, so the two runs share no state and start from the same
        // screen. The checks inside are EXPECT and not ASSERT because the lambda returns a value,
        // and ASSERT only works where the return type is void.
        auto screenAfter = [&](bool animation, uint32_t& ticks, size_t& zoomFrames) {
            MenuPc pc;
            // The setting has to be in place before the first call of Menu(), since the System is
            // made there and takes it over at that point.
            pc.animation = animation;
            app::System& menu = pc.Menu();
            menu.Shared().MenuPage = 3;
            menu.Screen().DrawFrame();
            // Page 3 is put up first so that a bare ZoomBox also has a filled table to paint over.
            menu.Screen().RedrawPage();
            const uint32_t before = pc.machine->TimerTicks();
            EXPECT_EQ(pc.Run([&] { c.draw(menu); }), Ending::Returned);
            ticks = pc.machine->TimerTicks() - before;
            zoomFrames = pc.zoomFrames.size();
            return pc.Shot();
        };
        uint32_t ticks = 0;
        size_t frames = 0;
        const ScreenShot animated = screenAfter(true, ticks, frames);
        // The animated run must have taken time; otherwise the comparison with the instant one
        // would prove nothing.
        ASSERT_GT(ticks, 0u);
        const ScreenShot atOnce = screenAfter(false, ticks, frames);
        EXPECT_EQ(ticks, 0u);
        EXPECT_EQ(frames, 0u);
        // Both ways of drawing must leave the same final screen; the setting may change only the
        // steps in between.
        EXPECT_TRUE(SameScreen(atOnce, animated));
    }
}

}  // namespace
}  // namespace fkmenu::testing
