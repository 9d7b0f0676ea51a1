/*
 * Starts child processes by fork or exec and turns their end into a single exit code. A
 * ChildProcess owns one pid: Running() and Wait() both reap it and keep the raw wait status in
 * status_, where -1 means not reaped yet, so they can be called in any order and repeatedly.
 * RunAsNobody builds on Fork and brings results back through a pipe, since memory the child
 * changes is not seen by the parent.
 */
#include "child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace fkmenu::testing {

namespace {
// Serves as both the user and the group number.
constexpr uid_t kNobody = 65534;
}

ChildProcess ChildProcess::Fork(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // _exit skips exit handlers and stream flushing, so output the parent had buffered isn't
    // written twice. Only the low 8 bits of the result reach Wait().
    if (pid == 0) ::_exit(body());
    return ChildProcess(pid);
}

ChildProcess ChildProcess::Exec(const std::filesystem::path& program,
                                const std::vector<std::string>& arguments) {
    // The pipe closes on a successful exec; a failed one writes errno into it.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    // These pointers lead into words, which must not change until the exec.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(fds[0]);
        ::execv(program.c_str(), argv.data());
        // Saved at once, because the write may change errno.
        const int error = errno;
        (void)!::write(fds[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent's write end is closed by now, so the read returns 0 once the exec closes the
    // child's end; an open copy here would block it for good.
    int error = 0;
    ssize_t n = 0;
    do {
        n = ::read(fds[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(fds[0]);
    ChildProcess child(pid);
    if (n > 0) {
        child.Wait();
        throw std::runtime_error("exec failed: " + program.string());
    }
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), status_(other.status_) {
    // Leaves the moved-from object without a child, so that its destructor neither kills nor reaps
    // this one.
    other.pid_ = -1;
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && Running()) Kill();
    if (pid_ > 0) Wait();
}

bool ChildProcess::Running() {
    if (pid_ <= 0 || status_ >= 0) return false;
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
        // Kept because a child can be reaped only once; a later Wait() answers from here.
        status_ = status;
        return false;
    }
    return done == 0;
}

void ChildProcess::Kill() {
    // After reaping, the number may belong to another process, so no signal is sent.
    if (pid_ > 0 && status_ < 0) ::kill(pid_, SIGKILL);
}

int ChildProcess::Wait() {
    if (pid_ <= 0) return -1;
    if (status_ < 0) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        status_ = status;
    }
    if (WIFEXITED(status_)) return WEXITSTATUS(status_);
    // A child ended by SIGKILL gives 128 + 9 = 137.
    if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
    return -1;
}

std::vector<uint16_t> RunAsNobody(const std::function<std::vector<uint16_t>()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    ChildProcess child = ChildProcess::Fork([&] {
        ::close(fds[0]);
        // Groups go before the user, since without root's rights they could no longer be changed.
        // Setting the real, effective and saved ids leaves no way back to root.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0) {
            return 126;
        }
        const std::vector<uint16_t> results = body();
        const size_t bytes = results.size() * sizeof(uint16_t);
        if (::write(fds[1], results.data(), bytes) != static_cast<ssize_t>(bytes)) return 125;
        return 0;
    });
    ::close(fds[1]);
    // Read until the child closes its end, and only then wait: a child with more results than the
    // pipe holds would block in its write.
    std::vector<uint16_t> results;
    uint16_t value = 0;
    ssize_t n = 0;
    while ((n = ::read(fds[0], &value, sizeof value)) == sizeof value) results.push_back(value);
    ::close(fds[0]);
    // 126 means the change of user failed, 125 that the results weren't fully written; other codes
    // come from how the child ended.
    if (const int code = child.Wait(); code != 0) {
        throw std::runtime_error("the unprivileged child failed: " + std::to_string(code));
    }
    return results;
}

std::string WhyNotAsNobody() {
    return ::geteuid() == 0 ? "" : "needs root to act as another user and give it files";
}

void GiveToNobody(const std::filesystem::path& path) {
    if (::chown(path.c_str(), kNobody, kNobody) != 0) throw std::runtime_error("chown failed");
}

void SleepMicroseconds(int microseconds) {
    ::usleep(static_cast<useconds_t>(microseconds));
}

}  // namespace fkmenu::testing
