// Access codes: the blind code prompt that changes the screen's colour with every
// accepted keystroke, the level check of a key's protected steps, and the screen
// on which the owner edits the three level codes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/event_sink.h"
#include "common/line_console.h"
#include "common/shared_state.h"
#include "console/field_editor.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "edit/menu_access.h"

namespace fkmenu::edit {

class StoredCodes;

// The master codes (level 4) from the setting's value: a comma-separated list,
// empty entries dropped; no value at all (nullptr) gives the two default codes.
std::vector<std::string> MasterCodesFromSetting(const char* setting);

// Shows on the bottom screen row, below the menu panel, that the changes just
// made were not written and why (`fileError` as the file services report it).
// The line stays until the frame is drawn again.
void ShowChangesNotKept(console::Screen& screen, uint16_t fileError,
                        common::FileCause cause = common::FileCause::None);

class AccessCodes {
public:
    AccessCodes(console::Screen& screen, console::FieldEditor& editor, console::Keyboard& keyboard,
                common::SharedState& shared, std::vector<std::string> masterCodes);

    // Asks for a code until one is complete (returns the character that completed
    // it, 32..255, with AccessLevel 1..4) or the user gives up (27, AccessLevel 0).
    int AskAccessCode();
    // Asks for the level that each protected step of KeySteps (1-based, trimmed)
    // demands and strips its level digit; false when the user gave up with Escape.
    bool CheckStepLevels(std::array<std::string, 13>& steps);
    // Lets the owner edit the three level codes, then stores them.
    void EditSecurityCodes(MenuAccess& menu, StoredCodes& codes);
    // Asks until a code gives at least `level`, or the user gives up with Escape
    // (false). A prompt that refused a code, or was given up after typing, is one
    // "denied" event of that level, with the number of codes refused.
    bool AskForLevel(int level);
    // Where refusals and code changes are reported; none by default.
    void SetEventSink(common::EventSink* events) { events_ = events; }
    // The plain line mode: codes are typed as lines there, without echo, and a
    // line's characters count as keystrokes; none by default.
    void SetLineConsole(common::LineConsole* lines) { lines_ = lines; }

private:
    // The level that AccessInput grants now: the highest code it ends with.
    int16_t MatchedLevel() const;
    // The next character typed at the prompt, or the key that ended its field.
    int NextCandidate(int hiddenAttribute);

    console::Screen& screen_;
    console::FieldEditor& editor_;
    console::Keyboard& keyboard_;
    common::SharedState& shared_;
    std::vector<std::string> masterCodes_;
    // Every accepted character since start, only the tail that can still match.
    std::string accessInput_;
    size_t inputKept_ = 10;
    int promptColour_ = 0;
    uint64_t accepted_ = 0;  // characters accepted since start
    common::EventSink* events_ = nullptr;
    common::LineConsole* lines_ = nullptr;
    std::string lineLeft_;  // the line mode: what is left of the line typed
};

}  // namespace fkmenu::edit
