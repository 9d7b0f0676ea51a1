// fkmenu: the function-key menu. The menu itself is app/ and the options are
// options/; this reads the options, or else the settings, then shows the menu in
// the terminal: once, with the key's steps handed to the user's shell after it, or
// as a kiosk session (host/shell/kiosk_session.h). A copy whose stored menu has a
// [kiosk] table is a kiosk whatever its name, arguments and environment.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/menu_tables.h"
#include "app/system.h"
#include "common/line_console.h"
#include "edit/program_keys.h"
#include "host/accounts.h"
#include "host/drive_c.h"
#include "host/idle_logout.h"
#include "host/image_offset.h"
#include "host/locale_codeset.h"
#include "host/plain/line_terminal.h"
#include "host/plain/plain_batch.h"
#include "host/posix_files.h"
#include "host/process.h"
#include "host/run_log.h"
#include "host/shell/handover.h"
#include "host/shell/kiosk.h"
#include "host/shell/kiosk_reaper.h"
#include "host/shell/kiosk_session.h"
#include "host/terminal/capabilities.h"
#include "host/terminal/terminal_description.h"
#include "host/terminal/terminal_host.h"
#include "options/option_parser.h"
#include "options/program_options.h"
#include "options/run_settings.h"
#include "pc/machine.h"
#include "store/default_image.h"
#include "store/kiosk_record.h"

