#include "pty_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace fkmenu::bench {

namespace {

// The menu asks for the primary device attributes at start and waits a while for
// the answer; a terminal answers at once.
constexpr std::string_view kAttributesQuery = "\x1b[c";
constexpr std::string_view kAttributesAnswer = "\x1b[?62;22c";
constexpr std::string_view kKittyFlagsAnswer = "\x1b[?0u";

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

PtyProcess::PtyProcess(std::vector<std::string> argv, std::vector<std::string> environment,
                       bool kitty)
    : kitty_(kitty) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> envp = Pointers(environment);
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    if (master_ >= 0) fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyProcess::~PtyProcess() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
}

void PtyProcess::Send(std::string_view bytes) const {
    [[maybe_unused]] const ssize_t written = write(master_, bytes.data(), bytes.size());
}

size_t PtyProcess::ReadUntilQuiet(milliseconds quiet, milliseconds limit) {
    size_t total = 0;
    const auto end = Clock::now() + limit;
    auto lastByte = Clock::now();
    while (Clock::now() < end && (total == 0 || Clock::now() - lastByte < quiet)) {
        const size_t got = ReadSome(milliseconds(5));
        if (got > 0) lastByte = Clock::now();
        total += got;
    }
    lastByteAt_ = lastByte;
    return total;
}

void PtyProcess::Drain(milliseconds duration) {
    noteTimes_ = true;
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
        ReadSome(std::chrono::duration_cast<milliseconds>(end - Clock::now()) + milliseconds(1));
    }
    noteTimes_ = false;
}

bool PtyProcess::AwaitQuery(milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (answered_ == 0 && Clock::now() < end) ReadSome(milliseconds(1));
    return answered_ > 0;
}

std::optional<int> PtyProcess::Wait(milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        ReadSome(milliseconds(2));
    }
    return std::nullopt;
}

std::optional<double> PtyProcess::CpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/schedstat");
    unsigned long long onCpuNs = 0;
    if (!(stat >> onCpuNs)) return std::nullopt;
    return static_cast<double>(onCpuNs) / 1e9;
}

std::optional<long> PtyProcess::ContextSwitches() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    long total = 0;
    bool found = false;
    for (std::string line; std::getline(status, line);) {
        if (line.find("ctxt_switches:") != std::string::npos) {
            total += std::atol(line.c_str() + line.find(':') + 1);
            found = true;
        }
    }
    if (!found) return std::nullopt;
    return total;
}

size_t PtyProcess::ReadSome(milliseconds wait) {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(wait.count())) <= 0) return 0;
    char buffer[8192];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got <= 0) return 0;
    if (noteTimes_) outputTimes_.push_back(std::chrono::system_clock::now());
    seen_.append(buffer, static_cast<size_t>(got));
    // Answer every query, also one split over two reads.
    for (size_t at = seen_.find(kAttributesQuery, scanned_); at != std::string::npos;
         at = seen_.find(kAttributesQuery, at + 1)) {
        // The menu asks for the kitty flags just before the attributes.
        if (kitty_) Send(kKittyFlagsAnswer);
        Send(kAttributesAnswer);
        ++answered_;
        scanned_ = at + kAttributesQuery.size();
    }
    if (seen_.size() > scanned_ + kAttributesQuery.size()) {
        scanned_ = seen_.size() - kAttributesQuery.size();
    }
    return static_cast<size_t>(got);
}

}  // namespace fkmenu::bench
