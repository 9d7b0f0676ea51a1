#include "host/terminal/renderer.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

#include "common/cp437.h"
#include "pc/machine.h"

namespace fkmenu::host::terminal {

namespace {

constexpr std::string_view kCsi = "\x1b[";
constexpr std::string_view kBeginUpdate = "\x1b[?2026h";
constexpr std::string_view kEndUpdate = "\x1b[?2026l";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr uint8_t kBlinkBit = 0x80;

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
// ANSI colour numbers (black, red, green, yellow, blue, magenta, cyan, white) of the
// adapter's eight base colours.
constexpr std::array<uint8_t, 8> kAnsiOf = {0, 4, 2, 6, 1, 5, 3, 7};
// clang-format on
static_assert(kPalette.size() == 16 && kIndex256.size() == 16);

void AppendNumber(std::string& out, int value) {
    std::array<char, 12> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.append(digits.data(), static_cast<size_t>(end - digits.data()));
}

// Cells compared as the bytes they are: two bytes each, no padding.
static_assert(sizeof(pc::Cell) == 2 && std::has_unique_object_representations_v<pc::Cell>);
bool SameCells(const pc::Cell* a, const pc::Cell* b, size_t count) {
    return std::memcmp(a, b, count * sizeof(pc::Cell)) == 0;
}

}  // namespace

uint32_t PaletteRgb(int colour) {
    return kPalette[static_cast<size_t>(colour & 15)];
}

int PaletteIndex256(int colour) {
    return kIndex256[static_cast<size_t>(colour & 15)];
}

CursorLook CursorLookOf(uint8_t startLine, uint8_t endLine) {
    if ((startLine & 0x20) != 0) return {false, CursorShape::Underline};
    const auto height = static_cast<int8_t>(endLine - startLine);
    return {true, height >= 4 ? CursorShape::Block : CursorShape::Underline};
}

Frame FrameOf(const pc::Machine& machine) {
    Frame frame;
    ReadFrame(machine, frame);
    return frame;
}

void ReadFrame(const pc::Machine& machine, Frame& frame) {
    const std::span<const uint8_t> page = machine.ActivePageBytes();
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
    if (cursor.row >= Frame::kRows || cursor.column >= Frame::kColumns) {
        frame.cursor.visible = false;
    }
}

Renderer::Renderer(TerminalTraits traits, int rows, int columns)
    : traits_(traits), rows_(rows), columns_(columns) {
    BuildTables();
}

void Renderer::BuildTables() {
    for (int attribute = 0; attribute < 256; ++attribute) {
        const auto index = static_cast<size_t>(attribute);
        looks_[0][index] = WorkOutLook(static_cast<uint8_t>(attribute), false);
        looks_[1][index] = WorkOutLook(static_cast<uint8_t>(attribute), true);
    }
    static constexpr std::array<char, 256> kAscii = [] {
        std::array<char, 256> table{};
        for (int i = 0; i < 256; ++i) table[static_cast<size_t>(i)] = static_cast<char>(i);
        return table;
    }();
    for (int character = 0; character < 256; ++character) {
        const auto byte = static_cast<uint8_t>(character);
        std::string_view glyph;
        if (traits_.utf8) {
            glyph = common::Cp437ToUtf8(byte);
            if (glyph.empty()) glyph = " ";
        } else {
            const auto ascii = static_cast<uint8_t>(common::Cp437ToAscii(byte));
            glyph = {&kAscii[ascii < 0x20 || ascii >= 0x7F ? ' ' : ascii], 1};
        }
        glyphs_[static_cast<size_t>(character)] = glyph;
    }
}

void Renderer::Resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    Invalidate();
}

void Renderer::Invalidate() {
    shownValid_ = false;
    sizeMessageShown_ = false;
    pen_.reset();
    cursorRow_.reset();
    cursorColumn_.reset();
    cursorShown_.reset();
    cursorShape_.reset();
}

