// Figures of the menu beside `dialog --menu` and `whiptail --menu` with 15 items, all
// in a pseudo-terminal of 80 x 25 with TERM=xterm-256color, printed as Markdown tables
// for the README. First each start as a user meets it: start, the first complete frame,
// 100 ms of quiet output, then the key that ends it (the menu's Escape through the
// shell integration, Enter for the others); processor time, peak memory and voluntary
// context switches (its sleeps) of the program alone (a small launcher starts it), in
// alternated runs, the whole series repeated for the spread; the menu with the zoom and
// without it, with its step in a child shell, and the floor, a static process writing
// the menu's bytes; system calls of one run each under strace. Then the menu and dialog
// waiting side by side (wake-ups, processor time, how soon after the minute the menu's
// clock line turns) and a crowd of each waiting at once, every one in a terminal of its
// own; how long a page turn takes to show, and the bytes the menu writes. Last the
// kiosk (a key whose step is `true` back to the menu, and its processor time per such
// key against `sh -c true`) and --import-from of the build's own unstripped file, and
// every goal beside its figure.
//
//   menu_bench [--binary PATH] [--dialog PATH] [--whiptail PATH] [--runs N]
//              [--repeats N] [--idle-seconds N] [--crowd N] [--trace DIR]
//
// With --trace, the run counted under strace is also traced in full, one file per
// program in DIR (1.trace for the menu with the zoom, and so on), to see which calls
// a start makes.
//
// The menu runs on a copy of the executable, stripped as an installed one is (the menu
// is stored inside it), with drive C: and the home directory in a temporary directory;
// the copy is kept from run to run, as a user's file is.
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
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_runs.h"
#include "pty_process.h"
#include "round_figures.h"

