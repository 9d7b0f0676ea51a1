// The file services over a machine of their own, for a test's child process or
// for a second machine beside the fixture's.
#pragma once

#include <filesystem>

#include "files/file_services.h"
#include "host/headless/faulty_files.h"
#include "host/headless/headless_host.h"
#include "pc/machine.h"

namespace fkmenu::testing {

struct Services {
    // `runningProgram` is saved into as the running executable is.
    explicit Services(const std::filesystem::path& driveC, uint8_t dosMajor = 5,
                      const std::string& runningProgram = {})
        : hostFiles(driveC, runningProgram),
          machine(host, Config(driveC, dosMajor, hostFiles)),
          files(machine, lastFileError) {}

    static pc::MachineConfig Config(const std::filesystem::path& driveC, uint8_t dosMajor,
                                    host::headless::FaultyFiles& hostFiles) {
        pc::MachineConfig config;
        config.files = &hostFiles;
        config.drives.driveC = driveC;
        config.dosMajor = dosMajor;
        return config;
    }

    host::headless::HeadlessHost host;
    host::headless::FaultyFiles hostFiles;
    pc::Machine machine;
    uint16_t lastFileError = 0;
    files::FileServices files;
};

}  // namespace fkmenu::testing
