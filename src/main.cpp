// fkmenu: the function-key menu. The menu itself is app/; this sets up the
// emulated PC in the terminal, runs the menu, and hands a key's steps to the
// shell once the menu has ended.
#include <cstdio>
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
#include "menu_options.h"
#include "pc/machine.h"
#include "store/default_image.h"

namespace {

using namespace fkmenu;

constexpr int kUsageError = 2;

constexpr const char* kHelp =
    "fkmenu - a full-screen menu of function keys\n"
    "\n"
    "Shows four pages (plain, Alt, Ctrl and Shift) of twelve function keys, each with\n"
    "a short description. Pressing a programmed key ends the menu and runs the key's\n"
    "command lines in your shell. Tab, behind an access code, opens programming mode.\n"
    "\n"
    "Usage: fkmenu [/CMD ][PAGE][S]\n"
    "  /CMD   optional prefix; only the 12 characters after it count\n"
    "  PAGE   start page: 1 Primary, 2 Alternate, 3 Control, 4 Shift\n"
    "  S      (last character) ask for an access code before the menu is shown\n"
    "\n"
    "The menu is stored inside this very executable file, which must be writable\n"
    "for changes to be kept.\n"
    "\n"
    "Host options:\n"
    "  -h, --help      this text\n"
    "  --version       the version\n"
    "  --init SHELL    print the shell integration for bash, zsh or fish, so that\n"
    "                  steps such as \"cd\" stay in effect in your shell:\n"
    "                    eval \"$(fkmenu --init bash)\"     (in ~/.bashrc)\n"
    "                    eval \"$(fkmenu --init zsh)\"      (in ~/.zshrc)\n"
    "                    fkmenu --init fish | source      (in config.fish)\n"
    "  --export [FILE] write the menu as TOML text to standard output, or to FILE\n"
    "                  (mode 0600); the access codes are never written\n"
    "  --import FILE   make the menu what the text FILE (- for standard input)\n"
    "                  says; the access codes stay as they are\n"
    "  --import-from EXECUTABLE\n"
    "                  copy the whole menu, access codes included, from another\n"
    "                  fkmenu executable (an older build, a copy being replaced)\n"
    "  --reset         put back the menu of a new build\n"
    "\n"
    "Environment:\n"
    "  FKMENU_MASTER_CODES  comma-separated master codes (level 4); set and empty:\n"
    "                       none; unset: the two built-in codes\n"
    "  FKMENU_DRIVE_C       the directory that stands for drive C:, where the\n"
    "                       batch file of a key is written\n"
    "  FKMENU_ANIMATION     \"off\": pages and screens change at once, without\n"
    "                       the zoom\n";

void Fail(const std::string& message) {
    std::fprintf(stderr, "fkmenu: %s\n", message.c_str());
}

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
        Fail(driveC.error);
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
        Fail(error);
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
    const app::HostCommand command = app::ReadHostCommand(arguments);
    switch (command.kind) {
        case app::HostCommand::Kind::Help:
            std::fputs(kHelp, stdout);
            return 0;
        case app::HostCommand::Kind::Version:
            std::printf("fkmenu %s\n", FKMENU_VERSION);
            return 0;
        case app::HostCommand::Kind::Init: {
            const std::optional<std::string> script = host::shell::InitScript(command.shell);
            if (!script) {
                Fail("--init knows bash, zsh and fish, not \"" + command.shell + "\"");
                return kUsageError;
            }
            std::fputs(script->c_str(), stdout);
            return 0;
        }
        case app::HostCommand::Kind::Export:
            return menu_options::Export(command.path);
        case app::HostCommand::Kind::Import:
            return menu_options::Import(command.path);
        case app::HostCommand::Kind::ImportFrom:
            return menu_options::ImportFrom(command.path);
        case app::HostCommand::Kind::Reset:
            return menu_options::Reset();
        case app::HostCommand::Kind::Error:
            Fail(command.error);
            return kUsageError;
        case app::HostCommand::Kind::Menu:
            break;
    }
    const std::optional<host::shell::BatchScript> batch = RunMenu(arguments, envp);
    if (!batch) return kUsageError;
    // The terminal is back as it was: the steps run in the user's shell.
    return host::shell::HandOver(*batch);
}
