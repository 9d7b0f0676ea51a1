// The key programming dialog: the title of the page shown, then key after key
// (picked by pressing it, on any page) its description and its twelve steps,
// each change written into the executable at once.
#pragma once

#include <string>

#include "common/event_sink.h"
#include "common/shared_state.h"
#include "console/field_editor.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "edit/access_codes.h"
#include "edit/menu_access.h"
#include "files/file_services.h"
#include "store/menu_store.h"

namespace fkmenu::edit {

class StoredCodes;

// The key's name as the menu text names it ("F1", "Alt-F3", "Ctrl-F12", "Shift-F2",
// "Escape", "Up"...) for KeyNumber `keyNumber`; empty for no key.
std::string KeyName(int keyNumber);
// The description the menu shows for KeyNumber `keyNumber`, trimmed; empty for a
// key without one.
std::string KeyDescriptionOf(const common::SharedState& shared, int keyNumber);

class ProgramDialog {
public:
    // With `files`, the dialog first tries to open ProgramFile for writing and says
    // on the bottom row when it cannot, so that no change seems kept that is not.
    ProgramDialog(console::Screen& screen, console::FieldEditor& editor,
                  console::Keyboard& keyboard, common::SharedState& shared, store::MenuStore& store,
                  AccessCodes& access, StoredCodes& codes, files::FileServices* files = nullptr);

    // Runs the dialog until Tab or Alt-End at the key question; leaves the menu
    // drawn and KeyCaptureMode off.
    void ProgramKeys(MenuAccess& menu);
    // Where each saved change is reported ("program"); none by default.
    void SetEventSink(common::EventSink* events) { events_ = events; }

private:
    // The title of the page shown, edited and saved.
    void EditTitle();
    // The chosen key's label line, and its description unless it is an arrow key.
    void EditDescription(int keyNumber);
    // The twelve steps; true when they are to be saved (Tab).
    bool EditSteps();
    void ShowSteps();
    void ShowHelpLines();
    // The bottom-row notice when the save just made was not written.
    void CheckSave();
    // A "program" event for a change that was written: what changed, never a code.
    void ReportSaved(std::string what, int page, int keyNumber);
    void CheckWritable();

    console::Screen& screen_;
    console::FieldEditor& editor_;
    console::Keyboard& keyboard_;
    common::SharedState& shared_;
    store::MenuStore& store_;
    AccessCodes& access_;
    StoredCodes& codes_;
    files::FileServices* files_ = nullptr;
    common::EventSink* events_ = nullptr;
};

}  // namespace fkmenu::edit
