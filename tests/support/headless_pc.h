// The first layer of the test PCs: an emulated PC on the headless host, with a
// temporary directory for its files, and the screen read back by 1-based rows
// and columns. ConsolePc, EditPc and MenuPc build on it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/headless/faulty_files.h"
#include "host/headless/headless_host.h"
#include "pc/machine.h"
#include "pc/types.h"
#include "support/golden_screen.h"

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

// A headless host that lets the layers above look at every screen it is shown.
class WatchingHost : public host::headless::HeadlessHost {
public:
    using HeadlessHost::HeadlessHost;
    using Watcher = std::function<void(const pc::Machine&)>;
    void Watch(Watcher watcher) { watchers_.push_back(std::move(watcher)); }
    void Present(const pc::Machine& machine) override;

private:
    std::vector<Watcher> watchers_;
};

struct PcSetup {
    pc::VideoAdapter adapter = pc::VideoAdapter::Vga();
    pc::LocalDateTime start = {1991, 5, 5, 0, 14, 5, 0, 0};
    // Drive C: is this directory under the temporary one (empty: that one itself).
    std::string driveC;
};

struct HeadlessPc {
    explicit HeadlessPc(PcSetup setup);
    explicit HeadlessPc(pc::VideoAdapter adapter = pc::VideoAdapter::Vga(),
                        pc::LocalDateTime start = {1991, 5, 5, 0, 14, 5, 0, 0});

    TempDir dir;
    std::filesystem::path driveC;       // the host directory of drive C:
    std::filesystem::path programFile;  // the running program, in drive C:'s parent
    WatchingHost host;
    host::headless::FaultyFiles files;  // the file back end, with its faults
    std::unique_ptr<pc::Machine> machine;

    // The 80 characters of a 1-based screen row, or `length` of them from `column`.
    std::string RowText(int row, int column = 1, int length = 80) const;
    uint8_t Attribute(int row, int column) const;
    pc::Cell CellAt(int row, int column) const;
    void PutCell(int row, int column, pc::Cell cell);
    // The whole screen, to compare with a golden one.
    ScreenShot Shot() const { return ScreenShot::Of(*machine); }
};

}  // namespace fkmenu::testing
