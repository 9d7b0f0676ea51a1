/*
 * Builds a program file holding the default menu image between filler bytes, lets a test overwrite
 * fields of that image in place, runs the menu on it and reads back what is left in the machine
 * and on drive C:. The constructor writes the file and hooks the host, so screens are recorded
 * from the first one shown. Field edits and the public settings belong before the first call of
 * Menu or StartUp, because the System is built once there and then kept.
 */
#include "support/menu_pc.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "common/text.h"
#include "pc/bios_data_area.h"
#include "store/default_image.h"

namespace fkmenu::testing {

namespace {

namespace bda = pc::bda;
namespace layout = store::layout;
using host::headless::ScriptEnded;

constexpr uint32_t kTrailerBytes = 700;

// A space in any attribute other than 07h already makes the screen count as not blank.
bool IsBlankScreen(const pc::Machine& machine) {
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 80; ++column) {
            if (machine.ScreenCell(row, column) != pc::Cell{0x20, 0x07}) return false;
        }
    }
    return true;
}

// The zoom's boxes from the centre out: top, left, bottom, right.
constexpr int kZoomBoxes[10][4] = {
    {12, 39, 13, 42}, {11, 37, 14, 44}, {10, 35, 15, 46}, {9, 33, 16, 48}, {8, 31, 17, 50},
    {7, 29, 18, 52},  {6, 27, 19, 54},  {5, 25, 20, 56},  {4, 23, 21, 58}, {3, 21, 22, 60},
};

// How many boxes, from the centre out, have both corners in `colour`. The lines
// of every page cover the first box's top left corner, so a page at rest counts 0.
int ZoomBoxesShown(const pc::Machine& machine, uint8_t colour) {
    int boxes = 0;
    // Only attributes are compared, and the count stops at the first box that fails, so it is an
    // unbroken run from the centre. The table is 1-based and ScreenCell 0-based: the first box is
    // looked up at (11, 38) and (12, 41).
    for (const auto& box : kZoomBoxes) {
        if (machine.ScreenCell(box[0] - 1, box[1] - 1).attribute != colour ||
            machine.ScreenCell(box[2] - 1, box[3] - 1).attribute != colour) {
            break;
        }
        ++boxes;
    }
    return boxes;
}

}  // namespace

MenuPc::MenuPc(pc::LocalDateTime start) : HeadlessPc(PcSetup{pc::VideoAdapter::Vga(), start, "C"}) {
    host.Watch([this](const pc::Machine& shown) {
        if (IsBlankScreen(shown)) sawBlankScreen = true;
        for (const uint8_t colour : {uint8_t{0xBE}, uint8_t{0x22}}) {
            const ZoomFrame frame{colour, ZoomBoxesShown(shown, colour)};
            // The comparison is with the last recorded frame only, so a zoom that grows again
            // later is recorded again.
            if (frame.boxes > 0 && (zoomFrames.empty() || zoomFrames.back() != frame)) {
                zoomFrames.push_back(frame);
            }
        }
    });
    // Soon after the script has run out, so that an idle menu does not blank.
    host.SetGrace(std::chrono::seconds(2));
    // Code before and after the image, as in a real executable.
    std::string bytes(kMenuDataBase, '\xE9');
    const layout::Image& image = store::DefaultImage();
    bytes.append(image.begin(), image.end());
    bytes.append(kTrailerBytes, '\x90');
    // The temporary stream closes at the end of this statement, so the whole file is written
    // before WriteField can open it.
    std::ofstream(programFile, std::ios::binary) << bytes;
}

void MenuPc::WriteField(const layout::Field& field, int slot, std::string_view text) {
    // Opening for reading as well keeps the existing contents; output alone would truncate the
    // file.
    std::fstream file(programFile, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(kMenuDataBase + field.offset + static_cast<uint32_t>(slot) * field.slotBytes);
    file << common::PadTo(text, static_cast<int>(field.slotBytes));
}

void MenuPc::SetTitle(int page, std::string_view title) {
    WriteField(layout::kTitles, page - 1, title);
}

void MenuPc::SetDescription(int page, int key, std::string_view text) {
    WriteField(layout::DescriptionRow(key), page - 1, text);
}

void MenuPc::SetSteps(int keyNumber, const std::vector<std::string>& steps) {
    // Every slot is rewritten, so no step of the default image survives behind a shorter list;
    // entries beyond kSteps are ignored.
    for (int step = 0; step < layout::kSteps; ++step) {
        const std::string text =
            step < static_cast<int>(steps.size()) ? steps[static_cast<size_t>(step)] : "";
        WriteField(layout::KeyRecordHalf(keyNumber, step / layout::kStepsPerHalf),
                   step % layout::kStepsPerHalf, text);
    }
}

app::System& MenuPc::Menu(std::string tail) {
    // Later calls return the same System, and their tail is ignored.
    if (!system_) {
        app::SystemConfig config;
        config.commandTail = std::move(tail);
        config.menuDataBase = kMenuDataBase;
        config.masterCodes = {"KV39", "WUTR"};
        config.animation = animation;
        config.lines = lines;
        system_ = std::make_unique<app::System>(*machine, std::move(config));
    }
    return *system_;
}

Ending MenuPc::Run(const std::function<void()>& body) {
    try {
        // Other exceptions pass through to the test.
        body();
    } catch (const ScriptEnded&) {
        return Ending::ScriptEnded;
    }
    return Ending::Returned;
}

Ending MenuPc::StartUp(std::string tail) {
    app::System& menu = Menu(std::move(tail));
    // Reset first, so that a run cut short by the script does not show the previous outcome.
    outcome = app::MenuOutcome::Back;
    const Ending ending = Run([&] { outcome = menu.StartUp(); });
    if (ending != Ending::Returned) return ending;
    if (outcome != app::MenuOutcome::ProgramEnded) return Ending::Returned;
    exitCode = machine->ExitCode().value_or(-1);
    return Ending::ProgramEnded;
}

std::string MenuPc::BatchFile() const {
    std::ifstream file(driveC / "TEMP.BAT", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string MenuPc::TypeAhead() {
    std::string text;
    uint16_t head = machine->ReadWord(bda::kSegment, bda::kKeyboardHead);
    const uint16_t tail = machine->ReadWord(bda::kSegment, bda::kKeyboardTail);
    // The keys are only read: the head in the BIOS data area stays put, so they still wait for the
    // program. Each entry takes two bytes, the character first, and head equal to tail means
    // empty.
    while (head != tail) {
        text.push_back(static_cast<char>(machine->ReadByte(bda::kSegment, head)));
        head = static_cast<uint16_t>(head + 2);
        if (head >= bda::kKeyboardBufferEnd) head = bda::kKeyboardBuffer;
    }
    return text;
}

bool MenuPc::ScreenIsBlank() const {
    return IsBlankScreen(*machine);
}

}  // namespace fkmenu::testing
