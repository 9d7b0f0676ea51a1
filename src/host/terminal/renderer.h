// Turns the emulated 80 x 25 text screen into terminal output: the bytes that bring
// the terminal from what it shows now to the next frame, changed cells only, built in
// one string. Pure: frames go in, bytes come out, so the output can be tested.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    // The terminal takes xterm's private modes (focus reports, bracketed paste, mouse
    // reports) and answers the kitty keyboard and the cursor style queries.
    bool xtermModes = true;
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

// The SGR state of the terminal: colours in adapter order (0 black, 1 blue, ...),
// -1 the terminal's own.
struct Pen {
    int8_t foreground = -1;
    int8_t background = -1;
    bool bold = false;
    bool blink = false;
    bool underline = false;
    bool reverse = false;
    bool operator==(const Pen&) const = default;
};

// The adapter's 16 colours as 24-bit RGB.
uint32_t PaletteRgb(int colour);
// The nearest of the 256 indexed colours to each of the 16.
int PaletteIndex256(int colour);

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
    std::string Render(const Frame& frame);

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
    struct Look {
        Pen pen;
        uint8_t character = ' ';
    };
    // What an attribute shows as, worked out once for each attribute and blink setting.
    struct AttributeLook {
        Pen pen;
        bool unseen = false;  // the character shows as a blank
    };
    Look LookOf(pc::Cell cell, bool blink) const;
    AttributeLook WorkOutLook(uint8_t attribute, bool blink) const;
    void BuildTables();
    std::string_view Glyph(uint8_t character) const;
    std::string MoveSequence(int row, int column) const;
    void MoveTo(std::string& out, int row, int column);
    void SetPen(std::string& out, const Pen& pen);
    void AppendColour(std::string& out, int colour, bool background) const;
    std::string RenderSizeMessage();

    TerminalTraits traits_;
    int rows_;
    int columns_;
    // What the terminal shows; invalid until the first full frame.
    bool shownValid_ = false;
    Frame shown_;
    bool sizeMessageShown_ = false;
    std::optional<Pen> pen_;
    std::optional<int> cursorRow_;  // terminal coordinates, 0-based
    std::optional<int> cursorColumn_;
    std::optional<bool> cursorShown_;
    std::optional<CursorShape> cursorShape_;
    bool cursorStyleAllowed_ = true;
    std::array<std::array<AttributeLook, 256>, 2> looks_{};  // [blink][attribute]
    std::array<std::string_view, 256> glyphs_{};
    std::vector<std::pair<Pen, std::string>> freshParams_;  // each pen's SGR from a reset
    std::string changeParams_;                              // SetPen's scratch space
};

}  // namespace fkmenu::host::terminal
