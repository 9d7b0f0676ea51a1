/*
 * Prepares a private copy of the menu executable, starts programs under measurement and turns what
 * they leave behind into figures. A measured command line is the launcher, a report path, then the
 * program; the launcher writes one line of numbers there, which is parsed once the launcher has
 * ended with 0. Terminal runs go through one shared routine, used both with the launcher and under
 * strace, while runs without a terminal fork directly. Failure is mostly passed on as an empty
 * optional, so callers must check before using a figure.
 */
#include "bench_runs.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fkmenu::bench {
namespace {

// A file of this benchmark's own in the temporary directory: another benchmark
// may be running beside it.
fs::path Scratch(const std::string& what) {
    // The name is the same for every call with one `what` in this process, so runs that share it
    // must follow one another.
    return fs::temp_directory_path() / ("fkmenu-bench-" + what + "-" + std::to_string(::getpid()));
}

}  // namespace

// On a failed mkdtemp root_ stays empty, which makes Ready() false; callers test that before using
// the copy.
Sandbox::Sandbox(const fs::path& binary) {
    std::string pattern = (fs::temp_directory_path() / "fkmenu-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    for (const char* sub : {"drive-c", "home", "run"}) {
        // Owner-only access matters for "run", since XDG_RUNTIME_DIR is expected to have mode
        // 0700.
        fs::create_directory(root_ / sub);
        fs::permissions(root_ / sub, fs::perms::owner_all);
    }
    fs::copy_file(binary, Copy());
    const std::string strip = "strip '" + Copy().string() + "' 2>/dev/null";
    stripped_ = fs::exists("/usr/bin/strip") && std::system(strip.c_str()) == 0;
    // The figures are those of the menu of a new build, whatever the build
    // tree's file holds (a rebuild keeps a programmed menu).
    const std::string reset = "'" + Copy().string() + "' --reset";
    // Removing the copy after a failed reset makes Ready() false, so a menu in an unknown state is
    // not measured.
    if (std::system(reset.c_str()) != 0) fs::remove(Copy());
}

Sandbox::~Sandbox() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!root_.empty()) fs::remove_all(root_, ignored);
}

std::vector<std::string> Sandbox::Environment() const {
    return {"PATH=/usr/bin:/bin",
            "HOME=" + (root_ / "home").string(),
            "TERM=xterm-256color",
            "LANG=C.UTF-8",
            "SHELL=/bin/sh",
            "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
            "FKMENU_DRIVE_C=" + (root_ / "drive-c").string()};
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    // Arguments are taken strictly in pairs: an unknown name is skipped with its value, and a last
    // name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        if (name == "--binary") options.binary = argv[i + 1];
        if (name == "--dialog") options.dialog = argv[i + 1];
        if (name == "--whiptail") options.whiptail = argv[i + 1];
        // atoi gives 0 for text that is no number, so the lower bound turns "abc", 0 and negative
        // counts into 1.
        if (name == "--runs") options.runs = std::max(1, std::atoi(argv[i + 1]));
        if (name == "--repeats") options.repeats = std::max(1, std::atoi(argv[i + 1]));
        if (name == "--idle-seconds") options.idleSeconds = std::max(1, std::atoi(argv[i + 1]));
        if (name == "--crowd") options.crowd = std::max(1, std::atoi(argv[i + 1]));
        if (name == "--trace") options.traceDirectory = argv[i + 1];
    }
    return options;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // For an even count this is the upper of the two middle values: 1, 2, 3, 4 gives index 2, thus
    // 3.
    return values[values.size() / 2];
}

std::vector<std::string> MenuArguments(const fs::path& program, int height, int width) {
    std::vector<std::string> args = {program.string(),      "--menu",
                                     "Choose one",          std::to_string(height),
                                     std::to_string(width), "15"};
    // Each item is a tag and its text, so 15 items add 30 strings to the 6 before them.
    for (int i = 1; i <= 15; ++i) {
        args.push_back(std::to_string(i));
        args.push_back("Item number " + std::to_string(i));
    }
    return args;
}

std::vector<std::string> DialogArguments(const fs::path& dialog) {
    // Height and width 0 let dialog choose the size of its box itself.
    return MenuArguments(dialog, 0, 0);
}

std::vector<std::string> DialogEnvironment() {
    // With a home that does not exist, no personal .dialogrc changes what dialog draws.
    return {"PATH=/usr/bin:/bin", "HOME=/nonexistent", "TERM=xterm-256color", "LANG=C.UTF-8"};
}

