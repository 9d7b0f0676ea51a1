// The figures beyond a single start: the kiosk's way back to its menu after a key
// and what a key costs it, --import-from of an unstripped build, and a crowd of
// programs waiting at once, each in a pseudo-terminal of its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bench_runs.h"

namespace fkmenu::bench {

struct KioskFigures {
    double backMs = 0;       // the key whose step is `true` to the last byte of the menu
    double cpuPerKeyMs = 0;  // the kiosk's processor time per such key, its shell's included
    double shellTrueMs = 0;  // `sh -c true` alone
};

// The kiosk of `sandbox`'s copy, programmed with F1 running `true` and F2 `EXIT`;
// nullopt when it does not run.
std::optional<KioskFigures> MeasureKiosk(const Options& options, const Sandbox& sandbox);

struct ImportFigures {
    double peakKb = 0;
    double cpuMs = 0;
    double wallMs = 0;  // from the launcher's start to its end
};

// `--import-from` of the build's own, unstripped file into `sandbox`'s copy.
std::optional<ImportFigures> MeasureImportFrom(const Options& options, const Sandbox& sandbox);

// The share of one core that `count` instances of `argv`, each in its own
// pseudo-terminal, take together while they wait for `seconds` after their first
// frame; nullopt when one of them did not start.
std::optional<double> CrowdShare(const std::vector<std::string>& argv,
                                 const std::vector<std::string>& environment, int count,
                                 int seconds);

}  // namespace fkmenu::bench
