#include "host/terminal/renderer.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

#include "common/cp437.h"
#include "host/terminal/private/renderer_pens.h"
#include "pc/machine.h"

namespace fkmenu::host::terminal {

namespace {

// Between these two a terminal with synchronized output holds back its display, so that a large
// change appears at once.
constexpr std::string_view kBeginUpdate = "\x1b[?2026h";
constexpr std::string_view kEndUpdate = "\x1b[?2026l";

// clang-format off
// The adapter's colours in its own order, as 24-bit RGB.
constexpr std::array<uint32_t, 16> kPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA,  // black, blue, green, cyan
    0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,  // red, magenta, brown, light grey
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,  // dark grey, light blue, light green, light cyan
    0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,  // light red, light magenta, yellow, white
};
// The nearest indexed colour: the 6 x 6 x 6 cube (levels 0, 95, 135, 175, 215, 255)
// for the saturated ones, the grey ramp for the two greys.
constexpr std::array<uint8_t, 16> kIndex256 = {
     16,  19,  34,  37,
    124, 127, 130, 248,
    240,  63,  83,  87,
    203, 207, 227, 231,
};
// clang-format on
static_assert(kPalette.size() == 16 && kIndex256.size() == 16);

// Rows, columns and steps of a cursor's move: below 1000 on any terminal in use.
char* PutNumber(char* at, int value) {
    // The rare case gets the general routine: eleven bytes hold a sign and the ten digits of any
    // 32-bit value.
    if (value < 0 || value >= 1000) return std::to_chars(at, at + 11, value).ptr;
    // 105 is written as '1', then 10 % 10 = '0', then '5'. Each digit is tested against the whole
    // value, so a zero in the middle is not lost.
    if (value >= 100) *at++ = static_cast<char>('0' + value / 100);
    if (value >= 10) *at++ = static_cast<char>('0' + value / 10 % 10);
    *at++ = static_cast<char>('0' + value % 10);
    return at;
}
// Has to agree with PutNumber, because ChooseMove weighs moves by these lengths before anything is
// written.
int DecimalLength(int value) {
    if (value >= 0 && value < 1000) return value < 10 ? 1 : value < 100 ? 2 : 3;
    // Negating as unsigned is defined even for the smallest int, whose magnitude an int cannot
    // hold.
    auto magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    int length = value < 0 ? 2 : 1;
    for (; magnitude >= 10; magnitude /= 10) ++length;
    return length;
}

// The bytes of the largest pieces, so that room is made once for many: a cell is at
// most a gap written over (shorter than a move), a move, a pen and a glyph.
constexpr size_t kMoveBytesAtMost = 2 + 11 + 1 + 11 + 1;
constexpr size_t kPenBytesAtMost = 2 + 1 + 2 * (1 + 16) + 4 * 3 + 1;
// 2 * 26 + 50 + 4 = 106 bytes. The glyph counts as 4 because PutGlyph copies four bytes whatever
// its size.
constexpr size_t kCellBytesAtMost = 2 * kMoveBytesAtMost + kPenBytesAtMost + 4;
constexpr size_t kRowBytesAtMost = Frame::kColumns * kCellBytesAtMost;
constexpr size_t kFewBytes = 64;  // an opening, a cursor's move and looks, or a closing
constexpr size_t kFirstBufferBytes = 32 * 1024;

// The shortest way to bring the cursor from where it is to a cell; on a tie the first
// of these: absolute, carriage return, backspaces, relative, next line.
struct Move {
    enum class Kind { None, Absolute, CarriageReturn, Backspaces, Relative, NextLine };
    Kind kind = Kind::None;
    // The bytes the move takes, which for backspaces is also how many there are.
    int length = 0;
};

Move ChooseMove(int fromRow, int fromColumn, int row, int column, bool known) {
    if (known && fromRow == row && fromColumn == column) return {};
    // Three bytes are the bare "ESC [ H" that goes to the top left. Row 4, column 9 is sent as
    // "ESC [ 5 ; 1 0 H": 3 + 1 + 1 + 2 = 7 bytes.
    Move best{Move::Kind::Absolute, 3};
    if (row != 0 || column != 0) best.length += DecimalLength(row + 1);
    if (column != 0) best.length += 1 + DecimalLength(column + 1);
    auto consider = [&best](Move::Kind kind, int length) {
        // Strictly shorter only, so that on a tie the kind considered first stays.
        if (length < best.length) best = {kind, length};
    };
    if (known && fromRow == row) {
        const int step = column - fromColumn;
        if (column == 0) consider(Move::Kind::CarriageReturn, 1);
        // Four backspaces tie with "ESC [ 4 D" and win by coming first; from five on the relative
        // move is shorter.
        if (step < 0 && step >= -4) consider(Move::Kind::Backspaces, -step);
        const int distance = std::abs(step);
        // A distance of 1 is the default and is left out, which makes the sequence three bytes.
        consider(Move::Kind::Relative, 3 + (distance != 1 ? DecimalLength(distance) : 0));
    } else if (known && fromRow + 1 == row && column == 0) {
        consider(Move::Kind::NextLine, 2);
    }
    return best;
}

// Must write just what ChooseMove counted, so the conditions for leaving a number out are the same
// in both.
char* PutMove(char* at, const Move& move, int fromColumn, int row, int column) {
    switch (move.kind) {
        case Move::Kind::None:
            return at;
        case Move::Kind::Absolute:
            at = Put(at, "\x1b[");
            if (row != 0 || column != 0) at = PutNumber(at, row + 1);
            // A column needs the row before it even on the top row: column 4 there is sent as
            // "1;5".
            if (column != 0) at = PutNumber(Put(at, ';'), column + 1);
            return Put(at, 'H');
        case Move::Kind::CarriageReturn:
            return Put(at, '\r');
        case Move::Kind::Backspaces:
            std::memset(at, '\b', static_cast<size_t>(move.length));
            return at + move.length;
        case Move::Kind::Relative: {
            const int step = column - fromColumn;
            at = Put(at, "\x1b[");
            if (std::abs(step) != 1) at = PutNumber(at, std::abs(step));
            return Put(at, step > 0 ? 'C' : 'D');
        }
        case Move::Kind::NextLine:
            return Put(at, "\r\n");
    }
    return at;
}

// Cells compared as the bytes they are: two bytes each, no padding.
static_assert(sizeof(pc::Cell) == 2 && std::has_unique_object_representations_v<pc::Cell>);
bool SameCells(const pc::Cell* a, const pc::Cell* b, size_t count) {
    return std::memcmp(a, b, count * sizeof(pc::Cell)) == 0;
}

// The first cell from `column` on that differs between two rows, looked for four
// cells at a time: most of a changed row is as it was.
int NextChangedCell(const pc::Cell* cells, const pc::Cell* before, int column) {
    // Four cells are the eight bytes of a uint64_t, and memcpy reads them without asking for
    // alignment. The loop only finds the group; the one after it finds the cell, and also looks at
    // a tail of fewer than four.
    for (; column + 4 <= Frame::kColumns; column += 4) {
        uint64_t now = 0;
        uint64_t then = 0;
        std::memcpy(&now, cells + column, sizeof now);
        std::memcpy(&then, before + column, sizeof then);
        if (now != then) break;
    }
    while (column < Frame::kColumns && cells[column] == before[column]) ++column;
    // kColumns means that nothing differs from `column` on.
    return column;
}

}  // namespace

