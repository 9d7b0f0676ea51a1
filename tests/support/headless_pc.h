// A fresh emulated PC on the headless host, with a temporary directory as drive C:.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "host/headless/faulty_files.h"
#include "host/headless/headless_host.h"
#include "pc/machine.h"
#include "pc/types.h"

namespace fkmenu::testing {

// A directory under the system's temporary directory, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct HeadlessPc {
    explicit HeadlessPc(pc::VideoAdapter adapter = pc::VideoAdapter::Vga(),
                        pc::LocalDateTime start = {1991, 5, 5, 0, 14, 5, 0, 0});

    TempDir dir;
    host::headless::HeadlessHost host;
    // Drive C: is `dir`; its FKMENU.EXE is the running program.
    host::headless::FaultyFiles files;
    std::unique_ptr<pc::Machine> machine;

    // The 80 characters of a 1-based screen row, or `length` of them from `column`.
    std::string RowText(int row, int column = 1, int length = 80) const;
    uint8_t Attribute(int row, int column) const;
    pc::Cell CellAt(int row, int column) const;
};

}  // namespace fkmenu::testing