Renderer::Look Renderer::LookOf(pc::Cell cell, bool blink) const {
    const AttributeLook& look = looks_[blink ? 1 : 0][cell.attribute];
    return {look.pen, look.unseen ? static_cast<uint8_t>(' ') : cell.character};
}

Renderer::AttributeLook Renderer::WorkOutLook(uint8_t attribute, bool blink) const {
    const bool bit7 = (attribute & kBlinkBit) != 0;
    AttributeLook look;
    if (traits_.colours == ColourMode::Monochrome) {
        const int foreground = attribute & 0x07;
        const int background = (attribute >> 4) & 0x07;
        if (foreground == 0 && background == 0) {
            look.unseen = true;  // 00h, 08h, 80h, 88h: nothing shows
            return look;
        }
        if (foreground == background) {
            // Text in its own background colour is meant to be unseen (the access
            // prompt hides typed characters so); a monochrome display would show it.
            look.unseen = true;
        }
        look.pen.blink = blink && bit7;
        if (foreground == 0 && background == 7) {
            look.pen.reverse = true;
        } else {
            look.pen.bold = (attribute & 0x08) != 0;
            look.pen.underline = foreground == 1;
        }
        return look;
    }
    const int foreground = attribute & 0x0F;
    const int background = ((attribute >> 4) & 0x07) | (!blink && bit7 ? 8 : 0);
    // Text in its own background colour is meant to be unseen; the Linux console's
    // bold and blink stand-ins for bright colours would make it show.
    if (foreground == background) look.unseen = true;
    if (traits_.linuxConsole) {
        look.pen.foreground = static_cast<int8_t>(foreground & 7);
        look.pen.bold = foreground >= 8;
        look.pen.background = static_cast<int8_t>(background & 7);
        look.pen.blink = bit7;  // blinking and bright backgrounds alike
    } else {
        look.pen.foreground = static_cast<int8_t>(foreground);
        look.pen.background = static_cast<int8_t>(background);
        look.pen.blink = blink && bit7;
    }
    return look;
}

std::string_view Renderer::Glyph(uint8_t character) const {
    return glyphs_[character];
}

void Renderer::AppendColour(std::string& out, int colour, bool background) const {
    if (colour < 0) {
        out += background ? "49" : "39";
        return;
    }
    switch (traits_.colours) {
        case ColourMode::TrueColour: {
            const uint32_t rgb = PaletteRgb(colour);
            out += background ? "48;2;" : "38;2;";
            AppendNumber(out, static_cast<int>(rgb >> 16));
            out += ';';
            AppendNumber(out, static_cast<int>((rgb >> 8) & 0xFF));
            out += ';';
            AppendNumber(out, static_cast<int>(rgb & 0xFF));
            return;
        }
        case ColourMode::Indexed256:
            out += background ? "48;5;" : "38;5;";
            AppendNumber(out, PaletteIndex256(colour));
            return;
        case ColourMode::Ansi16:
        case ColourMode::Monochrome: {
            const int ansi = kAnsiOf[static_cast<size_t>(colour & 7)];
            const int base = colour >= 8 ? (background ? 100 : 90) : (background ? 40 : 30);
            AppendNumber(out, base + ansi);
            return;
        }
    }
}

