/*
 * Runs a child to its end, gathering its stdout and stderr as one text, and polls conditions
 * against a deadline. The pipe is drained before the child is reaped, so large output cannot leave
 * both sides waiting.
 */
#include "e2e/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace fkmenu::e2e {

namespace {

// The pointers borrow from `texts`, which must outlive them; exec finds the end by the null.
std::vector<char*> Pointers(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment) {
    ProcessResult result;
    int fds[2] = {-1, -1};
    if (argv.empty() || pipe2(fds, O_CLOEXEC) != 0) return result;
    // Built before the fork, so the child allocates nothing between fork and exec.
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> env = Pointers(environment);
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return result;
    }
    if (child == 0) {
        const int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0) dup2(devNull, 0);
        // The copies made by dup2 lack close-on-exec, so they outlive exec while the pipe's own
        // descriptors close.
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        execvpe(args[0], args.data(), env.data());
        _exit(127);
    }
    // While the parent held a write end, read would never report end of file.
    close(fds[1]);
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got > 0) {
            result.output.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    // As shells do: SIGTERM, 15, gives 143.
    if (WIFSIGNALED(status)) result.status = 128 + WTERMSIG(status);
    return result;
}

// Tests before looking at the clock, so even a zero timeout checks once.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        SleepBriefly();
    }
}

void SleepBriefly() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace fkmenu::e2e
