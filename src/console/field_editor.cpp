/*
 * Edits one text field in place on the screen, with the video cells themselves as the working
 * copy. EditField draws the caller's text, lets EditLoop change the cells key by key until one
 * ends the edit, then reads the characters back into the text. The field's position, mode and
 * cursor stay in state_ between calls, so a caller can act on an exit key and resume the same
 * field.
 */
#include "console/field_editor.h"

#include <algorithm>

#include "pc/bios_data_area.h"
#include "pc/keys.h"

namespace fkmenu::console {

namespace {

namespace bda = pc::bda;
using pc::Cell;

// Values of `code` on entry that continue the last field. EditField overwrites `code` with the
// exit code, so the caller must set it again before each resume.
constexpr int kResumeWhereEnded = 1;
constexpr int kResumeAtColumn = 2;
constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kBackspace = pc::keys::kBackspace.character;
// Segments count in units of 16 bytes, so a byte length is divided by this to step a segment.
constexpr int kParagraphBytes = 16;
// An insert cursor is at least this many scan lines taller than an overwrite one.
constexpr int kInsertCursorLines = 4;

// Scan codes of the extended keys the editor handles itself.
constexpr uint8_t kScanHome = pc::keys::kHome.scan;
constexpr uint8_t kScanLeft = pc::keys::kLeft.scan;
constexpr uint8_t kScanRight = pc::keys::kRight.scan;
constexpr uint8_t kScanEnd = pc::keys::kEnd.scan;
constexpr uint8_t kScanInsert = pc::keys::kInsert.scan;
constexpr uint8_t kScanDelete = pc::keys::kDelete.scan;
constexpr uint8_t kScanAltC = pc::keys::kAltC.scan;  // clear the field
constexpr uint8_t kScanAltR = pc::keys::kAltR.scan;  // bring back the caller's text

struct CursorLines {
    uint8_t start = 0;
    uint8_t end = 0;
};
// clang-format off
//                                       overwrite   insert
constexpr CursorLines kMonochromeLines[] = {{12, 13}, {6, 13}};
// The insert shapes span 7 and 4 lines and so reach kInsertCursorLines, while the overwrite shapes
// span 1. EditField relies on this gap to tell the mode from the cursor.
constexpr CursorLines kColourLines[]     = {{6, 7},   {3, 7}};
// clang-format on

uint8_t Upper(uint8_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 0x20) : c;
}

// Checks single characters, not the form of the number: "1-e" passes.
bool Numeric(uint8_t c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'E' || c == 'e';
}

}  // namespace

FieldEditor::FieldEditor(pc::Machine& machine, Screen& screen)
    : machine_(machine), screen_(screen) {}

// A cell takes two bytes, the character and then its attribute, so callers add 1 to reach the
// attribute. With the first column 10 at offset 180, column 13 lies at 180 + 2 * 3 = 186.
uint16_t FieldEditor::CellOffset(int fieldColumn) const {
    return static_cast<uint16_t>(state_.firstOffset + 2 * (fieldColumn - state_.firstColumn));
}

void FieldEditor::SetEditCursor() {
    const uint16_t adapterClass = screen_.Video().AdapterClass;
    const CursorLines* lines =
        adapterClass == 1 || adapterClass == 2 ? kMonochromeLines : kColourLines;
    const CursorLines shape = lines[state_.insert ? 1 : 0];
    machine_.SetCursorShape(shape.start, shape.end);
}

void FieldEditor::DrawText(const std::string& text, uint8_t attribute) {
    // A text longer than the field is cut; a shorter one leaves the remaining cells as they are.
    const int count = std::min(state_.width, static_cast<int>(text.size()));
    uint16_t offset = state_.firstOffset;
    for (int i = 0; i < count; ++i) {
        auto c = static_cast<uint8_t>(text[static_cast<size_t>(i)]);
        if (state_.upperCase) c = Upper(c);
        offset = screen_.PutCell(state_.segment, offset, {c, attribute});
    }
}