uint32_t PaletteRgb(int colour) {
    // The mask keeps the index inside the table. It would turn -1 into 15, so the terminal's own
    // colour has to be told apart before the call.
    return kPalette[static_cast<size_t>(colour & 15)];
}

int PaletteIndex256(int colour) {
    return kIndex256[static_cast<size_t>(colour & 15)];
}

CursorLook CursorLookOf(uint8_t startLine, uint8_t endLine) {
    // Bit 5 of the start line switches the adapter's cursor off.
    if ((startLine & 0x20) != 0) return {false, CursorShape::Underline};
    const auto height = static_cast<int8_t>(endLine - startLine);
    return {true, height >= 4 ? CursorShape::Block : CursorShape::Underline};
}

Frame FrameOf(const pc::Machine& machine) {
    Frame frame;
    ReadFrame(machine, frame);
    return frame;
}

// Overwrites every part of a frame the caller may be using again, so that nothing is left from an
// earlier read.
void ReadFrame(const pc::Machine& machine, Frame& frame) {
    const std::span<const uint8_t> page = machine.ActivePageBytes();
    // A page of another size does not have the frame's layout, so the cells are reset instead of
    // being copied in part.
    if (page.size() == frame.cells.size() * 2) {
        std::memcpy(frame.cells.data(), page.data(), page.size());  // character, attribute
    } else {
        frame.cells.fill({});
    }
    frame.blink = machine.BlinkEnabled();
    const pc::Machine::CursorState cursor = machine.ActiveCursor();
    frame.cursor = CursorLookOf(cursor.startLine, cursor.endLine);
    frame.cursorRow = cursor.row;
    frame.cursorColumn = cursor.column;
    // A cursor outside the page is hidden; its position is kept as read, but DrawCursor is not
    // called for it.
    if (cursor.row >= Frame::kRows || cursor.column >= Frame::kColumns) {
        frame.cursor.visible = false;
    }
}

