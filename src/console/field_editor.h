// The one-line field editor through which all typing passes. The field on the
// screen is the edit buffer; the caller's text is read at the start and written
// back at the end.
#pragma once

#include <cstdint>
#include <string>

#include "console/screen.h"
#include "pc/machine.h"

namespace fkmenu::console {

// What a field makes of pasted text: typed, or (at the access prompt, which takes
// keystrokes) nothing.
enum class Paste { Typed, Ignored };

class FieldEditor {
public:
    FieldEditor(pc::Machine& machine, Screen& screen);

    // `code` in: 1 resume where the last edit ended, 2 resume at `column`, else a
    // fresh start; out: the key that ended the edit. `length` out: up to and
    // including the last non-blank character.
    void EditField(std::string& text, int& length, int& code, int numericOnly, int upperCase,
                   int doneAttribute, int editAttribute, int row, int column,
                   Paste paste = Paste::Typed);

private:
    // The keys of one edit; returns the exit code.
    int EditLoop(const std::string& text, bool numericOnly, Paste paste);
    void SetEditCursor();
    // The caller's text into the field, upper-cased if asked.
    void DrawText(const std::string& text, uint8_t attribute);
    // Characters up to and including the last one that is not a blank.
    int TextLength();
    uint16_t CellOffset(int fieldColumn) const;

    pc::Machine& machine_;
    Screen& screen_;
    // Kept from one call to the next for a resume.
    struct State {
        bool valid = false;  // a non-empty field has been set up
        uint8_t page = 0;
        int firstColumn = 0;  // 0-based
        int lastColumn = 0;
        int width = 0;
        int row = 0;
        uint16_t firstOffset = 0;
        uint16_t lastOffset = 0;
        uint16_t segment = 0;
        int cursorRow = 0;
        int cursorColumn = 0;
        bool insert = false;
        bool upperCase = false;
        uint8_t editAttribute = 0;
        uint8_t startLine = 0;
        uint8_t endLine = 0;
    } state_;
};

}  // namespace fkmenu::console
