#include "support/headless_pc.h"

#include <stdlib.h>

#include <stdexcept>

namespace fkmenu::testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fkmenu-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

HeadlessPc::HeadlessPc(pc::VideoAdapter adapter, pc::LocalDateTime start)
    : host(start), files(dir.Path(), (dir.Path() / "FKMENU.EXE").string()) {
    pc::MachineConfig config;
    config.files = &files;
    config.adapter = adapter;
    config.drives.driveC = dir.Path();
    config.programPath = (dir.Path() / "FKMENU.EXE").string();
    machine = std::make_unique<pc::Machine>(host, config);
}

std::string HeadlessPc::RowText(int row, int column, int length) const {
    std::string text;
    for (int c = column; c < column + length && c <= 80; ++c) {
        text.push_back(static_cast<char>(machine->ScreenCell(row - 1, c - 1).character));
    }
    return text;
}

uint8_t HeadlessPc::Attribute(int row, int column) const {
    return machine->ScreenCell(row - 1, column - 1).attribute;
}

pc::Cell HeadlessPc::CellAt(int row, int column) const {
    return machine->ScreenCell(row - 1, column - 1);
}

}  // namespace fkmenu::testing
