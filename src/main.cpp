// fkmenu: the function-key menu. The menu itself is app/ and the options are
// options/; this reads the options, or else sets up the emulated PC in the
// terminal, runs the menu, and hands a key's steps to the shell once the menu
// has ended.
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/system.h"
#include "edit/access_codes.h"
#include "host/drive_c.h"
#include "host/image_offset.h"
#include "host/posix_files.h"
#include "host/process.h"
#include "host/shell/handover.h"
#include "host/terminal/terminal_host.h"
#include "options/option_parser.h"
#include "options/program_options.h"
#include "pc/machine.h"
#include "store/default_image.h"

namespace {

using namespace fkmenu;

// The zoom of every page change, unless the setting is "off".
bool AnimationFromSetting(const char* setting) {
    return setting == nullptr || std::string_view(setting) != "off";
}

std::vector<std::string> Environment(char** envp) {
    std::vector<std::string> environment;
    for (char** entry = envp; entry != nullptr && *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    return environment;
}

// Runs the menu until a key has run, and reads the batch file that the key left
// while the emulated PC still stands; nullopt when the menu could not start.
// The terminal is put back as it was on the way out.
std::optional<host::shell::BatchScript> RunMenu(const std::vector<std::string>& arguments,
                                                char** envp) {
    // Read once: after a save has renamed a new file into place, the link names
    // a deleted file.
    const std::string executable = host::RunningExecutablePath();
    // What can fail is checked before the terminal is touched, so that an early end
    // leaves it as it was, with no answer to a query on its way to the shell.
    host::DriveC driveC = host::ResolveDriveC(host::DriveCEnvironment::FromProcess());
    if (!driveC.error.empty()) {
        options::Fail(driveC.error);
        return std::nullopt;
    }
    const std::optional<uint32_t> base = host::FileOffsetOfAddress(store::DefaultImage().data());
    // Without the block's place nothing may be read or written: no program path
    // makes every access to the block fail quietly.
    const std::string programPath = base ? executable : std::string();
    host::PosixFiles files({driveC.directory, driveC.TakeDescriptor(), programPath});
    files.RemoveLeftoverCopies();

    std::string error;
    std::unique_ptr<host::terminal::TerminalHost> host = host::terminal::TerminalHost::Open(error);
    if (!host) {
        options::Fail(error);
        return std::nullopt;
    }
    pc::MachineConfig machineConfig;
    machineConfig.adapter = host->Adapter();
    machineConfig.mouse = host->HasMouse();
    machineConfig.drives.driveC = driveC.directory;
    machineConfig.files = &files;
    machineConfig.programPath = programPath;
    machineConfig.environment = Environment(envp);
    pc::Machine machine(*host, machineConfig);

    app::SystemConfig config;
    config.commandTail = app::JoinCommandTail(arguments);
    config.menuDataBase = base.value_or(0);
    config.masterCodes = edit::MasterCodesFromSetting(std::getenv("FKMENU_MASTER_CODES"));
    config.animation = AnimationFromSetting(std::getenv("FKMENU_ANIMATION"));
    app::System system(machine, std::move(config));
    system.StartUp();
    // The command interpreter takes the keystrokes that the menu left in the
    // type-ahead buffer.
    const std::string keystrokes = host::shell::DrainTypeAhead(machine);
    return host::shell::ReadBatchForKeystrokes(keystrokes, machine.Files());
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    options::ParsedOptions parsed = options::ReadOptions(arguments);
    parsed.call.envp = envp;
    if (!parsed.error.empty()) {
        options::Fail(parsed.error);
        return options::kUsageError;
    }
    if (parsed.option != nullptr) return parsed.option->run(parsed.call);
    const std::optional<host::shell::BatchScript> batch = RunMenu(arguments, envp);
    if (!batch) return options::kUsageError;
    // The terminal is back as it was: the steps run in the user's shell.
    return host::shell::HandOver(*batch);
}