// Searches from the right, so blanks inside the text count and trailing ones do not: "AB C  " has
// length 4.
int FieldEditor::TextLength() {
    // Only the blank counts as blank here: a NUL is text.
    for (int column = state_.lastColumn; column >= state_.firstColumn; --column) {
        if (screen_.GetByte(state_.segment, CellOffset(column)) != kBlank) {
            return column - state_.firstColumn + 1;
        }
    }
    return 0;
}

// The size of `text` sets the field width, so the caller pads it to the width wanted; `length`
// returns the part in use. Row and column count from 1 and are kept from 0 in state_.
void FieldEditor::EditField(std::string& text, int& length, int& code, int numericOnly,
                            int upperCase, int doneAttribute, int editAttribute, int row,
                            int column, Paste paste) {
    const auto editColour = static_cast<uint8_t>(editAttribute & 0xFF);
    // A resume needs a field already set up; without one, codes 1 and 2 start afresh like any
    // other value.
    const bool resume = (code == kResumeWhereEnded || code == kResumeAtColumn) && state_.valid;

    if (resume) {
        if (code == kResumeAtColumn) {
            state_.cursorColumn = std::clamp(column - 1, state_.firstColumn, state_.lastColumn);
        }
        // Only the attributes change here. The characters on screen are still the working text,
        // and `text` is not drawn again.
        uint16_t offset = state_.firstOffset;
        for (int i = 0; i < state_.width; ++i) {
            screen_.PutByte(state_.segment, static_cast<uint16_t>(offset + 1), editColour);
            offset = static_cast<uint16_t>(offset + 2);
        }
    } else {
        if (screen_.Video().segment == 0) screen_.DetectVideo();
        const pc::Machine::VideoModeInfo video = machine_.GetVideoMode();
        const uint16_t pageLength = machine_.ReadWord(bda::kSegment, bda::kPageLength);
        const int rowBytes = 2 * video.columns;
        state_ = {};
        state_.page = video.activePage;
        // Each display page follows the one before in memory: a page length of 4096 bytes moves
        // the segment on by 256 per page.
        state_.segment = static_cast<uint16_t>(screen_.Video().segment +
                                               video.activePage * (pageLength / kParagraphBytes));
        const pc::Machine::CursorState cursor = machine_.GetCursor(state_.page);
        state_.startLine = cursor.startLine;
        state_.endLine = cursor.endLine;
        // A tall cursor at entry means insert mode; a hidden one (start line bit 5)
        // gives a negative difference and so overwrite.
        state_.insert =
            static_cast<int8_t>(cursor.endLine - cursor.startLine) >= kInsertCursorLines;
        state_.width = static_cast<int>(text.size());
        state_.firstColumn = column - 1;
        state_.lastColumn = state_.firstColumn + state_.width - 1;
        state_.row = row - 1;
        // Row 2, column 11 on an 80-column screen gives 1 * 160 + 2 * 10 = 180.
        state_.firstOffset = static_cast<uint16_t>(state_.row * rowBytes + 2 * state_.firstColumn);
        // Only the low byte of the flag counts, as with the attributes.
        state_.upperCase = (upperCase & 0xFF) == 1;
        state_.editAttribute = editColour;
        // A field without width has no cells to edit. `code` and `length` keep the caller's
        // values.
        if (text.empty()) {
            machine_.SetCursorShape(state_.startLine, state_.endLine);
            return;
        }
        state_.lastOffset = CellOffset(state_.lastColumn);
        DrawText(text, editColour);
        state_.cursorRow = state_.row;
        state_.cursorColumn = state_.firstColumn;
        state_.valid = true;
    }

    const bool numeric = (numericOnly & 0xFF) == 1;
    const int exitCode = EditLoop(text, numeric, paste);

    code = exitCode;
    length = TextLength();
    // The field's width may come from an earlier call, so the smaller size keeps the writes inside
    // `text`.
    const int count = std::min(state_.width, static_cast<int>(text.size()));
    for (int i = 0; i < count; ++i) {
        text[static_cast<size_t>(i)] =
            static_cast<char>(screen_.GetByte(state_.segment, CellOffset(state_.firstColumn + i)));
    }
    const auto doneColour = static_cast<uint8_t>(doneAttribute & 0xFF);
    for (int i = 0; i < state_.width; ++i) {
        screen_.PutByte(state_.segment,
                        static_cast<uint16_t>(CellOffset(state_.firstColumn + i) + 1), doneColour);
    }
    // Puts back the shape found when the field was first entered, after a resume too.
    machine_.SetCursorShape(state_.startLine, state_.endLine);
}

