// Waiting for a key: a polling loop that keeps the clock line current, shows the
// page of a held Alt, Ctrl or Shift key, and blanks the screen after more than
// 180 idle seconds. It never takes the key out of the keyboard buffer. Beside the
// keyboard it reads the mouse, whose click or wheel may stand for a key.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/menu_mouse.h"
#include "app/menu_screen.h"
#include "calendar/calendar.h"
#include "common/shared_state.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "pc/machine.h"
#include "pc/types.h"

namespace fkmenu::app {

class IdleWait {
public:
    IdleWait(pc::Machine& machine, console::Screen& screen, console::Keyboard& keyboard,
             common::SharedState& shared, MenuScreen& menuScreen, calendar::Calendar& calendar,
             MenuMouse& mouse);

    // Returns once a key waits in the keyboard buffer, leaving it there, or once the
    // mouse has given a key of the page shown, which comes back instead.
    std::optional<console::KeyCode> WaitForKey();
    // WaitForKey also returns (nullopt, no key waiting) once the host has told of a
    // change of the program's file; this then holds, once. The next WaitForKey
    // goes on with the idle count it had, so a file that keeps changing does not
    // keep the screen from blanking.
    bool TakeFileChange();
    // Draws with `draw`; on the blanked screen into what is shown once it comes
    // back, while it stays blank.
    void DrawShown(const std::function<void()>& draw);
    // Today's weekday and date for the clock line.
    void PrepareClockTexts();

    bool ScreenBlanked() const { return screenBlanked_; }

private:
    // The time of day in seconds since midnight, with the timer tick's resolution.
    double SecondsSinceMidnight();
    int32_t RoundedSeconds();
    std::string ClockLine();
    void BlankScreen();
    void UnblankScreen();

    pc::Machine& machine_;
    console::Screen& screen_;
    console::Keyboard& keyboard_;
    common::SharedState& shared_;
    MenuScreen& menuScreen_;
    calendar::Calendar& calendar_;
    MenuMouse& mouse_;

    int32_t idleStart_ = 0;
    uint32_t fileChangesSeen_ = 0;
    bool fileChanged_ = false;
    bool keepIdleStart_ = false;
    bool screenBlanked_ = false;
    std::vector<pc::Cell> blankBuffer_;
    std::string clockWeekday_;
    std::string clockDate_;
};

}  // namespace fkmenu::app