std::optional<Run> ReadReport(const fs::path& report) {
    std::ifstream in(report);
    long user = 0, system = 0, peak = 0, voluntary = 0, involuntary = 0;
    int status = 0;
    // The order must match the launcher's dprintf; a missing or short report fails here.
    if (!(in >> user >> system >> peak >> status >> voluntary >> involuntary)) return std::nullopt;
    // Microseconds become milliseconds: 1500 user and 500 system give 2.0. A program killed by
    // signal 9 gets status 137, as in a shell.
    return Run{static_cast<double>(user + system) / 1e3, static_cast<double>(peak),
               // Sleeps and wake-ups: the involuntary ones are the machine's load.
               static_cast<double>(voluntary),
               WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

std::optional<int> RunTheUsersWay(const Contender& contender, std::vector<std::string> argv,
                                  std::string* output) {
    // Opening the temporary stream truncates or creates the file, and must come before the program
    // starts.
    if (!contender.handover.empty()) std::ofstream{contender.handover};
    PtyProcess process(std::move(argv), contender.environment);
    if (!process.Started()) return std::nullopt;
    if (!contender.key.empty()) {
        // No output at all means no first frame, so the key is not sent and the run counts as
        // failed.
        if (process.ReadUntilQuiet(kSettled, kLimit) == 0) return std::nullopt;
        process.Send(contender.key);
    }
    const std::optional<int> status = process.Wait(kLimit);
    if (output != nullptr) *output = process.Output();
    return status;
}

std::optional<Run> RunOnce(const Options& options, const Contender& contender,
                           std::string* output) {
    const fs::path report = Scratch("report");
    std::vector<std::string> argv = {options.launcher.string(), report.string()};
    argv.insert(argv.end(), contender.argv.begin(), contender.argv.end());
    const std::optional<int> status = RunTheUsersWay(contender, argv, output);
    std::optional<Run> run;
    // This status is the launcher's: 0 says that the report was written, while the program's own
    // result is in Run::status.
    if (status == 0) run = ReadReport(report);
    fs::remove(report);
    return run;
}

std::optional<Run> RunPlain(const Options& options, const std::vector<std::string>& argv,
                            const std::vector<std::string>& environment, double* wallMs) {
    const fs::path report = Scratch("report");
    std::vector<std::string> all = {options.launcher.string(), report.string()};
    all.insert(all.end(), argv.begin(), argv.end());
    std::vector<char*> args, env;
    // The pointers refer into the strings of `all`, which must not change before execve.
    for (std::string& a : all) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> variables = environment;
    for (std::string& v : variables) env.push_back(v.data());
    env.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execve(args[0], args.data(), env.data());
        // _exit leaves the parent's buffered output and exit handlers alone in the forked child.
        _exit(127);
    }
    int status = -1;
    if (child < 0 || waitpid(child, &status, 0) != child) return std::nullopt;
    if (wallMs != nullptr) {
        *wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    std::optional<Run> run;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) run = ReadReport(report);
    fs::remove(report);
    return run;
}

std::optional<long> CountSystemCalls(const Options& options, const Contender& contender,
                                     const std::string& traceName) {
    if (!fs::exists(options.strace)) return std::nullopt;
    if (!options.traceDirectory.empty()) {
        // strace starts the program directly, without the launcher, whose calls would otherwise be
        // counted too.
        std::vector<std::string> argv = {options.strace.string(), "-f", "-qq", "-o",
                                         (options.traceDirectory / traceName).string()};
        argv.insert(argv.end(), contender.argv.begin(), contender.argv.end());
        RunTheUsersWay(contender, argv);
    }
    const fs::path counts = Scratch("strace");
    std::vector<std::string> argv = {options.strace.string(), "-f", "-qq", "-c", "-o",
                                     counts.string()};
    argv.insert(argv.end(), contender.argv.begin(), contender.argv.end());
    std::optional<long> calls;
    // strace ends with the traced program's status, so a program that fails yields no count.
    if (RunTheUsersWay(contender, argv) == 0) {
        std::ifstream in(counts);
        for (std::string line; std::getline(in, line);) {
            if (line.find(" total") == std::string::npos) continue;
            std::istringstream fields(line);
            std::string percent, seconds, perCall;
            long count = 0;
            // Fields are read by position, the count being the fourth: "100.00 0.000512 4 103
            // total" gives 103.
            if (fields >> percent >> seconds >> perCall >> count) calls = count;
        }
    }
    fs::remove(counts);
    return calls;
}

}  // namespace fkmenu::bench
