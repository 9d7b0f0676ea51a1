// Running a key: the access levels its steps ask for, its steps written into the
// batch file, the executable's fixed stamp, and the command that runs the batch
// file left in the keyboard buffer for the interpreter that takes over once the
// program has ended. A key that cannot run brings the menu back, with the reason
// on the bottom row.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/menu_screen.h"
#include "common/shared_state.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "edit/access_codes.h"
#include "files/file_services.h"
#include "pc/machine.h"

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
    InputEnded,    // the plain line mode's input has ended: the menu ends, nothing runs
};

class KeyRunner {
public:
    KeyRunner(pc::Machine& machine, common::SharedState& shared, files::FileServices& files,
              console::Screen& screen, console::Keyboard& keyboard, edit::AccessCodes& access,
              MenuScreen& menuScreen);

    // Runs the loaded KeySteps: Back when nothing runs, ProgramEnded once the
    // steps are left for the command interpreter.
    MenuOutcome RunKey();

private:
    // Writes C:\TEMP.BAT from KeySteps; the first error of its file steps, 0
    // when the whole file was written, and the host's cause behind it.
    uint16_t WriteBatchFile(common::FileCause& cause);
    // The menu back after a key that could not run, with the reason on the
    // bottom row until the frame is drawn again.
    void ShowKeyNotRun(uint16_t fileError, common::FileCause cause);

    pc::Machine& machine_;
    common::SharedState& shared_;
    files::FileServices& files_;
    console::Screen& screen_;
    console::Keyboard& keyboard_;
    edit::AccessCodes& access_;
    MenuScreen& menuScreen_;
};

}  // namespace fkmenu::app
