// The file services over a machine of their own, for a test's child process or
// for a second machine beside the fixture's.
#pragma once

#include <filesystem>

#include "files/file_services.h"
#include "host/headless/headless_host.h"
#include "pc/machine.h"

namespace fkmenu::testing {

struct Services {
    explicit Services(const std::filesystem::path& driveC, uint8_t dosMajor = 5)
        : machine(host, Config(driveC, dosMajor)), files(machine, lastFileError) {}

    static pc::MachineConfig Config(const std::filesystem::path& driveC, uint8_t dosMajor) {
        pc::MachineConfig config;
        config.drives.driveC = driveC;
        config.dosMajor = dosMajor;
        return config;
    }

    host::headless::HeadlessHost host;
    pc::Machine machine;
    uint16_t lastFileError = 0;
    files::FileServices files;
};

}  // namespace fkmenu::testing
