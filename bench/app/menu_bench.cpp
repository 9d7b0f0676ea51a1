// Figures of the menu beside `dialog --menu` with 15 items, both in a pseudo-
// terminal of 80 x 25 with TERM=xterm-256color, printed as Markdown tables for the
// README: processor time and peak memory from the start to the first complete frame
// and out again (the menu through its shell integration, dialog with Enter), in
// alternated runs, each program started by a small launcher so that only its own
// process is counted; then the two waiting side by side: wake-ups, processor time,
// and how soon after the minute the menu's clock line turns; then how long a page
// turn takes to show, and the bytes the menu writes.
//
//   menu_bench [--binary PATH] [--dialog PATH] [--runs N] [--idle-seconds N]
//
// Each menu run works on a fresh copy of the executable (the menu is stored inside
// it) with drive C: and the home directory in a temporary directory.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pty_process.h"

namespace {

namespace fs = std::filesystem;
using fkmenu::bench::Clock;
using fkmenu::bench::PtyProcess;
using std::chrono::milliseconds;

constexpr std::string_view kPageUp = "\x1b[5~";
constexpr std::string_view kPageDown = "\x1b[6~";
constexpr std::string_view kEscape = "\x1b";
// Output that pauses this long is taken as a finished frame: longer than the
// menu's zoom pauses of one timer tick (55 ms).
constexpr milliseconds kQuiet{300};
constexpr milliseconds kLimit{10000};

// A private directory with a copy of the executable, drive C: and a home.
class Sandbox {
public:
    explicit Sandbox(const fs::path& binary) {
        std::string pattern = (fs::temp_directory_path() / "fkmenu-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        root_ = pattern;
        for (const char* sub : {"drive-c", "home", "run"}) {
            fs::create_directory(root_ / sub);
            fs::permissions(root_ / sub, fs::perms::owner_all);
        }
        fs::copy_file(binary, Copy());
        // The figures are those of the menu of a new build, whatever the build
        // tree's file holds (a rebuild keeps a programmed menu).
        const std::string reset = "'" + Copy().string() + "' --reset";
        if (std::system(reset.c_str()) != 0) fs::remove(Copy());
    }
    ~Sandbox() {
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    bool Ready() const { return !root_.empty() && fs::exists(Copy()); }
    fs::path Copy() const { return root_ / "fkmenu"; }
    const fs::path& Root() const { return root_; }
    std::vector<std::string> Environment() const {
        return {"PATH=/usr/bin:/bin",
                "HOME=" + (root_ / "home").string(),
                "TERM=xterm-256color",
                "LANG=C.UTF-8",
                "SHELL=/bin/sh",
                "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
                "FKMENU_DRIVE_C=" + (root_ / "drive-c").string()};
    }

private:
    fs::path root_;
};

struct Options {
    fs::path binary = FKMENU_BUILT_BINARY;
    fs::path launcher = FKMENU_BENCH_LAUNCHER;
    fs::path dialog = "/usr/bin/dialog";
    int runs = 41;
    int idleSeconds = 60;
};

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        if (name == "--binary") options.binary = argv[i + 1];
        if (name == "--dialog") options.dialog = argv[i + 1];
        if (name == "--runs") options.runs = std::max(1, std::atoi(argv[i + 1]));
        if (name == "--idle-seconds") options.idleSeconds = std::max(1, std::atoi(argv[i + 1]));
    }
    return options;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::vector<std::string> DialogArguments(const fs::path& dialog) {
    std::vector<std::string> args = {dialog.string(), "--menu", "Choose one", "0", "0", "15"};
    for (int i = 1; i <= 15; ++i) {
        args.push_back(std::to_string(i));
        args.push_back("Item number " + std::to_string(i));
    }
    return args;
}

std::vector<std::string> DialogEnvironment() {
    return {"PATH=/usr/bin:/bin", "HOME=/nonexistent", "TERM=xterm-256color", "LANG=C.UTF-8"};
}

// One program's figures of one run, as the launcher reports them.
struct Run {
    double cpuMs = 0;
    double peakKb = 0;
    int status = -1;
};

std::optional<Run> ReadReport(const fs::path& report) {
    std::ifstream in(report);
    long user = 0, system = 0, peak = 0;
    int status = 0;
    if (!(in >> user >> system >> peak >> status)) return std::nullopt;
    return Run{static_cast<double>(user + system) / 1e3, static_cast<double>(peak),
               WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

struct Series {
    std::vector<double> cpuMs;
    std::vector<double> peakKb;
    int failed = 0;
    void Add(const std::optional<Run>& run) {
        if (!run || run->status != 0) {
            ++failed;
            return;
        }
        cpuMs.push_back(run->cpuMs);
        peakKb.push_back(run->peakKb);
    }
};

// The menu: the key goes in as soon as it listens (Escape, whose step is CLS); it is
// read only after the start-up has drawn its complete first frame.
std::optional<Run> RunMenu(const Options& options, bool& handedOver) {
    Sandbox sandbox(options.binary);
    if (!sandbox.Ready()) return std::nullopt;
    const fs::path script = sandbox.Root() / "handover";
    std::ofstream{script};
    fs::permissions(script, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path report = sandbox.Root() / "report";
    std::vector<std::string> environment = sandbox.Environment();
    environment.push_back("FKMENU_HANDOVER=" + script.string());
    PtyProcess menu({options.launcher.string(), report.string(), sandbox.Copy().string()},
                    environment);
    if (!menu.Started() || !menu.AwaitQuery(kLimit)) return std::nullopt;
    menu.Send(kEscape);
    if (menu.Wait(kLimit) != 0) return std::nullopt;
    handedOver = fs::file_size(script) > 0;
    return ReadReport(report);
}

// dialog: Enter once its frame is complete (its output has paused), which picks the
// first item and ends it.
std::optional<Run> RunDialog(const Options& options) {
    char pattern[] = "/tmp/fkmenu-bench-report-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) return std::nullopt;
    close(fd);
    std::vector<std::string> argv = {options.launcher.string(), pattern};
    for (std::string& arg : DialogArguments(options.dialog)) argv.push_back(std::move(arg));
    std::optional<Run> run;
    {
        PtyProcess dialog(argv, DialogEnvironment());
        if (dialog.Started() && dialog.ReadUntilQuiet(milliseconds(100), kLimit) > 0) {
            dialog.Send("\r");
            if (dialog.Wait(kLimit) == 0) run = ReadReport(pattern);
        }
    }
    fs::remove(pattern);
    return run;
}

// The launcher starting nothing but itself: a static process that ends at once,
// about the least that any program's exec, start and exit can cost.
std::optional<Run> RunFloor(const Options& options) {
    const fs::path report = fs::temp_directory_path() / "fkmenu-bench-floor";
    PtyProcess floor({options.launcher.string(), report.string(), options.launcher.string()},
                     DialogEnvironment());
    if (!floor.Started() || floor.Wait(kLimit) != 0) return std::nullopt;
    std::optional<Run> run = ReadReport(report);
    fs::remove(report);
    if (run) run->status = 0;  // the inner launcher's own "no program" status
    return run;
}

// The launcher's child ending where its exec would be: the launcher's own part of
// every figure above.
std::optional<Run> RunLauncherShare(const Options& options) {
    const fs::path report = fs::temp_directory_path() / "fkmenu-bench-share";
    PtyProcess share({options.launcher.string(), report.string()}, DialogEnvironment());
    if (!share.Started() || share.Wait(kLimit) != 0) return std::nullopt;
    std::optional<Run> run = ReadReport(report);
    fs::remove(report);
    return run;
}

struct Waiting {
    double wakeUpsPerSecond = 0;
    double cpuPerMinute = 0;
};

std::optional<Waiting> Measure(const PtyProcess& process, std::optional<double> cpuBefore,
                               std::optional<long> switchesBefore, double seconds) {
    const auto cpu = process.CpuSeconds();
    const auto switches = process.ContextSwitches();
    if (!cpu || !cpuBefore || !switches || !switchesBefore) return std::nullopt;
    return Waiting{static_cast<double>(*switches - *switchesBefore) / seconds,
                   (*cpu - *cpuBefore) * 60.0 / seconds};
}

void PrintWaitingRow(const char* name, const std::optional<Waiting>& menu,
                     const std::optional<Waiting>& dialog, const char* format, double scale,
                     bool wakeUps) {
    auto value = [&](const std::optional<Waiting>& w) {
        return w ? (wakeUps ? w->wakeUpsPerSecond : w->cpuPerMinute) * scale : -1.0;
    };
    std::printf("| %s | ", name);
    std::printf(format, value(menu));
    std::printf(" | ");
    std::printf(format, value(dialog));
    std::printf(" |\n");
}

// Seconds from each whole minute to the first output after it (the clock line).
std::vector<double> ClockTurns(const std::vector<std::chrono::system_clock::time_point>& times) {
    std::vector<double> turns;
    std::optional<long> lastMinute;
    for (const auto& t : times) {
        const auto since = t.time_since_epoch();
        const long minute =
            static_cast<long>(std::chrono::duration_cast<std::chrono::minutes>(since).count());
        if (lastMinute == minute) continue;
        lastMinute = minute;
        const double into =
            std::chrono::duration<double>(since - std::chrono::minutes(minute)).count();
        if (into < 5.0) turns.push_back(into);
    }
    return turns;
}

// Milliseconds from PgUp to the last byte of the page it brings (the median of five
// turns, PgUp and PgDn in turn), and the bytes of the first.
std::pair<double, size_t> PageTurn(PtyProcess& menu) {
    std::vector<double> took;
    size_t firstBytes = 0;
    for (int turn = 0; turn < 5; ++turn) {
        const auto start = Clock::now();
        menu.Send(turn % 2 == 0 ? kPageUp : kPageDown);
        const size_t bytes = menu.ReadUntilQuiet(kQuiet, kLimit);
        if (turn == 0) firstBytes = bytes;
        took.push_back(
            std::chrono::duration<double, std::milli>(menu.LastByteAt() - start).count());
    }
    return {Median(took), firstBytes};
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    for (const fs::path& program : {options.binary, options.launcher, options.dialog}) {
        if (!fs::is_regular_file(program)) {
            std::fprintf(stderr, "menu_bench: no executable at %s\n", program.c_str());
            return 1;
        }
    }

    // Start-up, alternated so that both programs see the same state of the machine.
    Series menu, dialog, floor, share;
    int notHandedOver = 0;
    for (int run = 0; run < options.runs; ++run) {
        bool handedOver = false;
        menu.Add(RunMenu(options, handedOver));
        if (!handedOver) ++notHandedOver;
        dialog.Add(RunDialog(options));
        floor.Add(RunFloor(options));
        share.Add(RunLauncherShare(options));
    }
    const double menuCpu = Median(menu.cpuMs), dialogCpu = Median(dialog.cpuMs);
    const double menuKb = Median(menu.peakKb), dialogKb = Median(dialog.peakKb);
    std::printf(
        "| start, first complete frame, exit (medians of %d alternated runs) | fkmenu | "
        "dialog --menu, 15 items | fkmenu / dialog |\n|---|---:|---:|---:|\n",
        options.runs);
    std::printf("| processor time | %.2f ms | %.2f ms | %.2f |\n", menuCpu, dialogCpu,
                dialogCpu > 0 ? menuCpu / dialogCpu : 0);
    std::printf("| peak resident memory | %.0f kB | %.0f kB | %.2f |\n", menuKb, dialogKb,
                dialogKb > 0 ? menuKb / dialogKb : 0);
    const double shareCpu = Median(share.cpuMs);
    std::printf(
        "\nThe launcher's own part of each figure (its child up to the exec): %.3f ms; without "
        "it: fkmenu %.2f ms, dialog %.2f ms, %.2f.\n",
        shareCpu, menuCpu - shareCpu, dialogCpu - shareCpu,
        dialogCpu > shareCpu ? (menuCpu - shareCpu) / (dialogCpu - shareCpu) : 0);
    const double floorCpu = Median(floor.cpuMs);
    std::printf(
        "A static process that ends at once (the launcher starting itself): %.2f ms, %.0f kB; "
        "above it: fkmenu %.2f ms, dialog %.2f ms, %.2f.\n",
        floorCpu, Median(floor.peakKb), menuCpu - floorCpu, dialogCpu - floorCpu,
        dialogCpu > floorCpu ? (menuCpu - floorCpu) / (dialogCpu - floorCpu) : 0);
    if (menu.failed + dialog.failed > 0 || notHandedOver > 0) {
        std::printf("Failed runs: fkmenu %d (%d without a hand-over script), dialog %d.\n",
                    menu.failed, notHandedOver, dialog.failed);
    }

    // Waiting, both at once.
    Sandbox sandbox(options.binary);
    if (!sandbox.Ready()) return 1;
    PtyProcess waitingMenu({sandbox.Copy().string()}, sandbox.Environment());
    std::vector<std::string> dialogArgs = DialogArguments(options.dialog);
    PtyProcess waitingDialog(dialogArgs, DialogEnvironment());
    const size_t startBytes = waitingMenu.ReadUntilQuiet(kQuiet, kLimit);
    waitingDialog.ReadUntilQuiet(kQuiet, kLimit);
    const auto [pageTurnMs, pageUpBytes] = PageTurn(waitingMenu);

    const auto menuCpuBefore = waitingMenu.CpuSeconds();
    const auto menuSwitchesBefore = waitingMenu.ContextSwitches();
    const auto dialogCpuBefore = waitingDialog.CpuSeconds();
    const auto dialogSwitchesBefore = waitingDialog.ContextSwitches();
    std::thread drainDialog(
        [&] { waitingDialog.Drain(std::chrono::seconds(options.idleSeconds)); });
    waitingMenu.Drain(std::chrono::seconds(options.idleSeconds));
    drainDialog.join();
    const double seconds = options.idleSeconds;
    const auto menuWaiting = Measure(waitingMenu, menuCpuBefore, menuSwitchesBefore, seconds);
    const auto dialogWaiting =
        Measure(waitingDialog, dialogCpuBefore, dialogSwitchesBefore, seconds);
    std::printf("\n| waiting, %d s side by side | fkmenu | dialog |\n|---|---:|---:|\n",
                options.idleSeconds);
    PrintWaitingRow("wake-ups per second", menuWaiting, dialogWaiting, "%.2f", 1, true);
    PrintWaitingRow("processor time per minute", menuWaiting, dialogWaiting, "%.4f s", 1, false);
    PrintWaitingRow("200 waiting at once, share of one core", menuWaiting, dialogWaiting, "%.2f %%",
                    200.0 / 60.0 * 100.0, false);
    const std::vector<double> turns = ClockTurns(waitingMenu.OutputTimes());
    if (turns.empty()) {
        std::printf("| clock line, seconds after the minute | no minute passed | |\n");
    } else {
        std::printf("| clock line, seconds after the minute | %.3f s | |\n",
                    *std::max_element(turns.begin(), turns.end()));
    }

    // A page turn without the zoom.
    std::vector<std::string> plain = sandbox.Environment();
    plain.push_back("FKMENU_ANIMATION=off");
    Sandbox plainSandbox(options.binary);
    PtyProcess plainMenu({plainSandbox.Copy().string()}, plain);
    plainMenu.ReadUntilQuiet(kQuiet, kLimit);
    const double plainTurnMs = PageTurn(plainMenu).first;

    // A held Alt, reported by the terminal, after more than a second of waiting.
    Sandbox kittySandbox(options.binary);
    PtyProcess kittyMenu({kittySandbox.Copy().string()}, kittySandbox.Environment(),
                         /*kitty=*/true);
    kittyMenu.ReadUntilQuiet(milliseconds(1500), kLimit);
    const auto pressed = Clock::now();
    kittyMenu.Send("\x1b[57443;1:1u");  // left Alt pressed
    kittyMenu.ReadUntilQuiet(milliseconds(1), kLimit);
    const double heldMs = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();

    std::printf("\n| fkmenu | |\n|---|---:|\n");
    std::printf("| a held Alt shows its page (first bytes, after %s) | %.1f ms |\n",
                "1.5 s of waiting", heldMs);
    std::printf("| a page turn on screen, with the zoom (median of 5) | %.0f ms |\n", pageTurnMs);
    std::printf("| the same with FKMENU_ANIMATION=off | %.1f ms |\n", plainTurnMs);
    std::printf("| bytes written to the terminal by start-up | %zu |\n", startBytes);
    std::printf("| bytes written to the terminal by one PgUp | %zu |\n", pageUpBytes);
    return 0;
}