void Renderer::SetPen(std::string& out, const Pen& pen) {
    if (pen_ == pen) return;
    auto add = [](std::string& params, std::string_view param) {
        if (!params.empty()) params += ';';
        params += param;
    };
    auto addColour = [&](std::string& params, int colour, bool background) {
        if (!params.empty()) params += ';';
        AppendColour(params, colour, background);
    };
    // From a reset: everything that differs from the terminal's defaults, built once
    // for each pen a frame uses (a screen has a handful).
    auto known = std::find_if(freshParams_.begin(), freshParams_.end(),
                              [&pen](const auto& entry) { return entry.first == pen; });
    if (known == freshParams_.end()) {
        std::string fresh = "0";
        if (pen.foreground >= 0) addColour(fresh, pen.foreground, false);
        if (pen.background >= 0) addColour(fresh, pen.background, true);
        if (pen.bold) add(fresh, "1");
        if (pen.underline) add(fresh, "4");
        if (pen.blink) add(fresh, "5");
        if (pen.reverse) add(fresh, "7");
        freshParams_.emplace_back(pen, std::move(fresh));
        known = freshParams_.end() - 1;
    }
    const std::string* params = &known->second;
    if (pen_) {
        // From the pen in use: only what changes.
        std::string& changes = changeParams_;
        changes.clear();
        const Pen& from = *pen_;
        if (from.foreground != pen.foreground) addColour(changes, pen.foreground, false);
        if (from.background != pen.background) addColour(changes, pen.background, true);
        if (from.bold != pen.bold) add(changes, pen.bold ? "1" : "22");
        if (from.underline != pen.underline) add(changes, pen.underline ? "4" : "24");
        if (from.blink != pen.blink) add(changes, pen.blink ? "5" : "25");
        if (from.reverse != pen.reverse) add(changes, pen.reverse ? "7" : "27");
        if (changes.size() < params->size()) params = &changes;
    }
    out += kCsi;
    out += *params;
    out += 'm';
    pen_ = pen;
}

std::string Renderer::MoveSequence(int row, int column) const {
    const bool known = cursorRow_.has_value() && cursorColumn_.has_value();
    if (known && *cursorRow_ == row && *cursorColumn_ == column) return {};

    std::string best(kCsi);
    if (row != 0 || column != 0) AppendNumber(best, row + 1);
    if (column != 0) {
        best += ';';
        AppendNumber(best, column + 1);
    }
    best += 'H';
    auto consider = [&best](std::string candidate) {
        if (candidate.size() < best.size()) best = std::move(candidate);
    };
    if (known && *cursorRow_ == row) {
        const int step = column - *cursorColumn_;
        if (column == 0) consider("\r");
        if (step < 0 && step >= -4) consider(std::string(static_cast<size_t>(-step), '\b'));
        std::string relative(kCsi);
        if (std::abs(step) != 1) AppendNumber(relative, std::abs(step));
        relative += step > 0 ? 'C' : 'D';
        consider(std::move(relative));
    } else if (known && *cursorRow_ + 1 == row && column == 0) {
        consider("\r\n");
    }
    return best;
}

void Renderer::MoveTo(std::string& out, int row, int column) {
    if (cursorRow_ == row && cursorColumn_ == column) return;
    out += MoveSequence(row, column);
    cursorRow_ = row;
    cursorColumn_ = column;
}

std::string Renderer::RenderSizeMessage() {
    std::string out(kHideCursor);
    out += "\x1b[0m\x1b[2J";
    pen_ = Pen{};
    cursorShown_ = false;
    cursorRow_.reset();
    cursorColumn_.reset();
    const std::string lines[] = {
        "The menu needs a terminal of at least 80 x 24.",
        "This one is " + std::to_string(columns_) + " x " + std::to_string(rows_) + ".",
    };
    const int first = std::max(0, rows_ / 2 - 1);
    for (int i = 0; i < 2 && first + i < std::max(rows_, 1); ++i) {
        std::string text = lines[i];
        if (columns_ > 0 && static_cast<int>(text.size()) > columns_) {
            text.resize(static_cast<size_t>(columns_));
        }
        MoveTo(out, first + i, std::max(0, (columns_ - static_cast<int>(text.size())) / 2));
        out += text;
        cursorColumn_.reset();
    }
    sizeMessageShown_ = true;
    shownValid_ = false;
    return out;
}

void Renderer::SetCursorStyleAllowed(bool allowed) {
    if (allowed && !cursorStyleAllowed_) cursorShape_.reset();
    cursorStyleAllowed_ = allowed;
}