Renderer::Renderer(TerminalTraits traits, int rows, int columns)
    : traits_(traits), rows_(rows), columns_(columns) {
    BuildLooks();
    BuildGlyphs();
}

void Renderer::BuildGlyphs() {
    for (int character = 0; character < 256; ++character) {
        const auto byte = static_cast<uint8_t>(character);
        const auto index = static_cast<size_t>(character);
        std::array<char, 4>& bytes = glyphBytes_[index];
        // Filled with blanks first, so that a character without a glyph still shows as a space.
        bytes = {' ', ' ', ' ', ' '};
        if (traits_.utf8) {
            // Four bytes hold any character; code page 437's take three at most.
            const std::string_view glyph = common::Cp437ToUtf8(byte);
            const size_t size = std::min(glyph.size(), bytes.size());
            std::copy_n(glyph.begin(), size, bytes.begin());
            // At least one byte, because DrawRun counts on each character moving the cursor by one
            // cell.
            glyphSizes_[index] = static_cast<uint8_t>(std::max<size_t>(size, 1));
        } else {
            const auto ascii = static_cast<uint8_t>(common::Cp437ToAscii(byte));
            // Control characters and DEL would act on the terminal instead of showing, so they
            // become blanks.
            bytes[0] = ascii < 0x20 || ascii >= 0x7F ? ' ' : static_cast<char>(ascii);
            glyphSizes_[index] = 1;
        }
    }
}

void Renderer::Resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    Invalidate();
}

// Forgets everything believed about the terminal. The next RenderInPlace then clears the screen
// and draws the whole frame, or sends the size message again.
void Renderer::Invalidate() {
    shown_.reset();
    sizeMessageShown_ = false;
    pen_ = kUnknownPen;
    cursorRow_ = kUnknownPosition;
    cursorColumn_ = kUnknownPosition;
    // An empty optional equals neither true nor false, so the cursor's state is sent next time
    // whichever way it has to be.
    cursorShown_.reset();
    cursorShape_.reset();
}

// Makes sure that `bytes` more can be written at `at`. The buffer may move, so the caller must go
// on with the returned pointer and keep no other into it.
char* Renderer::Room(char* at, size_t bytes) {
    const auto used = static_cast<size_t>(at - buffer_.get());
    if (bufferBytes_ - used >= bytes) return at;
    // With 32768 bytes, 30000 of them used and 8000 wanted, the buffer grows to 65536. Doubling
    // keeps the copies few as a frame gets longer.
    const size_t grown = std::max({bufferBytes_ * 2, used + bytes, kFirstBufferBytes});
    auto bigger = std::make_unique_for_overwrite<char[]>(grown);
    if (used != 0) std::memcpy(bigger.get(), buffer_.get(), used);
    buffer_ = std::move(bigger);
    bufferBytes_ = grown;
    return buffer_.get() + used;
}

