// Figures of the menu's own process in a pseudo-terminal of 80 x 25, printed as a
// Markdown table for the README: the processor time of waiting with the clock
// running, the processor time and peak memory from start to the first complete
// frame and out again through the shell integration, and the bytes written to the
// terminal by start-up and by one PgUp.
//
//   menu_bench [--binary PATH] [--idle-seconds N] [--runs N]
//
// Each run works on a fresh copy of the executable (the menu is stored inside it)
// with drive C: and the home directory in a temporary directory.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The terminal's answer to the primary device attributes query, which the menu
// sends at start; without it the menu would wait for its timeout.
constexpr std::string_view kAttributesQuery = "\x1b[c";
constexpr std::string_view kAttributesAnswer = "\x1b[?62;22c";
constexpr std::string_view kPageUp = "\x1b[5~";
constexpr std::string_view kEscape = "\x1b";
// Output that pauses this long is taken as a finished frame: longer than the
// menu's zoom pauses of one timer tick (55 ms).
constexpr milliseconds kQuiet{300};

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

// The menu running on the slave side of a pseudo-terminal whose master we hold.
class MenuProcess {
public:
    MenuProcess(const Sandbox& sandbox, std::vector<std::string> environment, bool traced = false)
        : traced_(traced) {
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        std::vector<std::string> args = {sandbox.Copy().string()};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            // Traced, so that it stops at its exec and at its exit: the figures are
            // taken there, free of what this program's fork costs.
            if (traced_) ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        if (master_ >= 0) fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~MenuProcess() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    MenuProcess(const MenuProcess&) = delete;
    MenuProcess& operator=(const MenuProcess&) = delete;

    bool Started() const { return pid_ > 0 && master_ >= 0; }
    pid_t Pid() const { return pid_; }

    // Reads what the menu writes, answering its attributes query, until the output
    // has paused for `quiet` or `limit` has passed; returns the bytes read.
    size_t ReadUntilQuiet(milliseconds quiet, milliseconds limit) {
        size_t total = 0;
        const auto end = Clock::now() + limit;
        auto lastByte = Clock::now();
        while (Clock::now() < end && Clock::now() - lastByte < quiet) {
            const size_t got = ReadSome(milliseconds(10));
            if (got > 0) lastByte = Clock::now();
            total += got;
        }
        return total;
    }
    // Reads for a while without caring how much comes.
    void Drain(milliseconds duration) {
        const auto end = Clock::now() + duration;
        while (Clock::now() < end) ReadSome(milliseconds(50));
    }
    bool AttributesAnswered() const { return answered_ > 0; }

    void Send(std::string_view bytes) const {
        [[maybe_unused]] const ssize_t written = write(master_, bytes.data(), bytes.size());
    }

    // Reads output until a traced process has stopped at its exec and let it go on.
    bool PassExec(milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                if (!WIFSTOPPED(status) || WSTOPSIG(status) != SIGTRAP) return false;
                execCpu_ = CpuSeconds();
                ptrace(PTRACE_SETOPTIONS, pid_, nullptr, PTRACE_O_TRACEEXIT);
                ptrace(PTRACE_CONT, pid_, nullptr, nullptr);
                return true;
            }
            ReadSome(milliseconds(1));
        }
        return false;
    }

    // Waits for the process to end, reading its output meanwhile; a traced process
    // is looked at once more when it stops on its way out.
    bool Wait(milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            int status = 0;
            const pid_t done = wait4(pid_, &status, WNOHANG, &usage_);
            if (done == pid_ && WIFSTOPPED(status)) {
                int signal = WSTOPSIG(status);
                if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
                    exitCpu_ = CpuSeconds();
                    peakKb_ = PeakResidentKb();
                    signal = 0;
                }
                ptrace(PTRACE_CONT, pid_, nullptr, signal);
            } else if (done == pid_) {
                reaped_ = true;
                exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            }
            ReadSome(milliseconds(5));
        }
        return false;
    }
    int ExitStatus() const { return exitStatus_; }
    const rusage& Usage() const { return usage_; }
    // Processor seconds from the exec to the exit stop, and the peak resident memory
    // of the program image (not of this program's fork) in kilobytes.
    std::optional<double> ProgramCpuSeconds() const {
        if (!execCpu_ || !exitCpu_) return std::nullopt;
        return *exitCpu_ - *execCpu_;
    }
    std::optional<long> PeakKb() const { return peakKb_; }

    // Seconds the process has run on a processor, from the scheduler's account.
    std::optional<double> CpuSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/schedstat");
        unsigned long long onCpuNs = 0;
        if (!(stat >> onCpuNs)) return std::nullopt;
        return static_cast<double>(onCpuNs) / 1e9;
    }

