// An emulated PC with the console services on it, whose host also notes the
// cursor each time the machine shows the screen (at every wait for a key).
#pragma once

#include <string>
#include <vector>

#include "console/field_editor.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/headless/headless_host.h"
#include "platform/machine.h"

namespace fkmenu::console::testing {

class RecordingHost : public platform::headless::HeadlessHost {
  public:
    void Present(const platform::Machine& machine) override {
        cursors.push_back(machine.ActiveCursor());
        HeadlessHost::Present(machine);
    }
    std::vector<platform::Machine::CursorState> cursors;
};

inline platform::MachineConfig ConfigFor(platform::VideoAdapter adapter) {
    platform::MachineConfig config;
    config.adapter = adapter;
    return config;
}

struct ConsolePc {
    explicit ConsolePc(platform::VideoAdapter adapter = platform::VideoAdapter::Vga())
        : machine(host, ConfigFor(adapter)) {}

    // `length` characters of a 1-based row from `column`.
    std::string RowText(int row, int column = 1, int length = 80) const {
        std::string text;
        for (int c = column; c < column + length && c <= 80; ++c) {
            text.push_back(static_cast<char>(machine.ScreenCell(row - 1, c - 1).character));
        }
        return text;
    }
    platform::Cell CellAt(int row, int column) const {
        return machine.ScreenCell(row - 1, column - 1);
    }
    uint8_t Attribute(int row, int column) const { return CellAt(row, column).attribute; }

    RecordingHost host;
    platform::Machine machine;
    Screen screen{machine};
    Keyboard keyboard{machine};
    FieldEditor editor{machine, screen};
};

}  // namespace fkmenu::console::testing