namespace {

using namespace fkmenu;
using host::shell::KioskShowing;

// A kiosk copy whose stored settings cannot be read starts nothing.
constexpr int kUnreadableKiosk = 1;

std::vector<std::string> Environment(char** envp) {
    std::vector<std::string> environment;
    for (char** entry = envp; entry != nullptr && *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    return environment;
}

// Where drive C: is looked for: a kiosk copy reads nothing of the environment.
host::DriveCEnvironment DriveCPlaces(const options::RunSettings& settings) {
    if (settings.kioskCopy) return host::DriveCEnvironment::OfKioskCopy(settings.driveC);
    host::DriveCEnvironment places = host::DriveCEnvironment::FromProcess();
    places.fkmenuDriveC = settings.driveC;
    return places;
}

// How one showing of the menu starts, and how it ended.
struct MenuStart {
    std::string commandTail;
    const options::RunSettings* settings = nullptr;
    common::EventSink* events = nullptr;
    std::string notice;
    bool startZoom = true;
    std::chrono::steady_clock::time_point idleFrom = std::chrono::steady_clock::now();
};
struct MenuRun {
    bool idleLogout = false;
    bool inputEnded = false;  // the plain line mode's input ended: nothing ran
    host::shell::BatchScript batch;
    int page = 1;                    // the page shown when the menu ended
    std::string keyName;             // the key that ran, as the menu names it
    std::string keyDescription;      // code page 437
    std::vector<std::string> steps;  // the key's steps as written for the interpreter
};

// What the menu left when it ended: the key, its steps and its batch file, read
// while the emulated PC still stands.
void TakeWhatRan(app::System& system, pc::Machine& machine, MenuRun& run) {
    const common::SharedState& shared = system.Shared();
    run.page = shared.MenuPage;
    if (shared.SelectedKey > 0) {
        const int keyNumber = app::KeyNumberOf(shared.SelectedKey);
        run.keyName = edit::KeyName(keyNumber);
        run.keyDescription = edit::KeyDescriptionOf(shared, keyNumber);
        // The batch file holds the steps up to the first blank one.
        for (size_t step = 1; step < shared.KeySteps.size(); ++step) {
            const std::string& text = shared.KeySteps[step];
            if (text.find_first_not_of(' ') == std::string::npos) break;
            run.steps.push_back(text);
        }
    }
    // The command interpreter takes the keystrokes that the menu left in the
    // type-ahead buffer.
    const std::string keystrokes = host::shell::DrainTypeAhead(machine);
    run.batch = host::shell::ReadBatchForKeystrokes(keystrokes, machine.Files());
}

// The menu's host: the plain line mode's where asked for and where the terminal
// cannot place the cursor, else the terminal's. Without a terminal at all (ssh -T)
// only the line mode is had. Either takes the idle logout, counted from `from`;
// the terminal's also follows `programPath` (none: not). No host, after saying
// why, when none can be had.
struct MenuHost {
    std::unique_ptr<pc::Host> host;
    common::LineConsole* lines = nullptr;  // the line mode's; none on the full screen
};
MenuHost OpenMenuHost(const options::RunSettings& settings,
                      std::chrono::steady_clock::time_point from, const std::string& programPath,
                      pc::MachineConfig& machine) {
    const std::chrono::seconds idleLogout(settings.idleLogoutSeconds);
    MenuHost opened;
    // The terminal's description is read once, for this choice and for the terminal host.
    std::optional<host::terminal::TerminalDescription> description =
        host::terminal::LoadDescriptionFromEnvironment();
    if (settings.plain ||
        (isatty(STDIN_FILENO) == 1 && !host::terminal::TerminalPlacesCursor(description))) {
        auto lines = std::make_unique<host::plain::LineTerminal>(STDIN_FILENO, STDOUT_FILENO,
                                                                 host::LocaleCodeset());
        lines->SetIdleLogout(idleLogout, from);
        opened.lines = lines.get();
        opened.host = std::move(lines);
        return opened;
    }
    std::string error;
    std::unique_ptr<host::terminal::TerminalHost> terminal =
        host::terminal::TerminalHost::Open(error, std::move(description));
    if (!terminal) {
        options::Fail(error);
        return opened;
    }
    terminal->SetIdleLogout(idleLogout, from);
    if (!programPath.empty()) terminal->FollowProgramFile(programPath);
    machine.adapter = terminal->Adapter();
    machine.mouse = terminal->HasMouse();
    opened.host = std::move(terminal);
    return opened;
}

// The one helper of both sessions: shows the menu until a key has run or the idle
// logout; nullopt when the menu could not start. The terminal is put back as it
// was on the way out.
std::optional<MenuRun> RunMenu(MenuStart start, char** envp) {
    const options::RunSettings& settings = *start.settings;
    // Read once: after a save has renamed a new file into place, the link names
    // a deleted file.
    const std::string executable = host::RunningExecutablePath();
    // What can fail is checked before the terminal is touched, so that an early end
    // leaves it as it was, with no answer to a query on its way to the shell.
    host::DriveC driveC = host::ResolveDriveC(DriveCPlaces(settings));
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

    pc::MachineConfig machineConfig;
    const MenuHost host = OpenMenuHost(settings, start.idleFrom, programPath, machineConfig);
    if (!host.host) return std::nullopt;
    machineConfig.drives.driveC = driveC.directory;
    machineConfig.files = &files;
    machineConfig.programPath = programPath;
    machineConfig.environment = Environment(envp);
    pc::Machine machine(*host.host, machineConfig);

    app::SystemConfig config;
    config.commandTail = std::move(start.commandTail);
    config.menuDataBase = base.value_or(0);
    config.masterCodes = settings.masterCodes;
    config.animation = settings.animation && host.lines == nullptr;
    config.lines = host.lines;
    config.startZoom = start.startZoom;
    config.events = start.events;
    config.notice = std::move(start.notice);
    if (base) config.locateMenu = [executable] { return options::MenuBlockOffsetIn(executable); };
    app::System system(machine, std::move(config));
    MenuRun run;
    try {
        run.inputEnded = system.StartUp() == app::MenuOutcome::InputEnded;
    } catch (const host::IdleLogoutReached&) {
        run.idleLogout = true;
        return run;
    }
    TakeWhatRan(system, machine, run);
    if (host.lines != nullptr) host::plain::LeaveOutScreenClears(run.batch);
    files.EndDriveCTurn();
    return run;
}

common::Event RunEvent(const MenuRun& run) {
    return host::shell::RunEvent(run.page, run.keyName, run.keyDescription, run.steps);
}

// The menu once, then its key's steps in the user's shell.
int RunOnce(const options::RunSettings& settings, const std::vector<std::string>& arguments,
            char** envp) {
    host::SessionLog session(settings.log, "menu");
    MenuStart start;
    start.commandTail = app::JoinCommandTail(arguments);
    start.settings = &settings;
    start.events = &session.Log();
    start.notice = session.TakeNotice();
    const std::optional<MenuRun> run = RunMenu(std::move(start), envp);
    if (!run) return options::kUsageError;
    if (run->idleLogout) {
        session.Log().Record(common::Event(common::LogEvent::IdleLogout));
        return session.End(host::shell::kIdleLogoutStatus);
    }
    if (run->batch.found) session.Log().Record(RunEvent(*run));
    // The terminal is back as it was: the steps run in the user's shell.
    const auto began = std::chrono::steady_clock::now();
    const int status = host::shell::HandOver(run->batch);
    if (run->batch.found && !settings.handOverToFunction) {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
        session.Log().Record(host::shell::ResultEvent(status, took.count()));
    }
    return session.End(status);
}

// The kiosk: its session, each showing of the menu through RunMenu.
int RunKiosk(const options::RunSettings& settings, const std::vector<std::string>& ignored,
             char** envp) {
    host::shell::IgnoreKeyboardSignals();
    // Whatever a key starts stays below the kiosk, detached or not, and ends with it.
    host::shell::BecomeSubreaper();
    host::SessionLog session(settings.log, "kiosk");
    for (const std::string& argument : ignored) {
        session.Log().Record(common::Event(common::LogEvent::IgnoredArgument)
                                 .Text("argument", options::HostText(argument)));
    }
    host::shell::KioskSessionConfig config;
    config.environment = host::shell::KioskEnvironment(Environment(envp), host::RunningAccount(),
                                                       host::shell::KioskPager());
    config.codeset = host::LocaleCodeset();
    config.idleLogoutSeconds = settings.idleLogoutSeconds;
    const auto show = [&](int page, bool first) {
        MenuStart start;
        // Only the page: the arguments the kiosk was given are no command tail.
        start.commandTail = page > 0 ? std::to_string(page) : std::string();
        start.settings = &settings;
        start.events = &session.Log();
        start.notice = session.TakeNotice();
        // The zoom belongs to the start; the menu comes back after a key at once.
        start.startZoom = first;
        const std::optional<MenuRun> run = RunMenu(std::move(start), envp);
        KioskShowing showing;
        if (!run) {
            showing.status = options::kUsageError;
            return showing;
        }
        showing.outcome = run->idleLogout   ? KioskShowing::Outcome::IdleLogout
                          : run->inputEnded ? KioskShowing::Outcome::InputEnded
                                            : KioskShowing::Outcome::Ended;
        showing.page = run->page;
        if (run->batch.found) showing.run = RunEvent(*run);
        showing.batch = run->batch;
        return showing;
    };
    const int status = host::shell::RunKioskSession(config, session.Log(), show);
    host::shell::EndEverythingBelow();
    return session.End(status);
}

// A copy whose stored menu has a [kiosk] table: a kiosk session with the table's
// settings, every argument logged and never run. Only its owner (or root) may
// still run its options, to program and audit it.
int RunKioskCopy(const std::vector<std::string>& arguments, char** envp) {
    const std::optional<store::KioskSettings> table = store::OwnKioskSettings();
    if (!table) {
        options::Fail("the kiosk settings stored in this program cannot be read");
        return kUnreadableKiosk;
    }
    return RunKiosk(options::SettingsOfKioskCopy(*table), arguments, envp);
}

// How the options ask the menu to run, and the arguments left to it: the kiosk's,
// to be logged, or the command tail.
struct MenuMode {
    bool kiosk = false;
    bool plain = false;
    std::vector<std::string> arguments;
};
MenuMode MenuModeOf(const options::ParsedOptions& parsed,
                    const std::vector<std::string>& arguments) {
    const options::Option* option = parsed.option;
    if (option != nullptr && option->startsKiosk) return {true, false, parsed.call.after};
    if (option == nullptr || option->name != "--plain") return {false, false, arguments};
    // Right before --kiosk it makes the kiosk plain; what follows --kiosk is the
    // visitor's, and is never read.
    const std::vector<std::string>& after = parsed.call.after;
    if (!after.empty() && after.front() == "--kiosk") {
        return {true, true, {after.begin() + 1, after.end()}};
    }
    // The other arguments are the command tail, before the option or after it.
    std::vector<std::string> tail = arguments;
    tail.erase(std::find(tail.begin(), tail.end(), "--plain"));
    return {false, true, tail};
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const bool kioskCopy = store::OwnCopyIsKiosk();
    if (kioskCopy && !host::RunByOwnerOfExecutable()) {
        // The visitor's steps run in the visitor's home, never in a directory that
        // whoever started the login (su from another account) chose.
        host::EnterHomeOf(::getuid());
        return RunKioskCopy(arguments, envp);
    }
    options::ParsedOptions parsed = options::ReadOptions(arguments);
    parsed.call.envp = envp;
    if (!parsed.error.empty()) {
        options::Fail(parsed.error);
        return options::kUsageError;
    }
    if (parsed.option != nullptr && parsed.option->run != nullptr) {
        return parsed.option->run(parsed.call);
    }
    if (kioskCopy) return RunKioskCopy(arguments, envp);
    const MenuMode mode = MenuModeOf(parsed, arguments);
    std::string error;
    std::optional<options::RunSettings> settings =
        options::SettingsFromEnvironment(&std::getenv, mode.kiosk, error);
    if (!settings) {
        options::Fail(error);
        return options::kUsageError;
    }
    settings->plain = mode.plain;
    if (mode.kiosk) return RunKiosk(*settings, mode.arguments, envp);
    return RunOnce(*settings, mode.arguments, envp);
}
