/*
 * Sets up the emulated PC on a temporary directory and translates between the tests' 1-based
 * screen positions and the machine's own addressing. Reads go through CellAt, while PutCell writes
 * straight into screen memory.
 */
#include "support/headless_pc.h"

#include <stdlib.h>

#include <stdexcept>

namespace fkmenu::testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fkmenu-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the path is taken from the pattern after the call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void WatchingHost::Present(const pc::Machine& machine) {
    // Watchers run in the order they were added, before the base host handles the screen.
    for (const Watcher& watcher : watchers_) watcher(machine);
    HeadlessHost::Present(machine);
}

// Members are initialised in declaration order, so dir exists before the paths made from it, and
// both paths before files. The machine comes last, as its configuration points to files.
HeadlessPc::HeadlessPc(PcSetup setup)
    : driveC(setup.driveC.empty() ? dir.Path() : dir.Path() / setup.driveC),
      programFile(dir.Path() / "FKMENU.EXE"),
      host(setup.start),
      files(driveC, programFile.string()) {
    std::filesystem::create_directories(driveC);
    pc::MachineConfig config;
    config.files = &files;
    config.adapter = setup.adapter;
    config.drives.driveC = driveC;
    config.programPath = programFile.string();
    config.mouse = true;
    machine = std::make_unique<pc::Machine>(host, config);
}

HeadlessPc::HeadlessPc(pc::VideoAdapter adapter, pc::LocalDateTime start)
    : HeadlessPc(PcSetup{adapter, start, ""}) {}

std::string HeadlessPc::RowText(int row, int column, int length) const {
    std::string text;
    // The row ends at column 80: three characters come back for column 78 and length 10.
    for (int c = column; c < column + length && c <= 80; ++c) {
        text.push_back(static_cast<char>(CellAt(row, c).character));
    }
    return text;
}

uint8_t HeadlessPc::Attribute(int row, int column) const {
    return CellAt(row, column).attribute;
}

pc::Cell HeadlessPc::CellAt(int row, int column) const {
    return machine->ScreenCell(row - 1, column - 1);
}

void HeadlessPc::PutCell(int row, int column, pc::Cell cell) {
    // A cell takes two bytes, character then attribute; row 2, column 1 starts at offset 160.
    const auto offset = static_cast<uint16_t>(((row - 1) * 80 + column - 1) * 2);
    machine->WriteByte(machine->ScreenSegment(), offset, cell.character);
    machine->WriteByte(machine->ScreenSegment(), static_cast<uint16_t>(offset + 1), cell.attribute);
}

}  // namespace fkmenu::testing