char* Renderer::PutGlyph(char* at, uint8_t character) const {
    // A fixed four-byte copy, then a step of the real size: the next glyph overwrites the surplus,
    // but there must be room for all four.
    std::memcpy(at, glyphBytes_[character].data(), 4);
    return at + glyphSizes_[character];
}

char* Renderer::MoveTo(char* at, int row, int column) {
    if (cursorRow_ == row && cursorColumn_ == column) return at;
    const bool known = cursorRow_ != kUnknownPosition && cursorColumn_ != kUnknownPosition;
    const Move move = ChooseMove(cursorRow_, cursorColumn_, row, column, known);
    // Uses the old cursor column, so the members are updated only afterwards.
    at = PutMove(at, move, cursorColumn_, row, column);
    cursorRow_ = row;
    cursorColumn_ = column;
    return at;
}

// Replaces the screen with a centred note while the terminal is too small, with the cursor hidden.
std::string_view Renderer::RenderSizeMessage() {
    char* at = Room(buffer_.get(), 4 * kFewBytes + 2 * static_cast<size_t>(std::max(columns_, 0)));
    at = Put(at, "\x1b[?25l\x1b[0m\x1b[2J");
    pen_ = kResetPen;
    cursorShown_ = false;
    cursorRow_ = kUnknownPosition;
    cursorColumn_ = kUnknownPosition;
    const std::string lines[] = {
        "The menu needs a terminal of at least 80 x 24.",
        "This one is " + std::to_string(columns_) + " x " + std::to_string(rows_) + ".",
    };
    // Of 20 rows the lines take 9 and 10. With a single row only the first line is written.
    const int first = std::max(0, rows_ / 2 - 1);
    for (int i = 0; i < 2 && first + i < std::max(rows_, 1); ++i) {
        std::string_view text = lines[i];
        if (columns_ > 0 && static_cast<int>(text.size()) > columns_) {
            text = text.substr(0, static_cast<size_t>(columns_));
        }
        at = MoveTo(at, first + i, std::max(0, (columns_ - static_cast<int>(text.size())) / 2));
        at = std::copy(text.begin(), text.end(), at);
        // A line as wide as the terminal leaves the cursor at the margin, so its column is treated
        // as unknown and the next move is an absolute one.
        cursorColumn_ = kUnknownPosition;
    }
    sizeMessageShown_ = true;
    // The frame shown before has been cleared away, so the next one must be drawn in full.
    shown_.reset();
    return {buffer_.get(), static_cast<size_t>(at - buffer_.get())};
}

void Renderer::SetCursorStyleAllowed(bool allowed) {
    // DrawCursor notes a shape even when it may not send it. Forgetting it here makes the next
    // frame with a visible cursor send the style after all.
    if (allowed && !cursorStyleAllowed_) cursorShape_.reset();
    cursorStyleAllowed_ = allowed;
}

// Expects the cursor on this row, inside the frame and left of `column`, as DrawRun checks. If it
// writes nothing, the cursor stays put and MoveTo makes the move.
char* Renderer::WriteGapOver(char* at, const Pass& pass, int row, int column) {
    // Over a short unchanged gap in the pen in use, writing the cells again is cheaper
    // than a move.
    const int terminalColumn = pass.left + column;
    const int moveLength =
        ChooseMove(cursorRow_, cursorColumn_, cursorRow_, terminalColumn, true).length;
    const int from = cursorColumn_ - pass.left;
    int gapBytes = 0;
    // Adds up the bytes only until they reach the cost of the move, so a long gap is given up
    // early.
    for (int c = from; c < column && gapBytes < moveLength; ++c) {
        const pc::Cell cell = pass.frame.At(row, c);
        const uint16_t look = pass.looks[cell.attribute];
        // A pen change would cost more bytes, so the gap is left to a move.
        if ((look & kPenBits) != pen_) return at;
        gapBytes += glyphSizes_[(look & kUnseen) != 0 ? ' ' : cell.character];
    }
    // Three one-byte characters beat the four bytes of "ESC [ 3 C"; with four of them it is a tie
    // and the move is taken.
    if (gapBytes >= moveLength) return at;
    for (int c = from; c < column; ++c) {
        const pc::Cell cell = pass.frame.At(row, c);
        at = PutGlyph(at, (pass.looks[cell.attribute] & kUnseen) != 0 ? ' ' : cell.character);
    }
    cursorColumn_ = terminalColumn;
    return at;
}