namespace {

using namespace fkmenu::bench;

struct Series {
    std::vector<std::vector<double>> cpuMs, peakKb, switches;
    int failed = 0;
    std::optional<long> systemCalls;
    void Add(int repeat, const std::optional<Run>& run) {
        if (cpuMs.size() <= static_cast<size_t>(repeat)) {
            cpuMs.resize(static_cast<size_t>(repeat) + 1);
            peakKb.resize(static_cast<size_t>(repeat) + 1);
            switches.resize(static_cast<size_t>(repeat) + 1);
        }
        if (!run || run->status != 0) {
            ++failed;
            return;
        }
        cpuMs[static_cast<size_t>(repeat)].push_back(run->cpuMs);
        peakKb[static_cast<size_t>(repeat)].push_back(run->peakKb);
        switches[static_cast<size_t>(repeat)].push_back(run->switches);
    }
};

// The median of the repeats' medians, and their lowest and highest.
struct Figure {
    double value = 0, low = 0, high = 0;
};

Figure Spread(const std::vector<std::vector<double>>& repeats) {
    std::vector<double> medians;
    for (const auto& values : repeats) {
        if (!values.empty()) medians.push_back(Median(values));
    }
    if (medians.empty()) return {};
    return {Median(medians), *std::min_element(medians.begin(), medians.end()),
            *std::max_element(medians.begin(), medians.end())};
}

std::string Show(const Figure& f, const char* format) {
    char value[32], low[32], high[32];
    std::snprintf(value, sizeof value, format, f.value);
    std::snprintf(low, sizeof low, format, f.low);
    std::snprintf(high, sizeof high, format, f.high);
    return std::string(value) + " (" + low + "–" + high + ")";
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

// Milliseconds from the start of an --import by another process to the last byte of
// the page the running menu draws anew, and of the import alone (the medians of
// five imports, each with another title): the page may be drawn before the
// importing process has ended.
std::pair<double, double> ImportShown(PtyProcess& menu, const Sandbox& sandbox) {
    std::vector<double> took;
    std::vector<double> imports;
    const fs::path text = sandbox.Root() / "import.toml";
    for (int import = 0; import < 5; ++import) {
        std::ofstream(text) << "format = 1\ntitles = [\"Imported " << import
                            << "\"]\n[keys.Escape]\nsteps = [\"CLS\"]\n";
        const std::string command =
            "'" + sandbox.Copy().string() + "' --import '" + text.string() + "'";
        const auto started = Clock::now();
        if (std::system(command.c_str()) != 0) return {-1, -1};
        imports.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        menu.ReadUntilQuiet(kQuiet, kLimit);
        took.push_back(
            std::chrono::duration<double, std::milli>(menu.LastByteAt() - started).count());
    }
    return {Median(took), Median(imports)};
}

std::string Percent(const std::optional<double>& share) {
    if (!share) return "(did not run)";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %%", *share);
    return text;
}

// What this round's goals are set against, as measured.
struct Goals {
    double cpuWithZoom = 0, cpuWithoutZoom = 0, peak = 0;  // ratios to dialog
    std::optional<long> systemCalls;
    std::optional<KioskFigures> kiosk;
    std::optional<ImportFigures> import;
};

void PrintGoal(const char* what, const std::string& figure, const char* goal, bool met) {
    std::printf("| %s | %s | %s | %s |\n", what, figure.c_str(), goal, met ? "met" : "not met");
}

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void PrintGoals(const Goals& g) {
    std::printf("\n| goal | figure | set at | |\n|---|---:|---:|---|\n");
    PrintGoal("start-up processor time with the zoom, against dialog",
              Format("%.2f x", g.cpuWithZoom), "≤ 0.6 x", g.cpuWithZoom <= 0.6);
    PrintGoal("the same with FKMENU_ANIMATION=off", Format("%.2f x", g.cpuWithoutZoom), "≤ 0.45 x",
              g.cpuWithoutZoom <= 0.45);
    PrintGoal("peak resident memory, against dialog", Format("%.2f x", g.peak), "≤ 0.35 x",
              g.peak <= 0.35);
    if (g.systemCalls) {
        PrintGoal("system calls, start to exit", std::to_string(*g.systemCalls), "≤ 100",
                  *g.systemCalls <= 100);
    }
    if (g.kiosk) {
        PrintGoal("`--kiosk`: a key whose step is `true`, to the menu back",
                  Format("%.1f ms", g.kiosk->backMs), "≤ 50 ms", g.kiosk->backMs <= 50);
        const double times = g.kiosk->cpuPerKeyMs / g.kiosk->shellTrueMs;
        PrintGoal("`--kiosk`: processor time per such key, against `sh -c true`",
                  Format("%.2f ms", g.kiosk->cpuPerKeyMs) + " (" +
                      Format("%.2f ms", g.kiosk->shellTrueMs) + ", " + Format("%.2f x", times) +
                      ")",
                  "≤ 1.5 x", times <= 1.5);
    } else {
        std::printf("| `--kiosk` | did not run | | |\n");
    }
    if (g.import) {
        PrintGoal("`--import-from` an unstripped build: peak resident memory",
                  Format("%.0f kB", g.import->peakKb), "≤ 4096 kB", g.import->peakKb <= 4096);
        PrintGoal("`--import-from` an unstripped build: start to end",
                  Format("%.1f ms", g.import->wallMs) + " (" + Format("%.2f ms", g.import->cpuMs) +
                      " on a processor)",
                  "≤ 5 ms", g.import->wallMs <= 5);
    } else {
        std::printf("| `--import-from` | did not run | | |\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    for (const fs::path& program :
         {options.binary, options.launcher, options.floor, options.dialog, options.whiptail}) {
        if (!fs::is_regular_file(program)) {
            std::fprintf(stderr, "menu_bench: no executable at %s\n", program.c_str());
            return 1;
        }
    }

    // The menu keeps its file from run to run, as a user's does: each run starts
    // where the last one's key run left it (stamped, its batch file there).
    Sandbox zoomBox(options.binary), plainBox(options.binary), shellBox(options.binary);
    if (!zoomBox.Ready() || !plainBox.Ready() || !shellBox.Ready()) return 1;
    auto menuContender = [](const char* name, const Sandbox& box, bool zoom, bool handover) {
        Contender c{name, {box.Copy().string()}, box.Environment(), std::string(kEscape), {}};
        if (!zoom) c.environment.push_back("FKMENU_ANIMATION=off");
        if (handover) {
            c.handover = box.Root() / "handover";
            c.environment.push_back("FKMENU_HANDOVER=" + c.handover.string());
        }
        return c;
    };
    std::vector<Contender> contenders = {
        menuContender("fkmenu", zoomBox, true, true),
        menuContender("fkmenu, FKMENU_ANIMATION=off", plainBox, false, true),
        {"dialog --menu, 15 items", DialogArguments(options.dialog), DialogEnvironment(), "\r", {}},
        {"whiptail --menu, 15 items",
         MenuArguments(options.whiptail, 24, 60),
         DialogEnvironment(),
         "\r",
         {}},
        menuContender("fkmenu, its step in a child /bin/sh", shellBox, true, false),
    };
    // The floor: a static process that writes what the menu writes in a run.
    std::string menuBytes;
    if (!RunOnce(options, contenders[0], &menuBytes)) return 1;
    const fs::path bytesFile = zoomBox.Root() / "bytes";
    std::ofstream(bytesFile, std::ios::binary) << menuBytes;
    contenders.push_back({"floor: a static process writing the same bytes",
                          {options.floor.string(), bytesFile.string()},
                          DialogEnvironment(),
                          "",
                          {}});

    // Alternated, so that all see the same state of the machine; the whole series
    // three times, for the spread.
    std::vector<Series> series(contenders.size());
    for (int repeat = 0; repeat < options.repeats; ++repeat) {
        for (int run = 0; run < options.runs; ++run) {
            for (size_t c = 0; c < contenders.size(); ++c) {
                series[c].Add(repeat, RunOnce(options, contenders[c]));
            }
        }
    }
    for (size_t c = 0; c < contenders.size(); ++c) {
        series[c].systemCalls =
            CountSystemCalls(options, contenders[c], std::to_string(c + 1) + ".trace");
    }

    std::printf(
        "Start, first complete frame, 100 ms of quiet, the key, exit: medians of %d "
        "alternated runs, the median of %d repeats and (their lowest–highest); fkmenu %s.\n\n",
        options.runs, options.repeats,
        zoomBox.Stripped() ? "stripped, as installed" : "as built (no strip found)");
    std::printf(
        "| | processor time, ms | peak resident memory, kB | voluntary context switches | system "
        "calls (one run) |\n|---|---:|---:|---:|---:|\n");
    std::vector<Figure> cpu(contenders.size()), rss(contenders.size());
    for (size_t c = 0; c < contenders.size(); ++c) {
        cpu[c] = Spread(series[c].cpuMs);
        rss[c] = Spread(series[c].peakKb);
        const std::string calls =
            series[c].systemCalls ? std::to_string(*series[c].systemCalls) : "(no strace)";
        std::printf("| %s | %s | %s | %s | %s |\n", contenders[c].name.c_str(),
                    Show(cpu[c], "%.2f").c_str(), Show(rss[c], "%.0f").c_str(),
                    Show(Spread(series[c].switches), "%.0f").c_str(), calls.c_str());
    }
    auto ratio = [](const Figure& a, const Figure& b) {
        return b.value > 0 ? a.value / b.value : 0;
    };
    std::printf("\n| fkmenu's ratio to | dialog | whiptail |\n|---|---:|---:|\n");
    std::printf("| processor time, with the zoom | %.2f | %.2f |\n", ratio(cpu[0], cpu[2]),
                ratio(cpu[0], cpu[3]));
    std::printf("| processor time, FKMENU_ANIMATION=off | %.2f | %.2f |\n", ratio(cpu[1], cpu[2]),
                ratio(cpu[1], cpu[3]));
    std::printf("| peak resident memory | %.2f | %.2f |\n", ratio(rss[0], rss[2]),
                ratio(rss[0], rss[3]));
    const size_t floor = contenders.size() - 1;
    std::printf("\nfkmenu above the floor: %.2f ms (%.1f x the floor).\n",
                cpu[0].value - cpu[floor].value, ratio(cpu[0], cpu[floor]));
    int failed = 0;
    for (const Series& one : series) failed += one.failed;
    if (failed > 0) {
        std::printf("Failed runs:");
        for (size_t c = 0; c < contenders.size(); ++c) {
            if (series[c].failed > 0) {
                std::printf(" %s %d;", contenders[c].name.c_str(), series[c].failed);
            }
        }
        std::printf("\n");
    }

    // Waiting, both at once.
    Sandbox& sandbox = zoomBox;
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
    // The crowd: that many instances of each at once, each in its own terminal.
    const auto menuCrowd = CrowdShare({sandbox.Copy().string()}, sandbox.Environment(),
                                      options.crowd, options.idleSeconds);
    const auto dialogCrowd =
        CrowdShare(dialogArgs, DialogEnvironment(), options.crowd, options.idleSeconds);
    std::printf("| %d waiting at once, share of one core | %s | %s |\n", options.crowd,
                Percent(menuCrowd).c_str(), Percent(dialogCrowd).c_str());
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
    const auto [importShownMs, importMs] = ImportShown(plainMenu, plainSandbox);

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
    std::printf(
        "| an import by another process on screen, from its start (median of 5) | %.1f ms |\n",
        importShownMs);
    std::printf("| that import alone, from its start to its end | %.1f ms |\n", importMs);
    std::printf("| bytes written to the terminal by start-up | %zu |\n", startBytes);
    std::printf("| bytes written to the terminal by one PgUp | %zu |\n", pageUpBytes);

    // The kiosk and --import-from, then every goal beside its figure.
    Sandbox kioskBox(options.binary), importBox(options.binary);
    const auto kiosk = kioskBox.Ready() ? MeasureKiosk(options, kioskBox) : std::nullopt;
    const auto import = importBox.Ready() ? MeasureImportFrom(options, importBox) : std::nullopt;
    PrintGoals({ratio(cpu[0], cpu[2]), ratio(cpu[1], cpu[2]), ratio(rss[0], rss[2]),
                series[0].systemCalls, kiosk, import});
    return 0;
}
