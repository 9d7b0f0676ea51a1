// Figures of the menu beside `dialog --menu` and `whiptail --menu` with 15 items, all
// in a pseudo-terminal of 80 x 25 with TERM=xterm-256color, printed as Markdown tables
// for the README. First each start as a user meets it: start, the first complete frame,
// 100 ms of quiet output, then the key that ends it (the menu's Escape through the
// shell integration, Enter for the others); processor time, peak memory and voluntary
// context switches (its sleeps) of the program alone (a small launcher starts it), in
// alternated runs, the whole series repeated for the spread; the menu with the zoom and
// without it, with its
// step in a child shell, and the floor, a static process writing the menu's bytes;
// system calls of one run each under strace. Then the menu and dialog waiting side by
// side: wake-ups, processor time, and how soon after the minute the menu's clock line
// turns; then how long a page turn takes to show, and the bytes the menu writes.
//
//   menu_bench [--binary PATH] [--dialog PATH] [--whiptail PATH] [--runs N]
//              [--repeats N] [--idle-seconds N] [--trace DIR]
//
// With --trace, the run counted under strace is also traced in full, one file per
// program in DIR (1.trace for the menu with the zoom, and so on), to see which calls
// a start makes.
//
// The menu runs on a copy of the executable, stripped as an installed one is (the menu
// is stored inside it), with drive C: and the home directory in a temporary directory;
// the copy is kept from run to run, as a user's file is.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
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

// A private directory with a copy of the executable, drive C: and a home. The copy
// is stripped where `strip` is installed, as an installed program is.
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
        const std::string strip = "strip '" + Copy().string() + "' 2>/dev/null";
        stripped_ = fs::exists("/usr/bin/strip") && std::system(strip.c_str()) == 0;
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
    bool Stripped() const { return stripped_; }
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
    fs::path traceDirectory;  // empty: no full traces
};

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        if (name == "--binary") options.binary = argv[i + 1];
        if (name == "--dialog") options.dialog = argv[i + 1];
        if (name == "--whiptail") options.whiptail = argv[i + 1];
        if (name == "--runs") options.runs = std::max(1, std::atoi(argv[i + 1]));
        if (name == "--repeats") options.repeats = std::max(1, std::atoi(argv[i + 1]));
        if (name == "--idle-seconds") options.idleSeconds = std::max(1, std::atoi(argv[i + 1]));
        if (name == "--trace") options.traceDirectory = argv[i + 1];
    }
    return options;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::vector<std::string> MenuArguments(const fs::path& program, int height, int width) {
    std::vector<std::string> args = {program.string(),      "--menu",
                                     "Choose one",          std::to_string(height),
                                     std::to_string(width), "15"};
    for (int i = 1; i <= 15; ++i) {
        args.push_back(std::to_string(i));
        args.push_back("Item number " + std::to_string(i));
    }
    return args;
}

std::vector<std::string> DialogArguments(const fs::path& dialog) {
    return MenuArguments(dialog, 0, 0);
}

std::vector<std::string> DialogEnvironment() {
    return {"PATH=/usr/bin:/bin", "HOME=/nonexistent", "TERM=xterm-256color", "LANG=C.UTF-8"};
}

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

