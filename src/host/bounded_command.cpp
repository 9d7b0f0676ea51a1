#include "host/bounded_command.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <ctime>

namespace fkmenu::host {
namespace {

using Clock = std::chrono::steady_clock;

// Address space for the program asked: far more than a configuration dump takes,
// far less than a machine has, so that an endless include cannot take it all.
constexpr rlim_t kMostChildMemoryBytes = rlim_t{1} << 30;

// Between fork and exec: only calls that are safe there.
[[noreturn]] void BecomeProgram(const std::vector<const char*>& argv, int outWrite, int errWrite) {
    ::setpgid(0, 0);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(outWrite, STDOUT_FILENO) < 0 ||
        ::dup2(errWrite, STDERR_FILENO) < 0)
        ::_exit(127);
    const rlimit memory{kMostChildMemoryBytes, kMostChildMemoryBytes};
    ::setrlimit(RLIMIT_AS, &memory);
    static constexpr std::array<const char*, 3> kEnvironment = {
        "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C", nullptr};
    ::execve(argv[0], const_cast<char* const*>(argv.data()),
             const_cast<char* const*>(kEnvironment.data()));
    ::_exit(127);
}

struct Pipe {
    int read = -1;
    int write = -1;
    bool Open() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return false;
        read = ends[0];
        write = ends[1];
        return true;
    }
    void Close() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
        read = write = -1;
    }
};

// Reads both outputs until both end, the deadline passes or one grows too long.
void Collect(Pipe& out, Pipe& err, Clock::time_point deadline, size_t mostBytes,
             CommandAnswer& answer) {
    std::array<pollfd, 2> watched = {pollfd{out.read, POLLIN, 0}, pollfd{err.read, POLLIN, 0}};
    std::array<std::string*, 2> into = {&answer.output, &answer.errors};
    while (watched[0].fd >= 0 || watched[1].fd >= 0) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            answer.timedOut = true;
            return;
        }
        // Rounded up, so that a wake-up is never before the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        const int ready = ::poll(watched.data(), watched.size(), static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return;
        for (size_t i = 0; i < watched.size(); ++i) {
            if (watched[i].fd < 0 || watched[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(watched[i].fd, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                watched[i].fd = -1;
                continue;
            }
            into[i]->append(buffer, static_cast<size_t>(n));
            if (into[i]->size() > mostBytes) {
                into[i]->resize(mostBytes);
                answer.tooLong = true;
                return;
            }
        }
    }
}

}  // namespace

CommandBudget::CommandBudget(std::chrono::milliseconds total)
    : end_(Clock::now() + total), total_(total) {}

bool CommandBudget::Spent() const {
    return Clock::now() >= end_;
}

CommandAnswer CommandBudget::Run(const std::vector<std::string>& argv,
                                 std::chrono::milliseconds mostTime, size_t mostBytes) {
    CommandAnswer answer;
    if (argv.empty() || !argv.front().starts_with('/') || Spent() ||
        ::access(argv.front().c_str(), X_OK) != 0)
        return answer;
    std::vector<const char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(arg.c_str());
    args.push_back(nullptr);
    Pipe out;
    Pipe err;
    if (!out.Open() || !err.Open()) {
        out.Close();
        err.Close();
        return answer;
    }
    const pid_t child = ::fork();
    if (child == 0) BecomeProgram(args, out.write, err.write);
    ::close(out.write);
    ::close(err.write);
    out.write = err.write = -1;
    if (child < 0) {
        out.Close();
        err.Close();
        return answer;
    }
    ::setpgid(child, child);
    const Clock::time_point deadline = std::min(Clock::now() + mostTime, end_);
    Collect(out, err, deadline, mostBytes, answer);
    out.Close();
    err.Close();
    int status = 0;
    bool ended = false;
    // Both outputs closed: the program is ending; it may take until the deadline.
    while (!answer.timedOut && !answer.tooLong && !ended) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        ended = done == child || (done < 0 && errno != EINTR);
        if (!ended && Clock::now() >= deadline) answer.timedOut = true;
        if (!ended && !answer.timedOut) {
            const timespec pause{0, 1'000'000};
            ::nanosleep(&pause, nullptr);
        }
    }
    // Whatever is left of it, its own children included, ends here.
    ::kill(-child, SIGKILL);
    while (!ended && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    answer.started = true;
    if (WIFEXITED(status)) answer.exitStatus = WEXITSTATUS(status);
    return answer;
}

}  // namespace fkmenu::host
