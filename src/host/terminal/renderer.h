// Turns the emulated 80 x 25 text screen into terminal output: the bytes that bring
// the terminal from what it shows now to the next frame, changed cells only, built in
// one buffer kept from frame to frame. Pure: frames go in, bytes come out, so the
// output can be tested.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pc/types.h"

namespace fkmenu::pc {
class Machine;
}  // namespace fkmenu::pc

namespace fkmenu::host::terminal {

enum class ColourMode {
    Monochrome,  // bright, underline, reverse and invisible, as a monochrome adapter shows
    Ansi16,      // the 16 ANSI colours, bright backgrounds as 100-107
    Indexed256,  // the nearest of the 256 indexed colours
    TrueColour,  // the exact adapter palette in 24-bit colour
};

// What the terminal offers.
struct TerminalTraits {
    ColourMode colours = ColourMode::Ansi16;
    // The Linux console: bright foregrounds through bold, bright backgrounds through
    // blink, no alternate screen, cursor shapes through CSI ? n c.
    bool linuxConsole = false;
    bool utf8 = true;                // characters as UTF-8, else ASCII stand-ins
    bool synchronizedUpdate = true;  // wrap larger frames in CSI ? 2026 h / l
    bool alternateScreen = true;
    // The cursor can be put anywhere (terminfo's cup): without it the menu cannot run.
    bool cursorAddressing = true;
    // The terminal takes xterm's private modes (focus reports, bracketed paste, and
    // mouse reports where `mouse` says) and answers the kitty keyboard and the cursor
    // style queries.
    bool xtermModes = true;
    // Mouse reports (CSI ? 1000 h, in the SGR form): with them on, GNU screen holds a
    // lone Escape until the next key arrives, which it then joins.
    bool mouse = true;
    // Mode 1036, Alt with a key as Escape and the key: xterm's own; kitty complains.
    bool altSendsEscape = true;
    bool operator==(const TerminalTraits&) const = default;
};

enum class CursorShape { Underline, Block };

struct CursorLook {
    bool visible = false;
    CursorShape shape = CursorShape::Underline;
    bool operator==(const CursorLook&) const = default;
};

// The cursor as its scan lines show it: hidden while bit 5 of the start line is set;
// a tall cursor (end minus start 4 or more, the field editor's insert shape) as a
// block, a short one as an underline.
CursorLook CursorLookOf(uint8_t startLine, uint8_t endLine);

struct Frame {
    static constexpr int kRows = 25;
    static constexpr int kColumns = 80;

    std::array<pc::Cell, kRows * kColumns> cells{};
    bool blink = true;  // attribute bit 7 blinks; false: it selects bright backgrounds
    CursorLook cursor;
    int cursorRow = 0;  // 0-based
    int cursorColumn = 0;

    pc::Cell& At(int row, int column) {
        return cells[static_cast<size_t>(row * kColumns + column)];
    }
    const pc::Cell& At(int row, int column) const {
        return cells[static_cast<size_t>(row * kColumns + column)];
    }
    bool operator==(const Frame&) const = default;
};

// The active display page, the blink setting and the cursor of the machine.
Frame FrameOf(const pc::Machine& machine);
void ReadFrame(const pc::Machine& machine, Frame& frame);  // the same, into a kept frame

// The adapter's 16 colours as 24-bit RGB.
uint32_t PaletteRgb(int colour);
// The nearest of the 256 indexed colours to each of the 16.
int PaletteIndex256(int colour);

// A colour's SGR parameter ("48;2;255;255;255" at the longest), kept by the renderer
// to be copied as one block of its full width and counted by its size.
struct ColourText {
    std::array<char, 16> bytes{};
    uint8_t size = 0;
};

class Renderer {
public:
    explicit Renderer(TerminalTraits traits, int rows = Frame::kRows,
                      int columns = Frame::kColumns);

