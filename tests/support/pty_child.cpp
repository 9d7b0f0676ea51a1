/*
 * Forks a program onto a new pseudo-terminal and carries bytes, signals and sizes between it and
 * the caller through the master descriptor. The master does not block, so waiting is done by poll
 * in Read and nowhere else in the transfer. Once the wait status is stored the process id is no
 * longer signalled or waited for, since the system may give it to another process.
 */
#include "support/pty_child.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace fkmenu::testing {

namespace {

// The pointers lead into the strings themselves, which must stay alive and unchanged until execve.
// The null ends the list, as execve requires.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

winsize SizeOf(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    return size;
}

}  // namespace

PtyChild::PtyChild(std::vector<std::string> argv, std::vector<std::string> environment, int rows,
                   int columns, const std::filesystem::path& directory) {
    // Both lists are built before the fork, so that the child allocates no memory between fork and
    // exec.
    const std::vector<char*> args = Pointers(argv);
    const std::vector<char*> env = Pointers(environment);
    winsize size = SizeOf(rows, columns);
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
        // _exit leaves the exit handlers and stdio buffers copied from the parent alone. The codes
        // follow the shell: 127 when the program could not be run.
        if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
        execve(args[0], args.data(), env.data());
        _exit(127);
    }
    if (master_ >= 0) fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyChild::~PtyChild() {
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
}

// Repeats partial writes until all is taken. On false, the first part of the bytes may already
// have gone out.
bool PtyChild::Write(std::string_view bytes) const {
    while (!bytes.empty()) {
        const size_t written = WriteSome(bytes);
        if (written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// A full terminal and a failed write both give 0; only an interrupted write is tried again.
size_t PtyChild::WriteSome(std::string_view bytes) const {
    for (;;) {
        const ssize_t written = write(master_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        return written > 0 ? static_cast<size_t>(written) : 0;
    }
}

size_t PtyChild::Read(std::chrono::milliseconds wait, std::string& out) {
    if (master_ < 0) {  // hung up: only the time passes
        usleep(static_cast<useconds_t>(wait.count()) * 1000);
        return 0;
    }
    pollfd in{master_, POLLIN, 0};
    if (poll(&in, 1, static_cast<int>(wait.count())) <= 0) return 0;
    size_t total = 0;
    char buffer[8192];
    for (;;) {
        const ssize_t count = read(master_, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        // Ends the loop when nothing more is waiting, and also when Linux reports an error because
        // the program's side is closed.
        if (count <= 0) return total;
        out.append(buffer, static_cast<size_t>(count));
        total += static_cast<size_t>(count);
    }
}

std::optional<int> PtyChild::Reap() {
    if (!status_ && pid_ > 0) {
        int status = 0;
        // With WNOHANG, wait4 gives 0 while the program runs. The stored status answers later
        // calls, as a process can be reaped only once.
        if (wait4(pid_, &status, WNOHANG, &usage_) == pid_) status_ = status;
    }
    return status_;
}

int PtyChild::ExitCode(int waitStatus) {
    // A program ended by SIGKILL, signal 9, gives 137.
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

void PtyChild::Signal(int signal) const {
    if (pid_ > 0 && !status_) kill(pid_, signal);
}

void PtyChild::HangUp() {
    if (master_ >= 0) close(master_);
    // Keeps the destructor from closing the descriptor again and turns later reads into plain
    // waits.
    master_ = -1;
}

void PtyChild::Resize(int rows, int columns) const {
    const winsize size = SizeOf(rows, columns);
    // The kernel sends SIGWINCH to the terminal's foreground programs when the size changes.
    ioctl(master_, TIOCSWINSZ, &size);
}

termios PtyChild::Modes() const {
    termios modes{};
    tcgetattr(master_, &modes);
    return modes;
}

}  // namespace fkmenu::testing