std::string Renderer::Render(const Frame& frame) {
    if (TooSmall()) return sizeMessageShown_ ? std::string() : RenderSizeMessage();
    const bool full = !shownValid_;
    const bool cursorSame = cursorShown_ == frame.cursor.visible &&
                            (!frame.cursor.visible || (cursorShape_ == frame.cursor.shape &&
                                                       frame.cursorRow == shown_.cursorRow &&
                                                       frame.cursorColumn == shown_.cursorColumn));
    if (!full && cursorSame && frame.blink == shown_.blink &&
        SameCells(frame.cells.data(), shown_.cells.data(), frame.cells.size())) {
        return {};
    }

    std::string body;
    // A full frame of coloured cells takes a few kilobytes; grown once, not by doubling.
    body.reserve(full ? 8192 : 256);
    if (!frame.cursor.visible && cursorShown_ != false) {
        body += kHideCursor;  // before drawing, so that it does not flicker across
        cursorShown_ = false;
    }
    if (full) {
        body += "\x1b[0m\x1b[2J";
        pen_ = Pen{};
        cursorRow_.reset();
        cursorColumn_.reset();
    }
    const bool blinkChanged = full || frame.blink != shown_.blink;
    const int top = TopRow();
    const int left = LeftColumn();
    int rowsTouched = 0;
    for (int row = std::max(0, -top); row < Frame::kRows; ++row) {
        if (!blinkChanged && SameCells(&frame.At(row, 0), &shown_.At(row, 0), Frame::kColumns)) {
            continue;  // most rows of most frames are as they were
        }
        bool touched = false;
        for (int column = 0; column < Frame::kColumns; ++column) {
            const pc::Cell cell = frame.At(row, column);
            const bool dirty = full || cell != shown_.At(row, column) ||
                               (blinkChanged && (cell.attribute & kBlinkBit) != 0);
            if (!dirty) continue;
            touched = true;
            const Look look = LookOf(cell, frame.blink);
            const int terminalRow = top + row;
            const int terminalColumn = left + column;
            // Over a short unchanged gap, writing the cells again is cheaper than a move.
            if (pen_ && cursorRow_ == terminalRow && cursorColumn_ && *cursorColumn_ >= left &&
                *cursorColumn_ < terminalColumn) {
                const int from = *cursorColumn_ - left;
                bool samePen = true;
                size_t gapBytes = 0;
                for (int c = from; c < column && samePen; ++c) {
                    const Look between = LookOf(frame.At(row, c), frame.blink);
                    samePen = between.pen == *pen_;
                    gapBytes += Glyph(between.character).size();
                }
                if (samePen && gapBytes < MoveSequence(terminalRow, terminalColumn).size()) {
                    for (int c = from; c < column; ++c) {
                        body += Glyph(LookOf(frame.At(row, c), frame.blink).character);
                    }
                    cursorColumn_ = terminalColumn;
                }
            }
            MoveTo(body, terminalRow, terminalColumn);
            SetPen(body, look.pen);
            body += Glyph(look.character);
            // Auto-wrap is off: the cursor stays at the right margin.
            cursorColumn_ = std::min(terminalColumn + 1, columns_ - 1);
        }
        if (touched) ++rowsTouched;
    }

    if (frame.cursor.visible) {
        MoveTo(body, std::max(0, top + frame.cursorRow), left + frame.cursorColumn);
        if (cursorShape_ != frame.cursor.shape) {
            const bool block = frame.cursor.shape == CursorShape::Block;
            if (traits_.linuxConsole) {
                body += block ? "\x1b[?6c" : "\x1b[?2c";
            } else if (cursorStyleAllowed_) {
                body += block ? "\x1b[1 q" : "\x1b[3 q";  // blinking, as the adapter's
            }
            cursorShape_ = frame.cursor.shape;
        }
        if (cursorShown_ != true) {
            body += kShowCursor;
            cursorShown_ = true;
        }
    }
    shown_ = frame;
    shownValid_ = true;

    if (!traits_.synchronizedUpdate || (!full && rowsTouched <= 1)) return body;
    std::string out;
    out.reserve(body.size() + kBeginUpdate.size() + kEndUpdate.size());
    out += kBeginUpdate;
    out += body;
    out += kEndUpdate;
    return out;
}

}  // namespace fkmenu::host::terminal