    // The terminal's size has changed; the next frame is drawn anew.
    void Resize(int rows, int columns);
    // The terminal's contents are unknown (after a suspend, or at the start): the next
    // frame clears the screen and draws everything.
    void Invalidate();
    // The bytes that turn what the terminal shows into `frame`; empty when nothing
    // has changed. On a terminal smaller than the frame, a message about the size.
    std::string Render(const Frame& frame) { return std::string(RenderInPlace(frame)); }
    // The same bytes in the renderer's own buffer, valid until it renders again: a
    // frame costs no allocation and no copy.
    std::string_view RenderInPlace(const Frame& frame);

    const TerminalTraits& Traits() const { return traits_; }
    // Whether the cursor's shape may be set (CSI n SP q); when not, it stays as the
    // terminal has it. Switched on, the next frame sets it.
    void SetCursorStyleAllowed(bool allowed);
    // One row short of the frame still shows it, without its top row (the frame
    // pattern's): 80 x 24 is the common default size of terminals.
    bool TooSmall() const { return rows_ < Frame::kRows - 1 || columns_ < Frame::kColumns; }
    // Where the frame's top left corner lies on the terminal, 0-based; -1 where its top
    // row is left out.
    int TopRow() const { return rows_ == Frame::kRows - 1 ? -1 : (rows_ - Frame::kRows) / 2; }
    int LeftColumn() const { return (columns_ - Frame::kColumns) / 2; }

private:
    // The terminal's SGR state as one number: colours and traits in bits (see the
    // source), so that equal pens are equal numbers.
    using PenKey = uint16_t;
    static constexpr PenKey kUnknownPen = 0xFFFF;
    static constexpr int kUnknownPosition = std::numeric_limits<int>::min();
    // What one frame's drawing needs at every cell.
    struct Pass {
        const Frame& frame;
        const uint16_t* looks;  // each attribute's pen and blank flag in the frame's blink setting
        int top;
        int left;
        bool full;          // every cell is drawn
        bool blinkChanged;  // cells with bit 7 are drawn too
    };

    void BuildLooks();
    const uint16_t* LooksFor(bool blink);
    void BuildGlyphs();
    char* Room(char* at, size_t bytes);
    char* DrawRow(char* at, const Pass& pass, int row, bool& touched);
    char* DrawRun(char* at, const Pass& pass, int row, int begin, int end);
    char* WriteGapOver(char* at, const Pass& pass, int row, int column);
    char* PutGlyph(char* at, uint8_t character) const;
    char* MoveTo(char* at, int row, int column);
    char* SetPen(char* at, PenKey pen);
    char* DrawCursor(char* at, const Frame& frame);
    // The hidden cursor moved to the program's cursor position, where it rests.
    char* RestCursor(char* at, const Frame& frame);
    std::string_view RenderSizeMessage();

    TerminalTraits traits_;
    int rows_;
    int columns_;
    // What the terminal shows; none until the first full frame (and none built, at
    // the cost of filling 2000 cells, before it).
    std::optional<Frame> shown_;
    bool sizeMessageShown_ = false;
    PenKey pen_ = kUnknownPen;
    int cursorRow_ = kUnknownPosition;  // terminal coordinates, 0-based
    int cursorColumn_ = kUnknownPosition;
    std::optional<bool> cursorShown_;
    std::optional<CursorShape> cursorShape_;
    bool cursorStyleAllowed_ = true;
    // Each attribute's look, [blink * 256 + attribute]: its pen's key, and a flag
    // where the character shows as a blank.
    std::array<uint16_t, 512> looks_{};
    std::array<bool, 2> looksBuilt_{};
    std::array<std::array<ColourText, 17>, 2> colourTexts_{};  // [background][colour + 1]
    // Each character's bytes, copied as one block of four and counted by its size.
    std::array<std::array<char, 4>, 256> glyphBytes_{};
    std::array<uint8_t, 256> glyphSizes_{};
    // The frame's bytes are built here, kept from frame to frame: once grown to the
    // largest frame, drawing allocates nothing but the string it returns.
    std::unique_ptr<char[]> buffer_;
    size_t bufferBytes_ = 0;
};

}  // namespace fkmenu::host::terminal