// Draws the changed cells of one row run by run; `touched` is set only if there were any.
char* Renderer::DrawRow(char* at, const Pass& pass, int row, bool& touched) {
    const pc::Cell* cells = &pass.frame.At(row, 0);
    // Null on a full draw. That is harmless because `dirty` tests pass.full first, and
    // NextChangedCell is used only when blinkChanged is false, which a full draw rules out.
    const pc::Cell* before = pass.full ? nullptr : &shown_->At(row, 0);
    auto dirty = [&](int column) {
        // The same attribute looks different once the blink setting changes, so cells with bit 7
        // are drawn again even if their bytes are equal.
        return pass.full || cells[column] != before[column] ||
               (pass.blinkChanged && (cells[column].attribute & kBlinkBit) != 0);
    };
    int begin = 0;
    while (true) {
        if (pass.blinkChanged) {
            while (begin < Frame::kColumns && !dirty(begin)) ++begin;
        } else {
            begin = NextChangedCell(cells, before, begin);
        }
        if (begin == Frame::kColumns) return at;
        // A full draw takes the row as one run; otherwise the run grows up to the first unchanged
        // cell.
        int end = pass.full ? Frame::kColumns : begin + 1;
        while (end < Frame::kColumns && dirty(end)) ++end;
        at = DrawRun(at, pass, row, begin, end);
        touched = true;
        begin = end;
    }
}

char* Renderer::DrawRun(char* at, const Pass& pass, int row, int begin, int end) {
    const int terminalRow = pass.top + row;
    const int terminalColumn = pass.left + begin;
    // Only from a cell of this frame on the same row, and only with a known pen, can the gap be
    // written over.
    if (pen_ != kUnknownPen && cursorRow_ == terminalRow && cursorColumn_ >= pass.left &&
        cursorColumn_ < terminalColumn) {
        at = WriteGapOver(at, pass, row, begin);
    }
    at = MoveTo(at, terminalRow, terminalColumn);
    // Along the run the cursor is always at the next cell: only pens and characters.
    // Kept in locals: every byte written could alias members as far as the compiler knows.
    const pc::Cell* cells = &pass.frame.At(row, 0);
    const uint16_t* looks = pass.looks;
    PenKey pen = pen_;
    for (int column = begin; column < end; ++column) {
        const pc::Cell cell = cells[column];
        const uint16_t look = looks[cell.attribute];
        // The pen is sent only when it changes. kUnseen is not part of it: such a cell is a blank
        // in the cell's own colours.
        if ((look & kPenBits) != pen) {
            pen = look & kPenBits;
            at = SetPen(at, pen);
        }
        at = PutGlyph(at, (look & kUnseen) != 0 ? ' ' : cell.character);
    }
    // Auto-wrap is off: the cursor stays at the right margin.
    cursorColumn_ = std::min(pass.left + end, columns_ - 1);
    return at;
}

