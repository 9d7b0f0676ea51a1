// The mouse in the menu: which key a line of the page stands for, and the reading
// of the mouse driver that the wait for a key does beside the keyboard's. A click
// (the left button pressed and released on one key's line) acts as that key; the
// wheel turns pages, down as PgUp does and up as PgDn.
#pragma once

#include <optional>

#include "console/keyboard.h"
#include "pc/machine.h"
#include "pc/mouse.h"

namespace fkmenu::app {

// The key whose line of `page` holds the 1-based screen cell: a line of the table,
// label or description, in rows 4 to 21 and columns 21 to 60. Nothing for the empty
// rows between the groups and everywhere else.
std::optional<console::KeyCode> KeyOfLine(int page, int row, int column);

struct MouseInput {
    bool activity = false;                // a button or the wheel did something
    std::optional<console::KeyCode> key;  // what it stands for on the page shown
};

class MenuMouse {
public:
    // Resets the driver; without a mouse every poll finds nothing.
    explicit MenuMouse(pc::Machine& machine);

    // What the mouse did since the last poll, with `page` shown. One notch of the
    // wheel at a time: the rest wait for the next polls.
    MouseInput Poll(int page);
    // Forgets what the mouse did so far: it was meant for what was shown then (a
    // field, the access prompt, the blank screen). A button held now counts only
    // from its next press.
    void Discard();

private:
    pc::Machine& machine_;
    bool present_ = false;
    std::optional<pc::MouseCell> pressedAt_;  // the left button is down since then
    int wheel_ = 0;                           // notches not yet turned into pages
};

}  // namespace fkmenu::app
