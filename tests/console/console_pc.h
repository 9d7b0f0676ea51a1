// An emulated PC with the console services on it, whose host also notes the
// cursor and the screen each time the machine shows them (at every wait for a key).
#pragma once

#include <string>
#include <vector>

#include "console/field_editor.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "host/headless/headless_host.h"
#include "pc/machine.h"

namespace fkmenu::console::testing {

class RecordingHost : public host::headless::HeadlessHost {
public:
    void Present(const pc::Machine& machine) override {
        cursors.push_back(machine.ActiveCursor());
        std::vector<pc::Cell>& screen = screens.emplace_back();
        for (int row = 0; row < machine.Rows(); ++row) {
            for (int column = 0; column < machine.Columns(); ++column) {
                screen.push_back(machine.ScreenCell(row, column));
            }
        }
        HeadlessHost::Present(machine);
    }
    // The cell at 1-based (row, column) of the screen shown at the nth presentation.
    pc::Cell Shown(size_t n, int row, int column) const {
        return screens.at(n).at(static_cast<size_t>((row - 1) * 80 + column - 1));
    }
    std::vector<pc::Machine::CursorState> cursors;
    std::vector<std::vector<pc::Cell>> screens;
};

inline pc::MachineConfig ConfigFor(pc::VideoAdapter adapter) {
    pc::MachineConfig config;
    config.adapter = adapter;
    return config;
}

struct ConsolePc {
    explicit ConsolePc(pc::VideoAdapter adapter = pc::VideoAdapter::Vga())
        : machine(host, ConfigFor(adapter)) {}

    // `length` characters of a 1-based row from `column`.
    std::string RowText(int row, int column = 1, int length = 80) const {
        std::string text;
        for (int c = column; c < column + length && c <= 80; ++c) {
            text.push_back(static_cast<char>(machine.ScreenCell(row - 1, c - 1).character));
        }
        return text;
    }
    pc::Cell CellAt(int row, int column) const { return machine.ScreenCell(row - 1, column - 1); }
    uint8_t Attribute(int row, int column) const { return CellAt(row, column).attribute; }

    RecordingHost host;
    pc::Machine machine;
    Screen screen{machine};
    Keyboard keyboard{machine};
    FieldEditor editor{machine, screen};
};

}  // namespace fkmenu::console::testing
