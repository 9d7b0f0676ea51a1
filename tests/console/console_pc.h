// An emulated PC with the console services on it, whose host also notes the
// cursor and the screen each time the machine shows them (at every wait for a key).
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
        std::vector<platform::Cell>& screen = screens.emplace_back();
        for (int row = 0; row < machine.Rows(); ++row) {
            for (int column = 0; column < machine.Columns(); ++column) {
                screen.push_back(machine.ScreenCell(row, column));
            }
        }
        HeadlessHost::Present(machine);
    }
    // The cell at 1-based (row, column) of the screen shown at the nth presentation.
    platform::Cell Shown(size_t n, int row, int column) const {
        return screens.at(n).at(static_cast<size_t>((row - 1) * 80 + column - 1));
    }
    std::vector<platform::Machine::CursorState> cursors;
    std::vector<std::vector<platform::Cell>> screens;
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
