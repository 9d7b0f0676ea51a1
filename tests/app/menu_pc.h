// A menu on the headless PC: a program file in a temporary directory that holds
// the default menu image at a known MenuDataBase (tests program keys by writing
// that file), drive C: in a directory of its own, and the System on top.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/system.h"
#include "host/headless/headless_host.h"
#include "pc/machine.h"
#include "pc/types.h"
#include "store/block_layout.h"
#include "support/headless_pc.h"

namespace fkmenu::apptest {

// A screen shown while a zoom grows: its colour and how many of the ten boxes,
// from the centre out, stand drawn in it.
struct ZoomFrame {
    uint8_t colour = 0;
    int boxes = 0;
    bool operator==(const ZoomFrame&) const = default;
};
inline void PrintTo(const ZoomFrame& frame, std::ostream* out) {
    *out << "{" << static_cast<int>(frame.colour) << ", " << frame.boxes << "}";
}

// A headless host that also looks at every screen it is shown.
class WatchingHost : public host::headless::HeadlessHost {
public:
    using HeadlessHost::HeadlessHost;
    void Present(const pc::Machine& machine) override;
    // Some screen shown so far was blank all over (blanks, light grey on black).
    bool sawBlankScreen = false;
    // Every screen shown with part or all of a zoom box in the page colour (BEh)
    // or the page-turn colour (22h), each change once.
    std::vector<ZoomFrame> zoomFrames;
};

// How a run of the menu ended: returned without a key run, the script ran out
// while it waited, or a key ran and the program returned.
enum class Ending { Returned, ScriptEnded, ProgramEnded };

class MenuPc {
public:
    static constexpr uint32_t kMenuDataBase = 4100;

    explicit MenuPc(pc::LocalDateTime start = {1991, 5, 5, 0, 14, 5, 0, 0});

    // --- The program file, before StartUp reads it ---
    void WriteField(const store::layout::Field& field, int slot, std::string_view text);
    void SetTitle(int page, std::string_view title);
    void SetDescription(int page, int key, std::string_view text);
    void SetSteps(int keyNumber, const std::vector<std::string>& steps);

    // The System, made on first use with the command tail given.
    app::System& Menu(std::string tail = "");
    // Runs `body` until it returns or the script ends.
    Ending Run(const std::function<void()>& body);
    Ending StartUp(std::string tail = "");

    // --- What the menu left ---
    std::string BatchFile() const;  // empty when there is none
    // The characters of the keystrokes waiting in the keyboard buffer.
    std::string TypeAhead();
    std::string RowText(int row, int column = 1, int length = 80) const;
    uint8_t Attribute(int row, int column) const;
    pc::Cell CellAt(int row, int column) const;
    void PutCell(int row, int column, pc::Cell cell);
    bool ScreenIsBlank() const;

    testing::TempDir dir;
    std::filesystem::path programFile;
    std::filesystem::path driveC;
    WatchingHost host;
    host::headless::FaultyFiles files;
    std::unique_ptr<pc::Machine> machine;
    int exitCode = -1;
    bool animation = true;  // the setting the System is made with

private:
    std::unique_ptr<app::System> system_;
};

}  // namespace fkmenu::apptest
