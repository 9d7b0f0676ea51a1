/*
 * Checks the screen layer on emulated video adapters by reading back cells, attributes, cursor
 * shapes, port reads and BIOS data. Detection comes first: it sets the adapter class, video
 * segment and retrace port, and the first drawing call triggers it if nobody has called it. The
 * printing, box and region tests then draw through that state, using rows and columns that count
 * from 1, and compare what reached the display memory. The field editor appears only because its
 * cursor lines depend on the detected adapter.
 */
#include <gtest/gtest.h>

#include "pc/bios_data_area.h"
#include "pc/keys.h"
#include "support/console_pc.h"

namespace fkmenu::console {
namespace {

using pc::Cell;
using pc::VideoAdapter;
using testing::ConsolePc;
namespace bda = pc::bda;
namespace keys = pc::keys;

// The defaulted comparison lets one EXPECT_EQ check start and end together.
struct Lines {
    uint8_t start = 0;
    uint8_t end = 0;
    bool operator==(const Lines&) const = default;
};

// One emulated adapter and what must follow from it. The class does not depend on the segment
// alone: classes 1, 2, 4 and 6 share B000h, and the rest use B800h. The MCGA display code 0Bh must
// give class 8 both with and without an EGA BIOS.
struct AdapterCase {
    const char* name;
    VideoAdapter adapter;
    uint16_t adapterClass;
    uint16_t segment;
    bool retrace;
    Lines overwrite;  // field editor cursor while editing
    Lines insert;
};

// The taller shape marks insert mode. The choice follows the class, not the segment: classes 1 and
// 2 expect these monochrome lines, while the EGA and VGA monochrome classes 4 and 6, also at
// B000h, expect the colour ones.
constexpr Lines kMonoOverwrite{12, 13}, kMonoInsert{6, 13};
constexpr Lines kColourOverwrite{6, 7}, kColourInsert{3, 7};

// Adapters that only the knobs make: no ready-made set-up answers this way.
constexpr VideoAdapter Knobs(uint8_t crtBase, bool displayCombination, uint8_t displayCode,
                             bool egaBios, uint8_t egaMonochrome, uint8_t egaSwitches) {
    // The initialisers are positional, so their order must match the fields of VideoAdapter. The
    // second value is derived from the base: true for B4h (port 3B4h), false for D4h (port 3D4h).
    return {crtBase,     crtBase == 0xB4, false,         displayCombination,
            displayCode, egaBios,         egaMonochrome, egaSwitches};
}

// clang-format off
const AdapterCase kAdapters[] = {
    {"monochrome",            VideoAdapter::Monochrome(),    1, 0xB000, false, kMonoOverwrite,   kMonoInsert},
    {"mono EGA, switches 6",  Knobs(0xB4, false, 0, true, 1, 0x06), 1, 0xB000, false, kMonoOverwrite, kMonoInsert},
    {"hercules",              VideoAdapter::Hercules(),      2, 0xB000, false, kMonoOverwrite,   kMonoInsert},
    {"colour graphics",       VideoAdapter::Cga(),           3, 0xB800, true,  kColourOverwrite, kColourInsert},
    {"EGA monochrome",        VideoAdapter::EgaMonochrome(), 4, 0xB000, false, kColourOverwrite, kColourInsert},
    {"EGA colour",            VideoAdapter::Ega(),           5, 0xB800, false, kColourOverwrite, kColourInsert},
    {"VGA monochrome",        VideoAdapter::VgaMonochrome(), 6, 0xB000, false, kColourOverwrite, kColourInsert},
    {"VGA code 8 at 3B4h",    Knobs(0xB4, true, 0x08, true, 1, 0x09), 6, 0xB000, false, kColourOverwrite, kColourInsert},
    {"VGA colour",            VideoAdapter::Vga(),           7, 0xB800, false, kColourOverwrite, kColourInsert},
    {"MCGA monochrome",       Knobs(0xD4, true, 0x0B, false, 0, 0),   8, 0xB800, false, kColourOverwrite, kColourInsert},
    {"MCGA via EGA fallback", Knobs(0xD4, true, 0x0B, true, 1, 0x06), 8, 0xB800, false, kColourOverwrite, kColourInsert},
    {"other combination",     Knobs(0xD4, true, 0x04, false, 0, 0),   9, 0xB800, false, kColourOverwrite, kColourInsert},
    {"EGA switches 6 colour", Knobs(0xD4, false, 0, true, 0, 0x06),   10, 0xB800, false, kColourOverwrite, kColourInsert},
    {"VGA mono at 3D4h",      Knobs(0xD4, true, 0x07, true, 0, 0x09), 11, 0xB800, false, kColourOverwrite, kColourInsert},
};
// clang-format on

TEST(DetectVideo, EachAdapterClassWithItsSegmentRetraceAndCursorLines) {
    for (const AdapterCase& c : kAdapters) {
        SCOPED_TRACE(c.name);
        ConsolePc pc(c.adapter);
        EXPECT_EQ(pc.screen.DetectVideo(), c.adapterClass);
        // Detecting again must give the same class, so repeated calls do no harm to the result.
        EXPECT_EQ(pc.screen.DetectVideo(), c.adapterClass);
        EXPECT_EQ(pc.screen.Video().segment, c.segment);
        // Only colour graphics, class 3, gets a status port to poll; 0 stands for no retrace wait.
        EXPECT_EQ(pc.screen.Video().retracePort, c.retrace ? 0x3DA : 0);

        // These counts are taken after detection, so port reads made while detecting do not affect
        // the comparison further down.
        const uint64_t colourReads = pc.host.PortReads(0x3DA);
        const uint64_t monoReads = pc.host.PortReads(0x3BA);
        pc.screen.PrintAt("Hi", 3, 5, 0x1E);
        pc.screen.PaintBox(3, 5, 3, 6, 0x4F);
        EXPECT_EQ(pc.RowText(3, 5, 2), "Hi");
        EXPECT_EQ(pc.CellAt(3, 6), (Cell{'i', 0x4F}));
        // Reads the adapter's own segment directly. Row 3, column 5 lies 2 rows of 160 bytes plus
        // 4 cells of 2 bytes in, at offset 328, where the character byte comes before its
        // attribute.
        EXPECT_EQ(pc.machine->ReadByte(c.segment, 2 * 80 * 2 + 2 * 4), 'H');

        // Two keys make two waits, and each wait records a cursor: the first is the overwrite
        // shape the editor starts with, the second the insert shape after the Insert key.
        pc.host.Key(keys::kInsert).Key(keys::kEnter);
        std::string text = "abc";
        int length = 0, code = 0;
        pc.editor.EditField(text, length, code, 0, 0, 0x07, 0x70, 5, 1);
        ASSERT_EQ(pc.cursors.size(), 2u);
        EXPECT_EQ((Lines{pc.cursors[0].startLine, pc.cursors[0].endLine}), c.overwrite);
        EXPECT_EQ((Lines{pc.cursors[1].startLine, pc.cursors[1].endLine}), c.insert);

        // The monochrome status port stays unread on all adapters, even those at B000h. Port 3DAh
        // is read only where a retrace port was detected.
        EXPECT_EQ(pc.host.PortReads(0x3BA), monoReads);
        if (c.retrace) {
            EXPECT_GT(pc.host.PortReads(0x3DA), colourReads);
        } else {
            EXPECT_EQ(pc.host.PortReads(0x3DA), colourReads);
        }
        EXPECT_TRUE(pc.machine->InterruptsEnabled());
    }
}

// A segment of 0 means detection has not run yet. The single-cell FillBox is enough to trigger it.
TEST(DetectVideo, RunsOnTheFirstScreenOperation) {
    ConsolePc pc(VideoAdapter::Cga());
    EXPECT_EQ(pc.screen.Video().segment, 0);
    pc.screen.FillBox(1, 1, 1, 1, 0x07);
    EXPECT_EQ(pc.screen.Video().AdapterClass, 3);
}

// Row 1 starts as "ABCDEFGHIJ" in attribute 1Eh, the rest of the screen 07h.
struct PrintCase {
    const char* name;
    const char* text;
    // The attribute is an int so that cases can pass values outside a byte, such as -1 and 14Fh.
    int row, column, attribute;
    const char* row1;    // first ten characters of row 1 after the call
    uint8_t attribute1;  // attribute of row 1, column 3
};

// Only the low byte of the attribute counts: 14Fh becomes 4Fh, and -1 becomes FFh, or 255, which
// keeps the colours already on the screen.
TEST(PrintAt, WritesCharactersAndAttributes) {
    // clang-format off
    const PrintCase cases[] = {
        {"empty text",        "",    1, 3, 0x4F, "ABCDEFGHIJ", 0x1E},
        {"new colour",        "xy",  1, 3, 0x4F, "ABxyEFGHIJ", 0x4F},
        {"255 keeps colours", "xy",  1, 3, 255,  "ABxyEFGHIJ", 0x1E},
        {"-1 as 255",         "xy",  1, 3, -1,   "ABxyEFGHIJ", 0x1E},
        {"only the low byte", "xy",  1, 3, 0x14F, "ABxyEFGHIJ", 0x4F},
    };
    // clang-format on
    for (const PrintCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConsolePc pc;
        pc.screen.PrintAt("ABCDEFGHIJ", 1, 1, 0x1E);
        pc.screen.PrintAt(c.text, c.row, c.column, c.attribute);
        EXPECT_EQ(pc.RowText(1, 1, 10), c.row1);
        EXPECT_EQ(pc.Attribute(1, 3), c.attribute1);
        EXPECT_EQ(pc.Attribute(1, 4), c.attribute1);
    }
}

// Display memory is one run of cells, so after column 80 comes column 1 of the next row. Starting
// at column 79, two letters fit in row 4 and the other two open row 5.
TEST(PrintAt, TextPastTheLastColumnWrapsIntoTheNextRow) {
    ConsolePc pc;
    pc.screen.PrintAt("WRAP", 4, 79, 0x2F);
    EXPECT_EQ(pc.RowText(4, 79, 2), "WR");
    EXPECT_EQ(pc.RowText(5, 1, 3), "AP ");
    EXPECT_EQ(pc.Attribute(5, 2), 0x2F);
}

TEST(PrintAt, AsksTheColumnCountOnEveryCall) {
    ConsolePc pc;
    pc.screen.PrintAt("a", 2, 1, 0x07);
    EXPECT_EQ(pc.RowText(2, 1, 1), "a");
    // A 40-column mode: row 2 starts 80 bytes in, which the 80-column view shows at row 1.
    pc.machine->WriteWord(bda::kSegment, bda::kColumns, 40);
    pc.screen.PrintAt("b", 2, 1, 0x07);
    // With 40 columns, row 2 begins at cell 40 counted from 0, which is column 41 of row 1 in the
    // 80-column view. A remembered count of 80 would have put the letter over the "a" instead.
    EXPECT_EQ(pc.RowText(1, 41, 1), "b");
}

struct BoxCase {
    const char* name;
    bool paint;  // PaintBox, else FillBox
    int top, left, bottom, right, attribute;
    const char* rows[3];  // columns 1 to 4 of rows 1 to 3 afterwards
    uint8_t attributes[3][4];
};

// Both edges of the rectangle are inclusive. Filling blanks the characters and treats 255 as
// keeping the colours, while painting leaves the characters alone and writes 255 as the real
// attribute FFh. Filling rows 1 to 2, columns 2 to 3, therefore turns "abcd" into "a  d" in two
// rows and leaves the third.
TEST(Boxes, FillAndPaintTouchExactlyTheRectangle) {
    // Before each case rows 1 to 3 hold "abcd" in attribute 1Eh.
    // clang-format off
    const BoxCase cases[] = {
        {"fill", false, 1, 2, 2, 3, 0x4F, {"a  d", "a  d", "abcd"},
         {{0x1E, 0x4F, 0x4F, 0x1E}, {0x1E, 0x4F, 0x4F, 0x1E}, {0x1E, 0x1E, 0x1E, 0x1E}}},
        {"fill 255 keeps colours", false, 2, 1, 3, 4, 255, {"abcd", "    ", "    "},
         {{0x1E, 0x1E, 0x1E, 0x1E}, {0x1E, 0x1E, 0x1E, 0x1E}, {0x1E, 0x1E, 0x1E, 0x1E}}},
        {"fill one cell", false, 2, 3, 2, 3, 0x70, {"abcd", "ab d", "abcd"},
         {{0x1E, 0x1E, 0x1E, 0x1E}, {0x1E, 0x1E, 0x70, 0x1E}, {0x1E, 0x1E, 0x1E, 0x1E}}},
        {"paint 255 is an attribute", true, 1, 1, 3, 2, 255, {"abcd", "abcd", "abcd"},
         {{0xFF, 0xFF, 0x1E, 0x1E}, {0xFF, 0xFF, 0x1E, 0x1E}, {0xFF, 0xFF, 0x1E, 0x1E}}},
        {"paint one cell", true, 3, 4, 3, 4, 0x2A, {"abcd", "abcd", "abcd"},
         {{0x1E, 0x1E, 0x1E, 0x1E}, {0x1E, 0x1E, 0x1E, 0x1E}, {0x1E, 0x1E, 0x1E, 0x2A}}},
    };
    // clang-format on
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConsolePc pc;
        for (int row = 1; row <= 3; ++row) pc.screen.PrintAt("abcd", row, 1, 0x1E);
        if (c.paint) {
            pc.screen.PaintBox(c.top, c.left, c.bottom, c.right, c.attribute);
        } else {
            pc.screen.FillBox(c.top, c.left, c.bottom, c.right, c.attribute);
        }
        for (int row = 1; row <= 3; ++row) {
            SCOPED_TRACE(row);
            EXPECT_EQ(pc.RowText(row, 1, 4), c.rows[row - 1]);
            for (int column = 1; column <= 4; ++column) {
                EXPECT_EQ(pc.Attribute(row, column), c.attributes[row - 1][column - 1]);
            }
        }
        // Some cases reach column 4 or row 3, so these neighbours catch a box that runs one cell
        // too far right or down.
        EXPECT_EQ(pc.CellAt(1, 5), Cell{});
        EXPECT_EQ(pc.CellAt(4, 1), Cell{});
    }
}

// Cells are saved row by row: two rows of three columns give six, and index 3 is the first cell of
// the second row, the 't' of "two".
TEST(Regions, SaveThenRestoreBringsBackTheCells) {
    ConsolePc pc;
    pc.screen.PrintAt("one", 10, 20, 0x1E);
    pc.screen.PrintAt("two", 11, 20, 0x2F);
    std::vector<Cell> saved;
    pc.screen.SaveRegion(10, 20, 11, 22, saved);
    ASSERT_EQ(saved.size(), 6u);
    EXPECT_EQ(saved[3], (Cell{'t', 0x2F}));

    // Wiping all 25 rows with attribute 00h makes restored cells easy to tell from the rest.
    pc.screen.FillBox(1, 1, 25, 80, 0x00);
    pc.screen.RestoreRegion(10, 20, 11, 22, saved);
    // Reading from column 19 for five columns includes one cell on each side of the region, which
    // must still be blank.
    EXPECT_EQ(pc.RowText(10, 19, 5), " one ");
    EXPECT_EQ(pc.RowText(11, 19, 5), " two ");
    EXPECT_EQ(pc.Attribute(11, 22), 0x2F);
    EXPECT_EQ(pc.Attribute(11, 23), 0x00);
}

// Hiding sets bit 20h of the start line, and showing keeps only its low five bits: C3h becomes E3h
// and then 03h. The end line is the same throughout.
TEST(Cursor, OffThenOnKeepsTheScanLines) {
    struct Case {
        uint8_t start, end;
        uint8_t offStart, onStart;
    };
    // clang-format off
    const Case cases[] = {
        {0x06, 0x07, 0x26, 0x06},
        {0x0B, 0x0C, 0x2B, 0x0B},
        {0xC3, 0x07, 0xE3, 0x03},  // stray high bits are cleared by CursorOn
    };
    // clang-format on
    for (const Case& c : cases) {
        // Without the cast the trace would print the byte as a character.
        SCOPED_TRACE(static_cast<int>(c.start));
        ConsolePc pc;
        pc.machine->SetCursorShape(c.start, c.end);
        pc.screen.CursorOff();
        EXPECT_EQ(pc.machine->ActiveCursor().startLine, c.offStart);
        EXPECT_EQ(pc.machine->ActiveCursor().endLine, c.end);
        pc.screen.CursorOn();
        EXPECT_EQ(pc.machine->ActiveCursor().startLine, c.onStart);
        EXPECT_EQ(pc.machine->ActiveCursor().endLine, c.end);
    }
}

// In the mode control byte, bit 20h stands for blinking, so 29h turns into 09h when it is cleared.
// On colour EGA and VGA blinking stops through the BIOS and the byte remains 29h here; VGA
// monochrome goes through the port like the older adapters.
TEST(BlinkOff, ChoosesThePortOrTheBiosByAdapter) {
    struct Case {
        const char* name;
        VideoAdapter adapter;
        uint8_t modeControl;  // 0040:0065 afterwards: 09h when a port was written
    };
    // clang-format off
    const Case cases[] = {
        {"monochrome",      VideoAdapter::Monochrome(),    0x09},
        {"VGA monochrome",  VideoAdapter::VgaMonochrome(), 0x09},
        {"EGA colour",      VideoAdapter::Ega(),           0x29},
        {"VGA colour",      VideoAdapter::Vga(),           0x29},
        {"colour graphics", VideoAdapter::Cga(),           0x09},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsolePc pc(c.adapter);
        // Blinking must be on at the start, or the check after BlinkOff would pass without proving
        // anything.
        ASSERT_TRUE(pc.machine->BlinkEnabled());
        pc.screen.BlinkOff();
        EXPECT_FALSE(pc.machine->BlinkEnabled());
        EXPECT_EQ(pc.machine->ReadByte(bda::kSegment, bda::kModeControl), c.modeControl);
        // A second call must leave blinking off, which a toggle would not.
        pc.screen.BlinkOff();
        EXPECT_FALSE(pc.machine->BlinkEnabled());
    }
}

}  // namespace
}  // namespace fkmenu::console