// Returns a positive character code or a negative scan code, so the caller can tell Enter from an
// extended key. `text` is read only to restore it with Alt-R.
int FieldEditor::EditLoop(const std::string& text, bool numericOnly, Paste paste) {
    SetEditCursor();
    // Closes the gap from the right and blanks the last cell. In the last column there is nothing
    // to move, and only the blank is written.
    auto deleteAtCursor = [this] {
        const uint16_t at = CellOffset(state_.cursorColumn);
        screen_.MoveCells(state_.segment, static_cast<uint16_t>(at + 2), at,
                          state_.lastColumn - state_.cursorColumn);
        screen_.PutByte(state_.segment, state_.lastOffset, kBlank);
    };

    for (;;) {
        machine_.SetCursorPosition(state_.page, static_cast<uint8_t>(state_.cursorRow),
                                   static_cast<uint8_t>(state_.cursorColumn));
        const pc::KeyWord key = machine_.ReadKey();
        // Tested before anything else, so an ignored pasted key can neither change nor end the
        // field.
        if (paste == Paste::Ignored && pc::keys::IsPasted(key)) continue;
        const uint8_t c = key.character;

        if (c >= kBlank) {
            if (numericOnly && !Numeric(c)) continue;
            const uint16_t at = CellOffset(state_.cursorColumn);
            // The cells from the cursor on move right and the last character is lost: X typed on
            // the B of "ABCDE" gives "AXBCD".
            if (state_.insert) {
                screen_.MoveCells(state_.segment, at, static_cast<uint16_t>(at + 2),
                                  state_.lastColumn - state_.cursorColumn);
            }
            const uint8_t stored = state_.upperCase ? Upper(c) : c;
            screen_.PutByte(state_.segment, at, stored);
            // Filling the last column ends the edit. The result is the character as stored, after
            // any upper-casing.
            if (state_.cursorColumn == state_.lastColumn) return stored;
            ++state_.cursorColumn;
            continue;
        }
        if (c == kBackspace) {
            // With nothing to the left to delete, Backspace ends the edit, and the caller can move
            // to another field.
            if (state_.cursorColumn == state_.firstColumn) return kBackspace;
            --state_.cursorColumn;
            deleteAtCursor();
            continue;
        }
        // Other control characters, such as Enter and Escape, end the edit. A zero character marks
        // an extended key, known by its scan code.
        if (c != 0) return c;

        switch (key.scan) {
            case kScanDelete:
                deleteAtCursor();
                break;
            case kScanLeft:
                if (state_.cursorColumn == state_.firstColumn) return -kScanLeft;
                --state_.cursorColumn;
                break;
            case kScanRight:
                if (state_.cursorColumn == state_.lastColumn) return -kScanRight;
                ++state_.cursorColumn;
                break;
            case kScanHome:
                state_.cursorColumn = state_.firstColumn;
                break;
            case kScanEnd:
                // Just after the text, but never beyond the last column.
                state_.cursorColumn = state_.firstColumn + std::min(TextLength(), state_.width - 1);
                break;
            case kScanInsert:
                state_.insert = !state_.insert;
                // The cursor shape shows the mode, so it must follow each change of it.
                SetEditCursor();
                break;
            case kScanAltC:
                screen_.FillCells(state_.segment, state_.firstOffset,
                                  {kBlank, state_.editAttribute}, state_.width);
                state_.cursorColumn = state_.firstColumn;
                break;
            // Edits go to the cells only, so `text` still holds what the caller passed to this
            // call. The cursor stays where it is.
            case kScanAltR:
                DrawText(text, state_.editAttribute);
                break;
            // Extended keys not handled above end the edit and are left to the caller.
            default:
                return -key.scan;
        }
    }
}

}  // namespace fkmenu::console
