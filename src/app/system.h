// The running menu: one object that holds the shared variables, every subsystem
// and the menu front end's own state, from start-up through the menu screen, the
// key loop and the wait for a key to running a key, which ends the program: the
// end returns from here to whoever started the menu.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/calendar.h"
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
#include "pc/types.h"
#include "store/menu_store.h"

namespace fkmenu::app {

// The batch file that a key's steps are written into, and the keystrokes that
// make the command interpreter run it once the program has ended.
inline constexpr std::string_view kBatchFile = "C:\\TEMP.BAT";
inline constexpr std::string_view kRunBatchKeystrokes = "C:\\TEMP\r";

// How a run of the key loop (or of the whole menu) comes back.
enum class MenuOutcome {
    Back,          // nothing ran: the menu goes on
    KeyChosen,     // capture mode: SelectedKey holds the key chosen
    ProgramEnded,  // a key has run: the keyboard buffer holds the command for the
                   // interpreter, which reads the batch file once the menu is gone
};

struct SystemConfig {
    std::string commandTail;               // as DOS would pass it
    uint32_t menuDataBase = 0;             // where the block stands in the executable
    std::vector<std::string> masterCodes;  // the level-4 codes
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

    // --- The menu screen ---
    void DrawFrame();
    void DrawPage() override;
    void RedrawPage();
    void NextPage();
    void PrevPage();
    void ZoomBox(uint8_t colour) override;

    // --- The key loop ---
    // With KeyCaptureMode off it returns once a key has run (ProgramEnded); with
    // it on, once a key has been chosen (KeyChosen).
    MenuOutcome MenuLoop();
    int16_t CaptureKey() override;

    // --- Running a key (KeySteps) ---
    // Back when nothing runs; ProgramEnded once the key's steps are left for the
    // command interpreter.
    MenuOutcome RunKey();

    // --- Waiting for a key ---
    // Returns once a key waits in the keyboard buffer, leaving it there.
    void WaitForKey();
    void PrepareClockTexts() override;
    void SaveBlankSecurityCodes() override;

    common::SharedState& Shared() { return shared_; }
    bool ScreenBlanked() const { return screenBlanked_; }
    const std::string& ClockWeekday() const { return clockWeekday_; }
    const std::string& ClockDate() const { return clockDate_; }

private:
    // Writes C:\TEMP.BAT from KeySteps; the first error of its file steps, 0
    // when the whole file was written.
    uint16_t WriteBatchFile();
    // The menu back after a key that could not run, with the reason on the
    // bottom row until the frame is drawn again.
    void ShowKeyNotRun(uint16_t fileError);
    // Tab in the menu: the access code gate, then the programming dialog.
    void EnterProgrammingMode();
    // Space, and a held shift key: another page without the zoom.
    void ShowPageAtOnce(int page);

    // The time of day in seconds since midnight, with the timer tick's resolution.
    double SecondsSinceMidnight();
    int32_t RoundedSeconds();
    std::string ClockLine();
    void BlankScreen();
    void UnblankScreen();

    pc::Machine& machine_;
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

    // The menu screen.
    uint8_t zoomColour_ = 0;
    // The wait for a key.
    int32_t idleStart_ = 0;
    bool screenBlanked_ = false;
    std::vector<pc::Cell> blankBuffer_;
    std::string clockWeekday_;
    std::string clockDate_;
};

}  // namespace fkmenu::app
