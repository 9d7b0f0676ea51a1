// The menu's layer of the test PCs: a HeadlessPc whose program file holds the
// default menu image at a known MenuDataBase (tests program keys by writing that
// file), with drive C: in a directory of its own, the System on top, and what the
// screens shown so far had of the zoom and of a blank screen.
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

namespace fkmenu::testing {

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

// How a run of the menu ended: returned without a key run, the script ran out
// while it waited, or a key ran and the program returned.
enum class Ending { Returned, ScriptEnded, ProgramEnded };

class MenuPc : public HeadlessPc {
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
    bool ScreenIsBlank() const;

    // Some screen shown so far was blank all over (blanks, light grey on black).
    bool sawBlankScreen = false;
    // Every screen shown with part or all of a zoom box in the page colour (BEh)
    // or the page-turn colour (22h), each change once.
    std::vector<ZoomFrame> zoomFrames;
    int exitCode = -1;
    // How the last StartUp's menu came back, when it did.
    app::MenuOutcome outcome = app::MenuOutcome::Back;
    // The settings the System is made with.
    bool animation = true;
    common::LineConsole* lines = nullptr;  // the plain line mode's terminal

private:
    std::unique_ptr<app::System> system_;
};

}  // namespace fkmenu::testing