std::optional<Run> ReadReport(const fs::path& report) {
    std::ifstream in(report);
    long user = 0, system = 0, peak = 0, voluntary = 0, involuntary = 0;
    int status = 0;
    if (!(in >> user >> system >> peak >> status >> voluntary >> involuntary)) return std::nullopt;
    return Run{static_cast<double>(user + system) / 1e3, static_cast<double>(peak),
               // Sleeps and wake-ups: the involuntary ones are the machine's load.
               static_cast<double>(voluntary),
               WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

constexpr milliseconds kSettled{100};

// Runs `argv` in the pseudo-terminal the user's way: the first frame, 100 ms of
// quiet, then the key. The exit status, and the output in `output`.
std::optional<int> RunTheUsersWay(const Contender& contender, std::vector<std::string> argv,
                                  std::string* output = nullptr) {
    if (!contender.handover.empty()) std::ofstream{contender.handover};
    PtyProcess process(std::move(argv), contender.environment);
    if (!process.Started()) return std::nullopt;
    if (!contender.key.empty()) {
        if (process.ReadUntilQuiet(kSettled, kLimit) == 0) return std::nullopt;
        process.Send(contender.key);
    }
    const std::optional<int> status = process.Wait(kLimit);
    if (output != nullptr) *output = process.Output();
    return status;
}

std::optional<Run> RunOnce(const Options& options, const Contender& contender,
                           std::string* output = nullptr) {
    const fs::path report = fs::temp_directory_path() / "fkmenu-bench-report";
    std::vector<std::string> argv = {options.launcher.string(), report.string()};
    argv.insert(argv.end(), contender.argv.begin(), contender.argv.end());
    const std::optional<int> status = RunTheUsersWay(contender, argv, output);
    std::optional<Run> run;
    if (status == 0) run = ReadReport(report);
    fs::remove(report);
    return run;
}

// The system calls of one run, counted by strace; nullopt without strace.
// With a trace directory, the run is traced in full into `traceName` there, and
// counted in a second run that follows it.
std::optional<long> CountSystemCalls(const Options& options, const Contender& contender,
                                     const std::string& traceName) {
    if (!fs::exists(options.strace)) return std::nullopt;
    if (!options.traceDirectory.empty()) {
        std::vector<std::string> argv = {options.strace.string(), "-f", "-qq", "-o",
                                         (options.traceDirectory / traceName).string()};
        argv.insert(argv.end(), contender.argv.begin(), contender.argv.end());
        RunTheUsersWay(contender, argv);
    }
    const fs::path counts = fs::temp_directory_path() / "fkmenu-bench-strace";
    std::vector<std::string> argv = {options.strace.string(), "-f", "-qq", "-c", "-o",
                                     counts.string()};
    argv.insert(argv.end(), contender.argv.begin(), contender.argv.end());
    std::optional<long> calls;
    if (RunTheUsersWay(contender, argv) == 0) {
        std::ifstream in(counts);
        for (std::string line; std::getline(in, line);) {
            if (line.find(" total") == std::string::npos) continue;
            std::istringstream fields(line);
            std::string percent, seconds, perCall;
            long count = 0;
            if (fields >> percent >> seconds >> perCall >> count) calls = count;
        }
    }
    fs::remove(counts);
    return calls;
}

// The figures of one contender over the repeats: the median of each repeat.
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

// Processor seconds of `pid` and of the children it has reaped, from /proc.
std::optional<double> CpuWithChildren(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> values;
    for (std::string field; fields >> field;) values.push_back(field);
    // After the state: utime, stime, cutime, cstime are fields 14 to 17 of the line.
    if (values.size() < 15) return std::nullopt;
    double ticks = 0;
    for (size_t i = 11; i <= 14; ++i) ticks += std::stod(values[i]);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The kiosk with a key whose step is `true`: milliseconds from the key to the last
// byte of the menu back (median), and processor milliseconds per key of the kiosk
// with its steps, beside `sh -c true` run as often.
struct KioskKey {
    double backMs = 0;
    double cpuMs = 0;
    double shellMs = 0;
};
std::optional<KioskKey> MeasureKioskKey(const Sandbox& sandbox) {
    constexpr int kKeys = 100;
    const fs::path kiosk = sandbox.Root() / "kiosk";
    const fs::path text = sandbox.Root() / "kiosk.toml";
    std::ofstream(text) << "format = 1\n[keys.F1]\ndescription = \"True\"\nsteps = [\"true\"]\n";
    fs::copy_file(sandbox.Copy(), kiosk, fs::copy_options::overwrite_existing);
    const std::string import =
        "'" + kiosk.string() + "' --import '" + text.string() + "' 2>/dev/null";
    if (std::system(import.c_str()) != 0) return std::nullopt;
    PtyProcess menu({kiosk.string(), "--kiosk"}, sandbox.Environment());
    menu.ReadUntilQuiet(kQuiet, kLimit);
    const std::optional<double> before = CpuWithChildren(menu.Pid());
    std::vector<double> took;
    for (int key = 0; key < kKeys; ++key) {
        const auto start = Clock::now();
        menu.Send("\x1bOP");  // F1
        menu.ReadUntilQuiet(milliseconds(30), kLimit);
        took.push_back(
            std::chrono::duration<double, std::milli>(menu.LastByteAt() - start).count());
    }
    const std::optional<double> after = CpuWithChildren(menu.Pid());
    if (!before || !after) return std::nullopt;
    rusage startUsage{};
    getrusage(RUSAGE_CHILDREN, &startUsage);
    for (int key = 0; key < kKeys; ++key) {
        const pid_t child = fork();
        if (child == 0) {
            execl("/bin/sh", "sh", "-c", "true", nullptr);
            _exit(127);
        }
        waitpid(child, nullptr, 0);
    }
    rusage endUsage{};
    getrusage(RUSAGE_CHILDREN, &endUsage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    const double shell = seconds(endUsage.ru_utime) + seconds(endUsage.ru_stime) -
                         seconds(startUsage.ru_utime) - seconds(startUsage.ru_stime);
    return KioskKey{Median(took), (*after - *before) * 1000 / kKeys, shell * 1000 / kKeys};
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
    if (const std::optional<KioskKey> kiosk = MeasureKioskKey(sandbox)) {
        std::printf(
            "| --kiosk: a key whose step is `true`, to the menu back (median of 100) | "
            "%.1f ms |\n",
            kiosk->backMs);
        std::printf(
            "| --kiosk: processor time per such key, with its steps | %.2f ms (%.1f x "
            "`sh -c true`, %.2f ms) |\n",
            kiosk->cpuMs, kiosk->shellMs > 0 ? kiosk->cpuMs / kiosk->shellMs : 0, kiosk->shellMs);
    }
    return 0;
}
