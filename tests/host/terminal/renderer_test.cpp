/*
 * Pins the exact bytes the renderer sends for small hand-made frames, and then the traits that
 * DetectTraits works out from made-up environments. The usual path renders one frame to set what
 * the terminal shows, changes a few cells or the cursor, and compares the next string with a
 * literal. A renderer carries the screen, the pen and the cursor's place from one Render to the
 * next, so the order of calls in a test is part of what it expects. Frames count rows and columns
 * from 0 and escape sequences from 1: the cell at 12, 40 is reached by "\x1b[13;41H".
 */
#include "host/terminal/renderer.h"

#include <gtest/gtest.h>

#include <string>

#include "host/terminal/capabilities.h"
#include "support/terminal_traits.h"

namespace fkmenu::host::terminal {
namespace {

using ::fkmenu::testing::Traits;

// What the renderer sends for `after` once the terminal shows `before`.
std::string Change(const TerminalTraits& traits, const Frame& before, const Frame& after) {
    // A new renderer for each call, so that no pen or cursor place is left over from another case.
    Renderer renderer(traits);
    // The first frame goes out whole, with a clear screen; its bytes are dropped so that the
    // result holds the difference alone.
    renderer.Render(before);
    return renderer.Render(after);
}

// A blank frame but for one cell. With `blink` true, bit 7 of the attribute makes the cell blink;
// with false it brightens the background, so the same attribute byte gives other bytes.
Frame WithCell(int row, int column, pc::Cell cell, bool blink = true) {
    Frame frame;
    frame.blink = blink;
    frame.At(row, column) = cell;
    return frame;
}

TEST(RendererTest, OneCellChangeSendsOnlyThatCell) {
    struct Case {
        const char* name;
        TerminalTraits traits;
        pc::Cell cell;
        std::string expected;
    };
    // Attribute 0x1E is foreground 14 on background 1. In 16 colours, 14 is bright yellow (93) and
    // 1 is blue, which ANSI numbers 4 (44), because the adapter and ANSI order red and blue
    // differently. 'X' in 0x07 needs no colours at all: the blank cells drawn before it left that
    // pen behind.
    const Case cases[] = {
        {"same colours", Traits(ColourMode::Ansi16), {'X', 0x07}, "\x1b[13;41HX\x1b[H"},
        {"16 colours", Traits(ColourMode::Ansi16), {'X', 0x1E}, "\x1b[13;41H\x1b[93;44mX\x1b[H"},
        {"256 colours",
         Traits(ColourMode::Indexed256),
         {'X', 0x1E},
         "\x1b[13;41H\x1b[38;5;227;48;5;19mX\x1b[H"},
        {"24-bit colour",
         Traits(ColourMode::TrueColour),
         {'X', 0x1E},
         "\x1b[13;41H\x1b[38;2;255;255;85;48;2;0;0;170mX\x1b[H"},
        {"brown, exactly",
         Traits(ColourMode::TrueColour),
         {'X', 0x60},
         "\x1b[13;41H\x1b[38;2;0;0;0;48;2;170;85;0mX\x1b[H"},
        {"Linux console: bright foreground as bold",
         Traits(ColourMode::Ansi16, true),
         {'X', 0x1E},
         "\x1b[13;41H\x1b[33;44;1mX\x1b[H"},
        {"monochrome bright",
         Traits(ColourMode::Monochrome),
         {'X', 0x0F},
         "\x1b[13;41H\x1b[1mX\x1b[H"},
    };
    // The hidden cursor goes back to its place, the top left corner here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Change(c.traits, Frame{}, WithCell(12, 40, c.cell)), c.expected);
    }
}

TEST(RendererTest, OneCellChangeIn16ColoursStaysSmall) {
    // The pen left behind by the last change is reused: a clock digit costs its move
    // there and the cursor's way back to its place.
    Renderer renderer(Traits(ColourMode::Ansi16));
    // This one frame is changed in place between calls, so the renderer has to compare with its
    // own record of what it sent; a reference to the caller's frame would never show a difference.
    Frame frame;
    renderer.Render(frame);
    frame.At(24, 70) = {'1', 0x1E};
    renderer.Render(frame);
    frame.At(24, 70) = {'2', 0x1E};
    EXPECT_EQ(renderer.Render(frame), "\x1b[25;71H2\x1b[H");
    // An unchanged frame gives an empty string, without even a cursor move.
    EXPECT_EQ(renderer.Render(frame), "");
}

TEST(RendererTest, Attribute7BlinksOrBrightensTheBackground) {
    struct Case {
        const char* name;
        TerminalTraits traits;
        bool blink;
        std::string sgr;
    };
    // Attribute 0xC7 is foreground 7 on background 4 with bit 7 set. Blinking, it is red (41) plus
    // blink (5); otherwise the background becomes 12, bright red (101). Foreground 7 is already in
    // the pen and is not sent. The Linux console gets the same bytes both ways, and monochrome has
    // no bright background, so there the bit is dropped.
    const Case cases[] = {
        {"16 colours, blinking", Traits(ColourMode::Ansi16), true, "\x1b[41;5m"},
        {"16 colours, bright background", Traits(ColourMode::Ansi16), false, "\x1b[101m"},
        {"24-bit, bright background", Traits(ColourMode::TrueColour), false,
         "\x1b[48;2;255;85;85m"},
        {"Linux console, blinking", Traits(ColourMode::Ansi16, true), true, "\x1b[41;5m"},
        {"Linux console, bright background through blink", Traits(ColourMode::Ansi16, true), false,
         "\x1b[41;5m"},
        {"monochrome, blinking", Traits(ColourMode::Monochrome), true, "\x1b[5m"},
        {"monochrome, no blink", Traits(ColourMode::Monochrome), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both frames have the same blink setting, so the cell is the only thing that differs.
        Frame before;
        before.blink = c.blink;
        EXPECT_EQ(Change(c.traits, before, WithCell(12, 40, {'X', 0xC7}, c.blink)),
                  "\x1b[13;41H" + c.sgr + "X\x1b[H");
    }
}

// Switching blink changes how a cell looks while its character and attribute stay the same, so
// comparing cells alone would miss it. 'A' (0xC7) turns from blinking on red to steady on bright
// red and is sent again; 'B' (0x47) has no bit 7 and is left alone.
TEST(RendererTest, BlinkOffRedrawsOnlyCellsWithBit7) {
    Renderer renderer(Traits(ColourMode::Ansi16));
    Frame frame;
    frame.At(3, 5) = {'A', 0xC7};
    frame.At(3, 6) = {'B', 0x47};
    renderer.Render(frame);
    frame.blink = false;
    EXPECT_EQ(renderer.Render(frame), "\x1b[4;6H\x1b[101mA\x1b[H");
}

TEST(RendererTest, MonochromeShowsAsTheMonochromeAdapter) {
    struct Case {
        uint8_t attribute;
        std::string expected;  // between the cursor's way there and back
    };
    // The four unseen attributes, 0x00, 0x08, 0x80 and 0x88, send a space with no sequence before
    // it, not even for bold or blink. The space is sent although a blank stood there before,
    // because the cell itself has changed.
    const Case cases[] = {
        {0x07, "A"},           // normal
        {0x0F, "\x1b[1mA"},    // bright
        {0x01, "\x1b[4mA"},    // underline
        {0x09, "\x1b[1;4mA"},  // bright underline
        {0x70, "\x1b[7mA"},    // reverse
        {0x00, " "},           // invisible
        {0x08, " "},          {0x80, " "},
        {0x88, " "},          {0x1F, "\x1b[1mA"},  // colours mean nothing here
    };
    for (const Case& c : cases) {
        // The cast to int makes the message print a number; a uint8_t would be printed as a
        // character.
        SCOPED_TRACE(::testing::Message() << "attribute " << std::hex << int{c.attribute});
        // The cell is at column 1 and the cursor rests at column 0. Writing the blank between them
        // takes one byte, less than any escape sequence, and a carriage return brings the cursor
        // back.
        EXPECT_EQ(
            Change(Traits(ColourMode::Monochrome), Frame{}, WithCell(0, 1, {'A', c.attribute})),
            " " + c.expected + "\r");
    }
}

TEST(RendererTest, TextInItsOwnBackgroundColourNeverShows) {
    // The access prompt hides what is typed by drawing it in the background's
    // colour; no terminal may give the character away.
    struct Case {
        const char* name;
        TerminalTraits traits;
        uint8_t attribute;
    };
    // In each attribute the two halves are equal, as in 0xCC, foreground 12 on background 12. The
    // Linux console is the hard case: it shows a bright foreground as bold and a bright background
    // through blink, so the two would not match on the screen, and a blank has to be sent instead
    // of the character.
    const Case cases[] = {
        {"16 colours, bright", Traits(ColourMode::Ansi16), 0xCC},
        {"Linux console, bright", Traits(ColourMode::Ansi16, true), 0xCC},
        {"Linux console, plain", Traits(ColourMode::Ansi16, true), 0x22},
        {"24-bit colour", Traits(ColourMode::TrueColour), 0x99},
        {"monochrome", Traits(ColourMode::Monochrome), 0x33},
        {"monochrome, bright", Traits(ColourMode::Monochrome), 0xEE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Blink is off in both frames because with it on, 0xCC would mean 12 on 4, which is
        // readable text. Only the character changes, from a space to 'K', as when a key is typed
        // at the prompt.
        const std::string out = Change(c.traits, WithCell(1, 18, {' ', c.attribute}, false),
                                       WithCell(1, 18, {'K', c.attribute}, false));
        // The search covers the escape sequences too, so an erase-line sequence, which ends in
        // 'K', would also fail here.
        EXPECT_EQ(out.find('K'), std::string::npos) << out;
    }
}

TEST(RendererTest, CharactersAsCodePage437Shows) {
    struct Case {
        uint8_t character;
        std::string utf8;
    };
    const Case cases[] = {
        {0x01, "\xE2\x98\xBA"},  // ☺
        {0x7F, "\xE2\x8C\x82"},  // ⌂
        {0xC9, "\xE2\x95\x94"},  // ╔
        {0xB0, "\xE2\x96\x91"},  // ░
        {0x00, " "},
        {'a', "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "byte " << std::hex << int{c.character});
        const Frame after = WithCell(0, 1, {c.character, 0x07});
        // From the cursor's place at the top left corner over the blank there, and back.
        EXPECT_EQ(Change(Traits(ColourMode::Ansi16), Frame{}, after), " " + c.utf8 + "\r");
        // Without UTF-8 a character becomes one printable ASCII byte, so that the columns stay in
        // line.
        const std::string ascii = Change(Traits(ColourMode::Ansi16, false, false), Frame{}, after);
        ASSERT_EQ(ascii.size(), 3u);
        const char standIn = ascii[1];
        EXPECT_TRUE(standIn >= 0x20 && standIn < 0x7F) << int{standIn};
        // Printable ASCII has to stand for itself. 0x7F is left out: it is a glyph in code page
        // 437 but a control character in ASCII.
        if (c.character >= 0x20 && c.character < 0x7F) {
            EXPECT_EQ(standIn, c.character);
        }
    }
}

TEST(RendererTest, CursorShapeFollowsTheScanLines) {
    struct Case {
        uint8_t start;
        uint8_t end;
        CursorLook look;
    };
    const Case cases[] = {
        {6, 7, {true, CursorShape::Underline}},      // overwrite
        {12, 13, {true, CursorShape::Underline}},    // overwrite, monochrome lines
        {3, 7, {true, CursorShape::Block}},          // insert
        {6, 13, {true, CursorShape::Block}},         // insert, monochrome lines
        {0x26, 7, {false, CursorShape::Underline}},  // hidden by bit 5
        {0x2C, 13, {false, CursorShape::Underline}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.start} << "-" << int{c.end});
        EXPECT_EQ(CursorLookOf(c.start, c.end), c.look);
    }
}

TEST(RendererTest, CursorIsPlacedShapedAndHidden) {
    struct Case {
        const char* name;
        bool linuxConsole;
        CursorLook look;
        std::string expected;
    };
    // The order is move, shape, show, so the cursor appears already in its place and shape. The
    // Linux console has its own shape sequences, ending in 'c' rather than ' q'.
    const Case cases[] = {
        {"underline", false, {true, CursorShape::Underline}, "\x1b[6;11H\x1b[3 q\x1b[?25h"},
        {"block", false, {true, CursorShape::Block}, "\x1b[6;11H\x1b[1 q\x1b[?25h"},
        {"Linux underline", true, {true, CursorShape::Underline}, "\x1b[6;11H\x1b[?2c\x1b[?25h"},
        {"Linux block", true, {true, CursorShape::Block}, "\x1b[6;11H\x1b[?6c\x1b[?25h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer renderer(Traits(ColourMode::Ansi16, c.linuxConsole));
        Frame frame;
        // Draws the blank frame with its cursor hidden, so that the next call has only the cursor
        // to send.
        renderer.Render(frame);
        frame.cursor = c.look;
        frame.cursorRow = 5;
        frame.cursorColumn = 10;
        EXPECT_EQ(renderer.Render(frame), c.expected);
        // Moving it one cell on is one short move; hiding it is one sequence.
        frame.cursorColumn = 11;
        // The shape and visibility are not sent again while they stay the same.
        EXPECT_EQ(renderer.Render(frame), "\x1b[C");
        frame.cursor.visible = false;
        EXPECT_EQ(renderer.Render(frame), "\x1b[?25l");
    }
}

// The blank between 'X' and 'Y' costs one byte in the current pen, while "\x1b[C" would cost
// three. From column 13, after 'Y', to 'Z' at 30 are 17 columns, where the five bytes of
// "\x1b[17C" win.
TEST(RendererTest, ShortUnchangedGapIsWrittenOverRatherThanSkipped) {
    Frame after;
    after.At(2, 10) = {'X', 0x07};
    after.At(2, 12) = {'Y', 0x07};
    after.At(2, 30) = {'Z', 0x07};
    EXPECT_EQ(Change(Traits(ColourMode::Ansi16), Frame{}, after), "\x1b[3;11HX Y\x1b[17CZ\x1b[H");
}

// The size limit allows one byte for each of the 2000 cells, 8 for a move to each of the 25 rows
// (the length of "\x1b[25;80H"), and 64 for the opening, the colours and the end. A move or a
// colour change at every cell would go far over it.
TEST(RendererTest, FullFrameClearsOnceAndIsOneSynchronizedUpdate) {
    Renderer renderer(Traits(ColourMode::Ansi16));
    Frame frame;
    frame.At(0, 0) = {'A', 0x1F};
    const std::string out = renderer.Render(frame);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    // The blank after 'A' sets 37;40 itself: the reset before it gives the terminal's default
    // colours, which need not be those.
    EXPECT_EQ(out.rfind("\x1b[?2026h\x1b[?25l\x1b[0m\x1b[2J\x1b[H\x1b[97;44mA\x1b[37;40m ", 0), 0u);
    EXPECT_TRUE(out.ends_with("\x1b[?2026l"));
    // Every row is reached by one move, never a cell at a time.
    EXPECT_LT(out.size(), 2000u + 25 * 8 + 64);

    // The Linux console is not sent the synchronized update sequences, even for a full frame.
    Renderer console(Traits(ColourMode::Ansi16, true));
    EXPECT_EQ(console.Render(frame).find("\x1b[?2026"), std::string::npos);
}

// The spare room is halved: (30 - 25) / 2 = 2 rows above and (100 - 80) / 2 = 10 columns to the
// left. The last cell, 24, 79, therefore lands at 27;90. 'A' needs no move, since the cursor
// already rests at that corner.
TEST(RendererTest, LargerTerminalShowsTheScreenCentred) {
    Renderer renderer(Traits(ColourMode::Ansi16), 30, 100);
    Frame frame;
    renderer.Render(frame);
    frame.At(0, 0) = {'A', 0x07};
    frame.At(24, 79) = {'Z', 0x07};
    // The hidden cursor rests at the frame's top left corner, where it is centred too.
    EXPECT_EQ(renderer.Render(frame), "\x1b[?2026hA\x1b[27;90HZ\x1b[3;11H\x1b[?2026l");
}

// Assistive technology follows the terminal's cursor, hidden or not: after each
// frame it goes back to the program's cursor, and a move of the hidden cursor
// alone is sent too.
TEST(RendererTest, HiddenCursorRestsAtTheProgramsCursor) {
    Renderer renderer(Traits(ColourMode::Ansi16));
    Frame frame;
    frame.cursor.visible = false;
    frame.cursorRow = 1;
    frame.cursorColumn = 31;
    renderer.Render(frame);
    frame.At(22, 52) = {'9', 0x07};  // a clock digit
    // The digit at 22, 52 is drawn first, then the cursor goes back to 1, 31.
    EXPECT_EQ(renderer.Render(frame), "\x1b[23;53H9\x1b[2;32H");
    EXPECT_EQ(renderer.Render(frame), "");
    frame.cursorColumn = 27;
    // From column 31 to 27 is four backspaces, no longer than "\x1b[4D".
    EXPECT_EQ(renderer.Render(frame), "\b\b\b\b");
    // A place off the screen is none: the cursor stays after the last cell drawn.
    frame.cursorRow = 30;
    frame.At(22, 52) = {'8', 0x07};
    EXPECT_EQ(renderer.Render(frame), "\x1b[23;53H8");
}

TEST(RendererTest, TwentyFourRowsShowAllButTheTopRow) {
    Renderer renderer(Traits(ColourMode::Ansi16), 24, 80);
    Frame frame;
    EXPECT_EQ(renderer.Render(frame).find("at least"), std::string::npos);
    frame.At(0, 0) = {'A', 0x07};  // not shown
    frame.At(1, 0) = {'B', 0x07};
    frame.At(24, 79) = {'Z', 0x07};
    frame.cursor.visible = true;
    frame.cursorRow = 5;
    frame.cursorColumn = 9;
    const std::string bytes = renderer.Render(frame);
    EXPECT_EQ(bytes.find('A'), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("\x1b[HB"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("\x1b[24;80HZ"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("\x1b[5;10H"), std::string::npos) << bytes;  // the cursor one row up
    // 23 rows are too few.
    renderer.Resize(23, 80);
    EXPECT_NE(renderer.Render(frame).find("at least 80 x 24"), std::string::npos);
}

// The constructor takes rows before columns, but the message gives columns first. While the
// terminal is too small the message is sent once and later frames give nothing. Growing brings a
// clear and a full redraw, which has to include the 'A' set in the meantime.
TEST(RendererTest, SmallTerminalGetsAMessageUntilItGrows) {
    Renderer renderer(Traits(ColourMode::Ansi16), 20, 70);
    Frame frame;
    const std::string message = renderer.Render(frame);
    EXPECT_NE(message.find("at least 80 x 24"), std::string::npos);
    EXPECT_NE(message.find("This one is 70 x 20."), std::string::npos);
    frame.At(0, 0) = {'A', 0x07};
    EXPECT_EQ(renderer.Render(frame), "");  // the program runs on; nothing to show
    renderer.Resize(25, 80);
    const std::string redraw = renderer.Render(frame);
    EXPECT_NE(redraw.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(redraw.find('A'), std::string::npos);
}

// The variables and the colour count alone, as the colour cases give them.
struct Variables {
    std::string term;
    std::string colorTerm;
    bool noColor = false;
    // Empty means that the terminal has no description to ask; -1 means that it has one and it
    // names no colours.
    std::optional<int> colours;
    bool utf8 = true;
    // Lets a row of the table be passed straight to DetectTraits. The fields not set here keep
    // their defaults.
    operator TerminalEnvironment() const {  // NOLINT: a table's shorthand
        TerminalEnvironment environment;
        environment.term = term;
        environment.colorTerm = colorTerm;
        environment.noColor = noColor;
        environment.colours = colours;
        environment.utf8 = utf8;
        return environment;
    }
};

TEST(CapabilitiesTest, ColoursFromTheEnvironment) {
    struct Case {
        const char* name;
        Variables environment;
        ColourMode colours;
        bool linuxConsole;
    };
    // The rows also fix which source wins. NO_COLOR beats everything, even "truecolor" with 256
    // colours. The name "linux" beats "truecolor", and "truecolor" or "24bit" beats the colour
    // count. A count of 8 gives the 16 colour mode.
    const Case cases[] = {
        {"truecolor",
         {"xterm-256color", "truecolor", false, 256, true},
         ColourMode::TrueColour,
         false},
        {"24bit", {"xterm", "24bit", false, 8, true}, ColourMode::TrueColour, false},
        {"256 colours by name",
         {"xterm-256color", "", false, std::nullopt, true},
         ColourMode::Indexed256,
         false},
        {"256 colours by description",
         {"foot", "", false, 256, true},
         ColourMode::Indexed256,
         false},
        {"16 colours", {"xterm", "", false, 8, true}, ColourMode::Ansi16, false},
        {"NO_COLOR",
         {"xterm-256color", "truecolor", true, 256, true},
         ColourMode::Monochrome,
         false},
        {"no colours in the description",
         {"vt220", "", false, -1, true},
         ColourMode::Monochrome,
         false},
        {"dumb, no description",
         {"dumb", "", false, std::nullopt, true},
         ColourMode::Monochrome,
         false},
        {"Linux console", {"linux", "truecolor", false, 8, true}, ColourMode::Ansi16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TerminalTraits traits = DetectTraits(c.environment);
        EXPECT_EQ(traits.colours, c.colours);
        EXPECT_EQ(traits.linuxConsole, c.linuxConsole);
    }
}

// What the terminal is sent beyond plain VT100 sequences: private modes only to
// terminals that know them, never 1036 to kitty, nothing at all without cursor
// addressing.
TEST(CapabilitiesTest, ModesOnlyForTerminalsThatKnowThem) {
    struct Case {
        const char* name;
        TerminalEnvironment environment;
        bool cursorAddressing, alternateScreen, xtermModes, altSendsEscape;
        bool mouse;
    };
    // `cup` and `smcup` left empty stand for a terminal without a description, whose abilities
    // then have to come from its name: "xterm" gets everything, "vt220" cursor addressing alone,
    // "dumb" nothing.
    auto env = [](std::string term, std::optional<bool> cup = std::nullopt,
                  std::optional<bool> smcup = std::nullopt, bool xt = false) {
        TerminalEnvironment environment;
        environment.term = std::move(term);
        environment.cursorAddressing = cup;
        environment.alternateScreen = smcup;
        environment.xtermFlag = xt;
        return environment;
    };
    // Takes the environment by value and hands it back, so that it can wrap env() inside a table
    // row.
    auto kittyWindow = [](TerminalEnvironment environment) {
        environment.kittyWindow = true;
        return environment;
    };
    // GNU screen holds a lone Escape for as long as mouse reports are on.
    auto screenWindow = [](TerminalEnvironment environment) {
        environment.screenWindow = true;
        return environment;
    };
    // What the program talks to directly decides. The kitty mark turns altSendsEscape off under
    // the name xterm but not under tmux, which stands in between. Likewise the name "screen" alone
    // keeps the mouse; the mark of a GNU screen window turns it off.
    const Case cases[] = {
        {"xterm", env("xterm-256color", true, true, true), true, true, true, true, true},
        {"xterm without a description", env("xterm"), true, true, true, true, true},
        {"kitty", env("xterm-kitty", true, true, true), true, true, true, false, true},
        {"tmux", env("tmux-256color", true, true), true, true, true, true, true},
        {"screen", env("screen", true, true), true, true, true, true, true},
        {"an unknown name with xterm's flag", env("myterm", true, true, true), true, true, true,
         true, true},
        {"vt100", env("vt100", true, false), true, false, false, false, false},
        {"vt220 without a description", env("vt220"), true, false, false, false, false},
        {"Linux console", env("linux", true, false), true, false, false, false, false},
        {"dumb", env("dumb", false, false), false, false, false, false, false},
        {"dumb without a description", env("dumb"), false, false, false, false, false},
        {"no TERM", env(""), false, false, false, false, false},
        {"a description without cup", env("glass", false, false), false, false, false, false,
         false},
        {"kitty that calls itself xterm", kittyWindow(env("xterm-256color", true, true, true)),
         true, true, true, false, true},
        {"tmux inside kitty", kittyWindow(env("tmux-256color", true, true)), true, true, true, true,
         true},
        {"a window of GNU screen", screenWindow(env("screen", true, true)), true, true, true, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TerminalTraits traits = DetectTraits(c.environment);
        EXPECT_EQ(traits.cursorAddressing, c.cursorAddressing);
        EXPECT_EQ(traits.alternateScreen, c.alternateScreen);
        EXPECT_EQ(traits.xtermModes, c.xtermModes);
        // Synchronized updates have no column of their own: they are expected exactly where the
        // xterm modes are.
        EXPECT_EQ(traits.synchronizedUpdate, c.xtermModes);
        EXPECT_EQ(traits.altSendsEscape, c.altSendsEscape);
        EXPECT_EQ(traits.mouse, c.mouse);
    }
}

}  // namespace
}  // namespace fkmenu::host::terminal
