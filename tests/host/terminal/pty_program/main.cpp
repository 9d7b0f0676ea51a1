// A small program on the console services for the pseudo-terminal tests: draws a
// screen, edits one field, then shows whether Alt is held and the last key read until
// Escape, and ends with exit code 7.
#include <cstdio>
#include <string>

#include "console/field_editor.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "host/terminal/terminal_host.h"
#include "pc/machine.h"

using namespace fkmenu;

int main() {
    std::string error;
    auto host = host::terminal::TerminalHost::Open(error);
    if (!host) {
        std::fprintf(stderr, "pty program: %s\n", error.c_str());
        return 2;
    }
    pc::MachineConfig config;
    config.adapter = host->Adapter();
    pc::Machine machine(*host, config);
    console::Screen screen(machine);
    console::Keyboard keyboard(machine);
    console::FieldEditor editor(machine, screen);

    screen.BlinkOff();
    screen.CursorOff();
    screen.FillBox(1, 1, 25, 80, 0x17);
    screen.PrintAt("Terminal test \xC9\xCD\xBB", 1, 1, 0x1F);
    screen.PrintAt(
        machine.ScreenSegment() == pc::kMonochromeSegment ? "Segment B000" : "Segment B800", 1, 60,
        0x1F);
    screen.PrintAt("Brown", 3, 1, 0x6E);
    screen.PrintAt("Bright", 4, 1, 0xCF);
    screen.PrintAt("Last", 25, 77, 0x4F);

    std::string text = "hello";
    int length = 0;
    int code = 0;
    editor.EditField(text, length, code, 0, 0, 0x1F, 0x70, 6, 10);
    screen.PrintAt("Edited: [" + text + "] code " + std::to_string(code), 8, 1, 0x1E);

    // Until Escape: whether Alt is held, and the last key word read.
    for (;;) {
        const bool waiting = keyboard.KeyAvailable() != 0;
        screen.PrintAt(keyboard.ReadShiftFlags().alt != 0 ? "Alt held" : "Alt free", 10, 1, 0x1F);
        if (!waiting) continue;
        const pc::KeyWord key = machine.ReadKey();
        char word[16];
        std::snprintf(word, sizeof word, "Key %04X", key.Word());
        screen.PrintAt(word, 11, 1, 0x1F);
        if (key == pc::KeyWord{0x1B, 0x01}) break;
    }
    screen.CursorOn();
    machine.Exit(7);
    return machine.ExitCode().value_or(1);
}
