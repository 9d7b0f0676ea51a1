/*
 * Takes three sets of measurements by running programs to their end or for a fixed time, and hands
 * back nullopt as soon as a run they rest on fails. The kiosk figures first import a small menu
 * into the sandbox's copy, which the later sessions then run, so that import has to come first.
 * Times seen from the keyboard come from a pseudo-terminal held here, while processor times come
 * from the launcher's reports. The crowd figure instead reads the scheduler's account of each
 * program twice and compares the sums. Repeated runs are reduced to their median, so that one
 * disturbed run does not shift a figure.
 */
#include "round_figures.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <thread>

#include "support/file_bytes.h"

namespace fkmenu::bench {
namespace {

// The bytes an xterm-style terminal sends for F1 and F2, written to the program as if typed.
constexpr std::string_view kF1 = "\x1bOP";
constexpr std::string_view kF2 = "\x1bOQ";
// Keys whose way back is timed; kiosk runs for the processor time per key, and the
// keys of each.
constexpr int kTimedKeys = 9;
constexpr int kKioskRuns = 5;
constexpr int kKeysPerRun = 20;

constexpr std::string_view kKioskMenu =
    "format = 1\n"
    "titles = [\"Kiosk\", \"\", \"\", \"\"]\n"
    "[keys.F1]\ndescription = \"True\"\nsteps = [\"true\"]\n"
    "[keys.F2]\ndescription = \"Leave\"\nsteps = [\"EXIT\"]\n";

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// One kiosk session through the launcher: the first frame, then `keys` presses of F1
// each waited out, then F2; its processor time, its shells' included.
std::optional<double> KioskSession(const Options& options, const Sandbox& sandbox, int keys) {
    const fs::path report = sandbox.Root() / "kiosk-report";
    PtyProcess kiosk(
        {options.launcher.string(), report.string(), sandbox.Copy().string(), "--kiosk"},
        sandbox.Environment());
    // A count of zero bytes means that no frame came within the limit, so keys would go to a
    // program that is not drawing.
    if (!kiosk.Started() || kiosk.ReadUntilQuiet(kSettled, kLimit) == 0) return std::nullopt;
    for (int key = 0; key < keys; ++key) {
        kiosk.Send(kF1);
        // Waiting for the menu to settle keeps the presses apart, so each F1 meets a drawn menu.
        kiosk.ReadUntilQuiet(kSettled, kLimit);
    }
    kiosk.Send(kF2);
    // An empty status, when the kiosk has not ended within the limit, also compares unequal to 0
    // and fails the session.
    if (kiosk.Wait(kLimit) != 0) return std::nullopt;
    const std::optional<Run> run = ReadReport(report);
    // Every session uses the same path; removing the report keeps a later session from reading
    // this one's figures.
    fs::remove(report);
    if (!run || run->status != 0) return std::nullopt;
    return run->cpuMs;
}

}  // namespace

std::optional<KioskFigures> MeasureKiosk(const Options& options, const Sandbox& sandbox) {
    const fs::path text = sandbox.Root() / "kiosk.toml";
    testing::WriteFile(text, std::string(kKioskMenu));
    const std::string import =
        "'" + sandbox.Copy().string() + "' --import '" + text.string() + "' 2>/dev/null";
    if (std::system(import.c_str()) != 0) return std::nullopt;
    KioskFigures figures;

    // The way back: from the key to the last byte of the menu drawn again.
    {
        // The kiosk runs without the launcher here, since only the times of its output matter; the
        // block ends it before the sessions below start.
        PtyProcess kiosk({sandbox.Copy().string(), "--kiosk"}, sandbox.Environment());
        if (!kiosk.Started() || kiosk.ReadUntilQuiet(kSettled, kLimit) == 0) return std::nullopt;
        std::vector<double> back;
        for (int key = 0; key < kTimedKeys; ++key) {
            const auto sent = Clock::now();
            kiosk.Send(kF1);
            if (kiosk.ReadUntilQuiet(kSettled, kLimit) == 0) return std::nullopt;
            // Counting to the last byte leaves out the quiet pause that ReadUntilQuiet waits
            // through before it returns.
            back.push_back(Ms(kiosk.LastByteAt() - sent));
        }
        kiosk.Send(kF2);
        kiosk.Wait(kLimit);
        figures.backMs = Median(back);
    }

    // Per key: sessions with keys against sessions without, alternated.
    std::vector<double> withKeys, without;
    for (int run = 0; run < kKioskRuns; ++run) {
        const auto many = KioskSession(options, sandbox, kKeysPerRun);
        const auto none = KioskSession(options, sandbox, 0);
        if (!many || !none) return std::nullopt;
        withKeys.push_back(*many);
        without.push_back(*none);
    }
    // Both kinds of session start, draw and leave alike, so the difference is the keys' cost:
    // medians of 130 ms and 30 ms over 20 keys give 5 ms per key.
    figures.cpuPerKeyMs = (Median(withKeys) - Median(without)) / kKeysPerRun;

    std::vector<double> shell;
    for (int run = 0; run < options.runs; ++run) {
        const auto one =
            RunPlain(options, {"/bin/sh", "-c", "true"}, sandbox.Environment(), nullptr);
        if (!one) return std::nullopt;
        shell.push_back(one->cpuMs);
    }
    figures.shellTrueMs = Median(shell);
    return figures;
}

std::optional<ImportFigures> MeasureImportFrom(const Options& options, const Sandbox& sandbox) {
    std::vector<double> peak, cpu, wall;
    for (int run = 0; run < options.runs; ++run) {
        double wallMs = 0;
        const auto one =
            RunPlain(options, {sandbox.Copy().string(), "--import-from", options.binary.string()},
                     sandbox.Environment(), &wallMs);
        if (!one || one->status != 0) return std::nullopt;
        peak.push_back(one->peakKb);
        cpu.push_back(one->cpuMs);
        wall.push_back(wallMs);
    }
    return ImportFigures{Median(peak), Median(cpu), Median(wall)};
}

std::optional<double> CrowdShare(const std::vector<std::string>& argv,
                                 const std::vector<std::string>& environment, int count,
                                 int seconds) {
    // PtyProcess can be neither copied nor moved, so the vector holds pointers, which it can move
    // as it grows.
    std::vector<std::unique_ptr<PtyProcess>> crowd;
    for (int i = 0; i < count; ++i) {
        crowd.push_back(std::make_unique<PtyProcess>(argv, environment));
        if (!crowd.back()->Started()) return std::nullopt;
    }
    // Every one drawn, and its start's reads and answers over.
    auto readAll = [&crowd](std::chrono::seconds duration) {
        const auto end = Clock::now() + duration;
        while (Clock::now() < end) {
            // Polling does not block, so a silent program holds up none of the others, and output
            // is taken from all of them throughout the wait.
            for (auto& one : crowd) one->Poll();
            std::this_thread::sleep_for(milliseconds(20));
        }
    };
    readAll(std::chrono::seconds(3));
    auto total = [&crowd]() -> std::optional<double> {
        double sum = 0;
        for (const auto& one : crowd) {
            const auto cpu = one->CpuSeconds();
            // One unreadable account voids the whole sum, because a partial sum would falsify the
            // difference between the two readings.
            if (!cpu) return std::nullopt;
            sum += *cpu;
        }
        return sum;
    };
    const auto before = total();
    const auto start = Clock::now();
    readAll(std::chrono::seconds(seconds));
    const auto after = total();
    // The window is measured, not taken from `seconds`, because the last round of polling and
    // sleeping can overrun. With 0.05 s more processor time over 10 s the result is 0.5, in
    // percent of one core; several busy programs together can pass 100.
    const double window = std::chrono::duration<double>(Clock::now() - start).count();
    if (!before || !after) return std::nullopt;
    return (*after - *before) / window * 100.0;
}

}  // namespace fkmenu::bench
