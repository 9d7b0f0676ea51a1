// The second layer of the test PCs: the console services (screen, keyboard, field
// editor) on a HeadlessPc, and, when asked for, every cursor and screen that the
// machine shows (at every wait for a key).
#pragma once

#include <string>
#include <vector>

#include "console/field_editor.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "pc/machine.h"
#include "support/headless_pc.h"

namespace fkmenu::testing {

struct ConsolePc : HeadlessPc {
    enum class Shown { Recorded, NotRecorded };

    explicit ConsolePc(pc::VideoAdapter adapter = pc::VideoAdapter::Vga(),
                       Shown shown = Shown::Recorded)
        : HeadlessPc(adapter) {
        if (shown == Shown::NotRecorded) return;
        host.Watch([this](const pc::Machine& m) {
            cursors.push_back(m.ActiveCursor());
            screens.push_back(ScreenShot::Of(m));
        });
    }

    // The cell at 1-based (row, column) of the screen shown at the nth presentation.
    pc::Cell ShownCell(size_t n, int row, int column) const {
        return screens.at(n).At(row, column);
    }

    console::Screen screen{*machine};
    console::Keyboard keyboard{*machine};
    console::FieldEditor editor{*machine, screen};
    std::vector<pc::Machine::CursorState> cursors;
    std::vector<ScreenShot> screens;
};

}  // namespace fkmenu::testing
