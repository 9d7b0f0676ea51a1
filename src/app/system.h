// The running menu: the shared variables, every subsystem and the wiring between
// them, from start-up through the key loop to a key that runs, which ends the
// program: the end returns from here to whoever started the menu. The menu
// screen, the wait for a key and running a key are parts of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/idle_wait.h"
#include "app/key_runner.h"
#include "app/menu_mouse.h"
#include "app/menu_screen.h"
#include "app/plain_menu.h"
#include "calendar/calendar.h"
#include "common/event_sink.h"
#include "common/line_console.h"
#include "common/shared_state.h"
#include "console/field_editor.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "edit/access_codes.h"
#include "edit/menu_access.h"
#include "edit/program_keys.h"
#include "edit/stored_codes.h"
#include "files/file_services.h"
#include "pc/machine.h"
#include "store/menu_store.h"

namespace fkmenu::app {

struct SystemConfig {
    std::string commandTail;               // as DOS would pass it
    uint32_t menuDataBase = 0;             // where the block stands in the executable
    std::vector<std::string> masterCodes;  // the level-4 codes
    bool animation = true;                 // off: screens change without the zoom
    bool startZoom = true;                 // off: the first page is drawn at once (the
                                           // kiosk's menu coming back after a key)
    common::EventSink* events = nullptr;   // where refusals and saved changes are told
    std::string notice;                    // shown on the bottom row when the menu is drawn
    // Where the block lies in the program's file as it is now, for a file that a new
    // build has replaced (its block elsewhere); none: such a file is not followed.
    std::function<std::optional<uint32_t>()> locateMenu;
    // The plain line mode: the menu asked and answered in lines of text here, its
    // screen shown nowhere; none: the full screen.
    common::LineConsole* lines = nullptr;
};

class System : public store::LoadHooks, public edit::MenuAccess {
public:
    System(pc::Machine& machine, SystemConfig config);
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // The program: prepares everything and runs the menu until a key has run;
    // then ProgramEnded.
    MenuOutcome StartUp();
    // DrawFrame, DrawPage, then the key loop.
    MenuOutcome ShowMenu();

    // --- The key loop ---
    // With KeyCaptureMode off it returns once a key has run (ProgramEnded); with
    // it on, once a key has been chosen (KeyChosen).
    MenuOutcome MenuLoop();
    int16_t CaptureKey() override;

    // --- What programming mode and loading the block call back ---
    void DrawPage() override { menuScreen_.DrawPage(); }
    void ZoomBox(uint8_t colour) override { menuScreen_.ZoomBox(colour); }
    void PrepareClockTexts() override { idleWait_.PrepareClockTexts(); }
    void SaveBlankSecurityCodes() override;

    // The parts, for the test PC that drives one of them (a key run, the idle
    // wait, a drawing) inside the whole menu; the program reaches them only
    // through StartUp.
    common::SharedState& Shared() { return shared_; }
    MenuScreen& Screen() { return menuScreen_; }
    IdleWait& Idle() { return idleWait_; }
    KeyRunner& Runner() { return keyRunner_; }

private:
    // Tab in the menu: the access code gate, then the programming dialog.
    void EnterProgrammingMode();
    // The next key for the loop to dispatch: the keyboard's, the mouse's, or in the
    // line mode the line typed (a page asked for is shown at once). False, with
    // `end` set, when the menu ends instead.
    bool NextKey(console::KeyCode& key, MenuOutcome& end);
    // The menu as the file holds it now shown (in the line mode, listed at the next
    // question), when it differs from what the page was drawn from; true when it did.
    bool FollowMenuFile();
    bool ShowIfChanged(const std::string& block);
    // The block as the file holds it now, also where a new build keeps it.
    std::optional<std::string> ReadMenuFile();
    // Key k's steps as the file holds them, when the menu is still what the page
    // shows; false (and the page drawn anew) when it has changed since, and the key
    // runs nothing. A file that does not read as a menu gives blank steps.
    bool TakeKeyAsShown(int keyNumber);

    SystemConfig config_;
    common::SharedState shared_;
    files::FileServices files_;
    console::Screen screen_;
    console::Keyboard keyboard_;
    console::FieldEditor editor_;
    store::MenuStore store_;
    edit::StoredCodes storedCodes_;
    edit::AccessCodes accessCodes_;
    edit::ProgramDialog programDialog_;
    calendar::Calendar calendar_;
    MenuScreen menuScreen_;
    MenuMouse mouse_;
    IdleWait idleWait_;
    KeyRunner keyRunner_;
    std::optional<PlainMenu> plainMenu_;
    // What the page was drawn from: the menu follows its file, and a key runs the
    // steps of the description shown when it was pressed.
    store::MenuContent shown_;
};

}  // namespace fkmenu::app