private:
    std::optional<long> PeakResidentKb() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
        }
        return std::nullopt;
    }

    size_t ReadSome(milliseconds wait) {
        pollfd fd{master_, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(wait.count())) <= 0) return 0;
        char buffer[8192];
        const ssize_t got = read(master_, buffer, sizeof buffer);
        if (got <= 0) return 0;
        seen_.append(buffer, static_cast<size_t>(got));
        // Answer every query, also one split over two reads.
        for (size_t at = seen_.find(kAttributesQuery, scanned_); at != std::string::npos;
             at = seen_.find(kAttributesQuery, at + 1)) {
            Send(kAttributesAnswer);
            ++answered_;
            scanned_ = at + kAttributesQuery.size();
        }
        if (seen_.size() > scanned_ + kAttributesQuery.size()) {
            scanned_ = seen_.size() - kAttributesQuery.size();
        }
        return static_cast<size_t>(got);
    }

    bool traced_ = false;
    int master_ = -1;
    pid_t pid_ = -1;
    rusage usage_{};
    std::optional<double> execCpu_;
    std::optional<double> exitCpu_;
    std::optional<long> peakKb_;
    bool reaped_ = false;
    int exitStatus_ = -1;
    int answered_ = 0;
    std::string seen_;
    size_t scanned_ = 0;
};

double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Options {
    fs::path binary = FKMENU_BUILT_BINARY;
    int idleSeconds = 10;
    int runs = 20;
};

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        if (name == "--binary") options.binary = argv[i + 1];
        if (name == "--idle-seconds") options.idleSeconds = std::max(1, std::atoi(argv[i + 1]));
        if (name == "--runs") options.runs = std::max(1, std::atoi(argv[i + 1]));
    }
    return options;
}

struct Figures {
    std::optional<double> idleCpuSeconds;
    std::vector<double> startCpuMs;
    std::vector<double> startRssMb;
    std::vector<double> rusageCpuMs;  // getrusage of the child, the fork's side included
    std::vector<double> rusageRssMb;
    size_t startBytes = 0;
    size_t pageUpBytes = 0;
    std::string notes;
};

void MeasureWaiting(const Options& options, Figures& figures) {
    Sandbox sandbox(options.binary);
    if (!sandbox.Ready()) return;
    MenuProcess menu(sandbox, sandbox.Environment());
    if (!menu.Started()) return;
    figures.startBytes = menu.ReadUntilQuiet(kQuiet, milliseconds(10000));
    if (!menu.AttributesAnswered()) figures.notes += "The menu sent no attributes query. ";
    menu.Send(kPageUp);
    figures.pageUpBytes = menu.ReadUntilQuiet(kQuiet, milliseconds(10000));

    const std::optional<double> before = menu.CpuSeconds();
    menu.Drain(std::chrono::seconds(options.idleSeconds));
    const std::optional<double> after = menu.CpuSeconds();
    if (before && after) figures.idleCpuSeconds = *after - *before;
}

