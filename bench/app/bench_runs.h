// The runs the benchmark is made of: a private copy of the menu to run, the options,
// one program started the user's way in a pseudo-terminal (its first frame, 100 ms of
// quiet, then the key that ends it) through the launcher that reports what the kernel
// accounted to it, and its system calls counted under strace.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pty_process.h"

namespace fkmenu::bench {

namespace fs = std::filesystem;

inline constexpr std::string_view kPageUp = "\x1b[5~";
inline constexpr std::string_view kPageDown = "\x1b[6~";
inline constexpr std::string_view kEscape = "\x1b";
// Output that pauses this long is taken as a finished frame: longer than the
// menu's zoom pauses of one timer tick (55 ms).
inline constexpr milliseconds kQuiet{300};
inline constexpr milliseconds kLimit{10000};
// The quiet after a first frame before the key goes in, as a user's pause.
inline constexpr milliseconds kSettled{100};

// A private directory with a copy of the executable, drive C: and a home. The copy
// is stripped where `strip` is installed, as an installed program is.
class Sandbox {
public:
    explicit Sandbox(const fs::path& binary);
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    bool Ready() const { return !root_.empty() && fs::exists(Copy()); }
    bool Stripped() const { return stripped_; }
    fs::path Copy() const { return root_ / "fkmenu"; }
    const fs::path& Root() const { return root_; }
    std::vector<std::string> Environment() const;

private:
    fs::path root_;
    bool stripped_ = false;
};

struct Options {
    fs::path binary = FKMENU_BUILT_BINARY;
    fs::path launcher = FKMENU_BENCH_LAUNCHER;
    fs::path floor = FKMENU_BENCH_FLOOR;
    fs::path dialog = "/usr/bin/dialog";
    fs::path whiptail = "/usr/bin/whiptail";
    fs::path strace = "/usr/bin/strace";
    int runs = 41;
    int repeats = 3;
    int idleSeconds = 60;
    int crowd = 200;
    fs::path traceDirectory;  // empty: no full traces
};

Options ParseOptions(int argc, char** argv);

double Median(std::vector<double> values);

std::vector<std::string> MenuArguments(const fs::path& program, int height, int width);
std::vector<std::string> DialogArguments(const fs::path& dialog);
std::vector<std::string> DialogEnvironment();

// One program as measured: how it starts, and the key that ends it once its first
// frame is complete and the output has been quiet for 100 ms, as a user would.
struct Contender {
    std::string name;
    std::vector<std::string> argv;
    std::vector<std::string> environment;
    std::string key;    // empty: the program ends by itself
    fs::path handover;  // emptied before each run, where the menu hands its steps
};

// One program's figures of one run, as the launcher reports them.
struct Run {
    double cpuMs = 0;
    double peakKb = 0;
    double switches = 0;
    int status = -1;
};

// Runs `argv` in the pseudo-terminal the user's way: the first frame, 100 ms of
// quiet, then the key. The exit status, and the output in `output`.
std::optional<int> RunTheUsersWay(const Contender& contender, std::vector<std::string> argv,
                                  std::string* output = nullptr);
// One run of `contender` through the launcher: its figures, nullopt when it failed.
std::optional<Run> RunOnce(const Options& options, const Contender& contender,
                           std::string* output = nullptr);
// `argv` run through the launcher with no terminal, to its end: its figures, and the
// time it took from start to end in `wallMs`.
std::optional<Run> RunPlain(const Options& options, const std::vector<std::string>& argv,
                            const std::vector<std::string>& environment, double* wallMs);
// The launcher's report of a run.
std::optional<Run> ReadReport(const fs::path& report);

// The system calls of one run, counted by strace; nullopt without strace.
// With a trace directory, the run is traced in full into `traceName` there, and
// counted in a second run that follows it.
std::optional<long> CountSystemCalls(const Options& options, const Contender& contender,
                                     const std::string& traceName);

}  // namespace fkmenu::bench
