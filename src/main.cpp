// fkmenu: the function-key menu. The menu itself is app/ and the options are
// options/; this reads the options, or else sets up the emulated PC in the
// terminal, runs the menu, and hands a key's steps to the shell once the menu
// has ended; in kiosk mode the steps run in a clean /bin/sh and the menu comes
// back.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
#include "edit/access_codes.h"
#include "edit/program_keys.h"
#include "host/accounts.h"
#include "host/drive_c.h"
#include "host/image_offset.h"
#include "host/locale_codeset.h"
#include "host/plain/line_terminal.h"
#include "host/plain/plain_batch.h"
#include "host/posix_files.h"
#include "host/process.h"
#include "host/run_log.h"
#include "host/sha256.h"
#include "host/shell/handover.h"
#include "host/shell/kiosk.h"
#include "host/terminal/capabilities.h"
#include "host/terminal/terminal_host.h"
#include "options/option_parser.h"
#include "options/program_options.h"
#include "pc/machine.h"
#include "store/default_image.h"

namespace {

using namespace fkmenu;

// The menu ended itself after FKMENU_IDLE_LOGOUT seconds without a key.
constexpr int kIdleLogoutStatus = 3;
// The hex digits of the steps' digest in a "run" record.
constexpr size_t kDigestDigits = 16;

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

// How one run of the menu starts, and how it ended.
struct MenuStart {
    std::string commandTail;
    std::vector<std::string> masterCodes;
    int idleLogoutSeconds = 0;
    common::EventSink* events = nullptr;
    std::string notice;
    bool plain = false;  // the plain line mode asked for (--plain)
};
struct MenuRun {
    app::MenuOutcome outcome = app::MenuOutcome::Back;
    host::shell::BatchScript batch;
    int page = 1;                    // the page shown when the menu ended
    std::string keyName;             // the key that ran, as the menu names it
    std::string keyDescription;      // code page 437
    std::vector<std::string> steps;  // the key's steps as written for the interpreter
};

// Runs the menu until a key has run (or the idle logout), and reads the batch
// file that the key left while the emulated PC still stands; nullopt when the
// menu could not start. The terminal is put back as it was on the way out.
std::optional<MenuRun> RunMenu(MenuStart start, char** envp) {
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

    // The plain line mode where asked for, and on a terminal that cannot place the
    // cursor; else the full screen. Without a terminal at all (ssh -T) the menu is
    // refused as before, unless the line mode is asked for.
    pc::MachineConfig machineConfig;
    std::unique_ptr<pc::Host> host;
    common::LineConsole* lines = nullptr;
    if (start.plain || (isatty(STDIN_FILENO) == 1 && !host::terminal::TerminalPlacesCursor())) {
        auto plain = std::make_unique<host::plain::LineTerminal>(STDIN_FILENO, STDOUT_FILENO,
                                                                 host::LocaleCodeset());
        lines = plain.get();
        host = std::move(plain);
    } else {
        std::string error;
        std::unique_ptr<host::terminal::TerminalHost> terminal =
            host::terminal::TerminalHost::Open(error);
        if (!terminal) {
            options::Fail(error);
            return std::nullopt;
        }
        machineConfig.adapter = terminal->Adapter();
        machineConfig.mouse = terminal->HasMouse();
        host = std::move(terminal);
    }
    machineConfig.drives.driveC = driveC.directory;
    machineConfig.files = &files;
    machineConfig.programPath = programPath;
    machineConfig.environment = Environment(envp);
    pc::Machine machine(*host, machineConfig);

    app::SystemConfig config;
    config.commandTail = std::move(start.commandTail);
    config.menuDataBase = base.value_or(0);
    config.masterCodes = std::move(start.masterCodes);
    config.animation = lines == nullptr && AnimationFromSetting(std::getenv("FKMENU_ANIMATION"));
    config.lines = lines;
    config.idleLogoutSeconds = start.idleLogoutSeconds;
    config.events = start.events;
    config.notice = std::move(start.notice);
    app::System system(machine, std::move(config));
    MenuRun run;
    run.outcome = system.StartUp();
    const common::SharedState& shared = system.Shared();
    run.page = shared.MenuPage;
    if (run.outcome == app::MenuOutcome::ProgramEnded && shared.SelectedKey > 0) {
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
    if (lines != nullptr) host::plain::LeaveOutScreenClears(run.batch);
    return run;
}

// Seconds from FKMENU_IDLE_LOGOUT: a whole number, 0 (never) for anything else.
int IdleLogoutFromSetting(const char* setting) {
    if (setting == nullptr) return 0;
    const std::string_view text(setting);
    if (text.empty() || text.size() > 9) return 0;
    int seconds = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        seconds = seconds * 10 + (c - '0');
    }
    return seconds;
}

// A "run" record: which key, and a digest of its steps, never the steps.
common::Event RunEvent(const MenuRun& run) {
    std::string steps;
    for (const std::string& step : run.steps) steps += step + "\n";
    common::Event event{"run", {}};
    event.Number("page", run.page)
        .Text("key", run.keyName)
        .Text("description", run.keyDescription)
        .Number("steps", static_cast<int64_t>(run.steps.size()))
        .Text("digest", host::Sha256Hex(steps, kDigestDigits));
    return event;
}

common::Event ResultEvent(int status, double seconds) {
    common::Event event{"result", {}};
    event.Number("status", status).Number("milliseconds", static_cast<int64_t>(seconds * 1000));
    return event;
}

// A problem of the log, on standard error, once.
void TellLogProblem(host::RunLog& log) {
    if (const std::optional<std::string> problem = log.TakeProblem()) options::Fail(*problem);
}

std::unique_ptr<host::RunLog> OpenRunLog() {
    return host::RunLog::ForThisProcess(std::getenv("FKMENU_LOG"), std::getenv("SSH_CONNECTION"));
}

// The menu once, then its key's steps in the user's shell.
int RunOnce(const std::vector<std::string>& arguments, char** envp, bool plain) {
    std::unique_ptr<host::RunLog> log = OpenRunLog();
    log->Record(common::Event{"start", {}}.Text("mode", "menu"));
    MenuStart start;
    start.commandTail = app::JoinCommandTail(arguments);
    start.masterCodes = edit::MasterCodesFromSetting(std::getenv("FKMENU_MASTER_CODES"));
    start.idleLogoutSeconds = IdleLogoutFromSetting(std::getenv("FKMENU_IDLE_LOGOUT"));
    start.events = log.get();
    start.plain = plain;
    if (const std::optional<std::string> problem = log->TakeProblem()) start.notice = *problem;
    const std::optional<MenuRun> run = RunMenu(std::move(start), envp);
    if (!run) return options::kUsageError;
    int status = 0;
    if (run->outcome == app::MenuOutcome::IdleLogout) {
        log->Record(common::Event{"idle-logout", {}});
        status = kIdleLogoutStatus;
    } else {
        if (run->batch.found) log->Record(RunEvent(*run));
        // The terminal is back as it was: the steps run in the user's shell.
        const bool handedToFunction =
            std::getenv("FKMENU_HANDOVER") != nullptr && std::getenv("FKMENU_HANDOVER")[0] != '\0';
        const auto began = std::chrono::steady_clock::now();
        status = host::shell::HandOver(run->batch);
        if (run->batch.found && !handedToFunction) {
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
            log->Record(ResultEvent(status, took.count()));
        }
    }
    log->Record(common::Event{"end", {}}.Number("status", status));
    TellLogProblem(*log);
    return status;
}

// The kiosk: the menu, a key's steps in a clean /bin/sh, the menu again on the
// same page, until a step EXIT or the idle logout ends the session; in the
// plain line mode where `plain` asks for it.
int RunKiosk(const std::vector<std::string>& ignored, char** envp, bool plain) {
    host::shell::IgnoreKeyboardSignals();
    std::unique_ptr<host::RunLog> log = OpenRunLog();
    log->Record(common::Event{"start", {}}.Text("mode", "kiosk"));
    for (const std::string& argument : ignored) {
        log->Record(
            common::Event{"ignored-argument", {}}.Text("argument", options::HostText(argument)));
    }
    // The built-in master codes would open programming mode to anyone who knows
    // them: in a kiosk only codes named in the setting count.
    const char* masterSetting = std::getenv("FKMENU_MASTER_CODES");
    const std::vector<std::string> masterCodes = masterSetting != nullptr
                                                     ? edit::MasterCodesFromSetting(masterSetting)
                                                     : std::vector<std::string>{};
    const int idleLogout = IdleLogoutFromSetting(std::getenv("FKMENU_IDLE_LOGOUT"));
    const std::optional<host::Account> account = host::AccountByUid(::getuid());
    host::Account user = account.value_or(host::Account{});
    if (!account) {
        const char* name = std::getenv("USER");
        const char* home = std::getenv("HOME");
        user.name = name != nullptr ? name : std::to_string(::getuid());
        user.home = home != nullptr ? home : "/";
    }
    const std::vector<std::string> environment =
        host::shell::KioskEnvironment(Environment(envp), user);
    const std::string codeset = host::LocaleCodeset();

    int page = 0;
    int status = 0;
    for (;;) {
        MenuStart start;
        // Only the page: the arguments the kiosk was given are no command tail.
        start.commandTail = page > 0 ? std::to_string(page) : std::string();
        start.masterCodes = masterCodes;
        start.idleLogoutSeconds = idleLogout;
        start.events = log.get();
        start.plain = plain;
        if (const std::optional<std::string> problem = log->TakeProblem()) start.notice = *problem;
        const std::optional<MenuRun> run = RunMenu(std::move(start), envp);
        // The menu's terminal host set the signals back: the kiosk's stay ignored.
        host::shell::IgnoreKeyboardSignals();
        if (!run) {
            status = options::kUsageError;
            break;
        }
        if (run->outcome == app::MenuOutcome::IdleLogout) {
            log->Record(common::Event{"idle-logout", {}});
            status = kIdleLogoutStatus;
            break;
        }
        if (run->outcome == app::MenuOutcome::InputEnded) break;
        page = run->page;
        if (!run->batch.found) {
            if (!run->batch.error.empty()) options::Fail(run->batch.error);
            continue;
        }
        log->Record(RunEvent(*run));
        const host::shell::KioskSteps steps = host::shell::StepsBeforeExit(run->batch.lines);
        // Only the batch file's own ECHO and CLS before EXIT: no shell is needed.
        const bool anyCommand = std::any_of(
            steps.lines.begin(), steps.lines.end(), [](const host::shell::BatchLine& l) {
                return l.kind == host::shell::BatchLine::Kind::Command;
            });
        if (anyCommand) {
            const host::shell::KioskResult result =
                host::shell::RunKioskSteps(steps.lines, environment, codeset);
            common::Event event = ResultEvent(result.status, result.seconds);
            if (result.stopped) event.Text("stopped", "yes");
            log->Record(event);
        }
        if (steps.exit) break;
    }
    log->Record(common::Event{"end", {}}.Number("status", status));
    TellLogProblem(*log);
    return status;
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
    if (parsed.option != nullptr && parsed.option->run != nullptr) {
        return parsed.option->run(parsed.call);
    }
    if (parsed.option != nullptr && parsed.option->name == "--kiosk") {
        return RunKiosk(parsed.call.after, envp, false);
    }
    if (parsed.option != nullptr && parsed.option->name == "--plain") {
        // Right before --kiosk it makes the kiosk plain; what follows --kiosk is the
        // visitor's, and is never read.
        const std::vector<std::string>& after = parsed.call.after;
        if (!after.empty() && after.front() == "--kiosk") {
            return RunKiosk({after.begin() + 1, after.end()}, envp, true);
        }
        // The other arguments are the command tail, before the option or after it.
        std::vector<std::string> tail = arguments;
        tail.erase(std::find(tail.begin(), tail.end(), "--plain"));
        return RunOnce(tail, envp, true);
    }
    return RunOnce(arguments, envp, false);
}