void MeasureStartAndHandOver(const Options& options, Figures& figures) {
    for (int run = 0; run < options.runs; ++run) {
        Sandbox sandbox(options.binary);
        if (!sandbox.Ready()) return;
        // The shell function makes this file and waits for the script in it.
        const fs::path script = sandbox.Root() / "handover";
        std::ofstream{script};
        fs::permissions(script, fs::perms::owner_read | fs::perms::owner_write);
        std::vector<std::string> environment = sandbox.Environment();
        environment.push_back("FKMENU_HANDOVER=" + script.string());
        MenuProcess menu(sandbox, environment, /*traced=*/true);
        if (!menu.Started()) return;
        // Where tracing is not allowed only getrusage's figures remain.
        if (!menu.PassExec(milliseconds(2000))) figures.notes += "A run was not traced. ";
        // The key goes in as soon as the menu listens: Escape, whose step is CLS.
        const auto end = Clock::now() + milliseconds(10000);
        while (!menu.AttributesAnswered() && Clock::now() < end) {
            menu.ReadUntilQuiet(milliseconds(1), milliseconds(1));
        }
        menu.Send(kEscape);
        if (!menu.Wait(milliseconds(10000)) || menu.ExitStatus() != 0) {
            figures.notes +=
                "A run did not end with status 0 (" + std::to_string(menu.ExitStatus()) + "). ";
            continue;
        }
        if (fs::file_size(script) == 0) figures.notes += "A run wrote no hand-over script. ";
        const rusage& usage = menu.Usage();
        figures.rusageCpuMs.push_back((Seconds(usage.ru_utime) + Seconds(usage.ru_stime)) * 1e3);
        figures.rusageRssMb.push_back(static_cast<double>(usage.ru_maxrss) / 1024.0);
        if (menu.ProgramCpuSeconds() && menu.PeakKb()) {
            figures.startCpuMs.push_back(*menu.ProgramCpuSeconds() * 1e3);
            figures.startRssMb.push_back(static_cast<double>(*menu.PeakKb()) / 1024.0);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    if (!fs::is_regular_file(options.binary)) {
        std::fprintf(stderr, "menu_bench: no executable at %s\n", options.binary.c_str());
        return 1;
    }
    Figures figures;
    MeasureStartAndHandOver(options, figures);
    MeasureWaiting(options, figures);

    std::printf(
        "| figure (fkmenu's own process, pseudo-terminal of 80 x 25, TERM=xterm-256color) "
        "| measured | goal |\n|---|---|---|\n");
    if (figures.idleCpuSeconds) {
        std::printf("| processor time of %d s of waiting with the clock running | %.4f s | |\n",
                    options.idleSeconds, *figures.idleCpuSeconds);
        std::printf("| the same, scaled to 60 s | %.4f s | under 0.1 s |\n",
                    *figures.idleCpuSeconds * 60.0 / options.idleSeconds);
    }
    if (!figures.startCpuMs.empty()) {
        const auto [minCpu, maxCpu] =
            std::minmax_element(figures.startCpuMs.begin(), figures.startCpuMs.end());
        std::printf(
            "| processor time from start to the first complete frame and out through the "
            "shell integration (median of %zu runs; min %.2f, max %.2f) | %.2f ms | under 1.7 ms "
            "|\n",
            figures.startCpuMs.size(), *minCpu, *maxCpu, Median(figures.startCpuMs));
        std::printf("| peak resident memory of the same runs (median) | %.2f MB | under 1.5 MB |\n",
                    Median(figures.startRssMb));
        std::printf(
            "| the same two as getrusage of the child reports them, the side of the fork "
            "included (median) | %.2f ms, %.2f MB | |\n",
            Median(figures.rusageCpuMs), Median(figures.rusageRssMb));
    }
    std::printf("| bytes written to the terminal by start-up | %zu | |\n", figures.startBytes);
    std::printf("| bytes written to the terminal by one PgUp | %zu | |\n", figures.pageUpBytes);
    if (!figures.notes.empty()) std::printf("\n%s\n", figures.notes.c_str());
    return 0;
}