char* Renderer::DrawCursor(char* at, const Frame& frame) {
    // The frame's top can lie above the terminal's first row, so the row is held at 0 or below it
    // on the screen.
    at = MoveTo(at, std::max(0, TopRow() + frame.cursorRow), LeftColumn() + frame.cursorColumn);
    if (cursorShape_ != frame.cursor.shape) {
        const bool block = frame.cursor.shape == CursorShape::Block;
        // The Linux console has its own sequence for the cursor's shape; other terminals get the
        // style request only if it is allowed.
        if (traits_.linuxConsole) {
            at = block ? Put(at, "\x1b[?6c") : Put(at, "\x1b[?2c");
        } else if (cursorStyleAllowed_) {
            at = block ? Put(at, "\x1b[1 q") : Put(at, "\x1b[3 q");  // blinking, as the adapter's
        }
        // Noted even when nothing was sent, or each later frame would look changed to
        // RenderInPlace.
        cursorShape_ = frame.cursor.shape;
    }
    if (cursorShown_ != true) {
        at = Put(at, "\x1b[?25h");
        cursorShown_ = true;
    }
    return at;
}

char* Renderer::RestCursor(char* at, const Frame& frame) {
    // Assistive technology follows the terminal's cursor even while it is hidden:
    // it goes back to the program's cursor after each frame rather than staying
    // after the last cell drawn.
    const int row = TopRow() + frame.cursorRow;
    const bool onScreen = frame.cursorRow < Frame::kRows && frame.cursorColumn < Frame::kColumns;
    if (!onScreen || row < 0) return at;
    return MoveTo(at, row, LeftColumn() + frame.cursorColumn);
}

std::string_view Renderer::RenderInPlace(const Frame& frame) {
    if (TooSmall()) return sizeMessageShown_ ? std::string_view() : RenderSizeMessage();
    const bool full = !shown_;
    if (!full) {
        const Frame& shown = *shown_;
        // A hidden cursor still has its place, where the terminal's cursor rests.
        const bool cursorSame = cursorShown_ == frame.cursor.visible &&
                                frame.cursorRow == shown.cursorRow &&
                                frame.cursorColumn == shown.cursorColumn &&
                                (!frame.cursor.visible || cursorShape_ == frame.cursor.shape);
        if (cursorSame && frame.blink == shown.blink &&
            SameCells(frame.cells.data(), shown.cells.data(), frame.cells.size())) {
            return {};
        }
    }

    // The opening of a synchronized update goes before the body once it is known
    // whether the frame needs one.
    constexpr size_t kOpening = kBeginUpdate.size();
    char* at = Room(buffer_.get(), kOpening + kFewBytes) + kOpening;
    if (!frame.cursor.visible && cursorShown_ != false) {
        at = Put(at, "\x1b[?25l");  // before drawing, so that it does not flicker across
        cursorShown_ = false;
    }
    if (full) {
        at = Put(at, "\x1b[0m\x1b[2J");
        pen_ = kResetPen;
        cursorRow_ = kUnknownPosition;
        cursorColumn_ = kUnknownPosition;
    }
    const bool blinkChanged = full || frame.blink != shown_->blink;
    const Pass pass{.frame = frame,
                    .looks = LooksFor(frame.blink),
                    .top = TopRow(),
                    .left = LeftColumn(),
                    .full = full,
                    .blinkChanged = blinkChanged};
    int rowsTouched = 0;
    for (int row = std::max(0, -pass.top); row < Frame::kRows; ++row) {
        if (!blinkChanged && SameCells(&frame.At(row, 0), &shown_->At(row, 0), Frame::kColumns)) {
            continue;  // most rows of most frames are as they were
        }
        at = Room(at, kRowBytesAtMost);
        bool touched = false;
        at = DrawRow(at, pass, row, touched);
        if (touched) ++rowsTouched;
    }

    at = Room(at, 2 * kFewBytes);
    if (frame.cursor.visible) {
        at = DrawCursor(at, frame);
    } else {
        at = RestCursor(at, frame);
    }
    shown_ = frame;

    if (!traits_.synchronizedUpdate || (!full && rowsTouched <= 1)) {
        return {buffer_.get() + kOpening, static_cast<size_t>(at - buffer_.get()) - kOpening};
    }
    std::memcpy(buffer_.get(), kBeginUpdate.data(), kOpening);
    at = std::copy(kEndUpdate.begin(), kEndUpdate.end(), at);
    return {buffer_.get(), static_cast<size_t>(at - buffer_.get())};
}

}  // namespace fkmenu::host::terminal
