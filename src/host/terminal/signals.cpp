#include "host/terminal/signals.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace fkmenu::host::terminal {
namespace {

// What the fault handler writes: the restore bytes as they stand, the terminal's
// modes before the start, and the terminal to put them on. Two copies, so that one
// is always whole while the other is brought up to date. Process-wide by nature: a
// handler can reach nothing else.
struct RestoreBytes {
    std::array<char, 1024> bytes{};
    size_t length = 0;
};
struct EmergencyRestore {
    std::array<RestoreBytes, 2> copies{};
    std::atomic<const RestoreBytes*> current{nullptr};
    std::atomic<int> tty{-1};
    termios modes{};
};
EmergencyRestore emergency;
static_assert(std::atomic<const RestoreBytes*>::is_always_lock_free);
std::atomic<bool> faultHandlersInstalled{false};

extern "C" void RestoreAndRaise(int signal) {
    const RestoreBytes* restore = emergency.current.load();
    if (const int tty = emergency.tty.exchange(-1); tty >= 0 && restore != nullptr) {
        const size_t length = restore->length;
        size_t done = 0;
        while (done < length) {
            const ssize_t written = write(tty, restore->bytes.data() + done, length - done);
            if (written <= 0 && errno != EINTR) break;
            if (written > 0) done += static_cast<size_t>(written);
        }
        tcsetattr(tty, TCSANOW, &emergency.modes);
        // What the terminal sent that the menu never read (keys, answers to its
        // queries) was meant for the menu, not for the shell after it.
        tcflush(tty, TCIFLUSH);
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);  // delivered as the handler returns
}

// Every signal held back while the terminal is taken: those that end the program,
// the real-time ones, and those that stop, continue or resize it.
sigset_t HeldSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kEndingSignals) sigaddset(&set, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
    for (const int signal : {SIGWINCH, SIGCONT, SIGTSTP}) sigaddset(&set, signal);
    return set;
}

}  // namespace

HeldSignals::~HeldSignals() {
    Stop();
}

bool HeldSignals::Start() {
    if (started_) return true;
    const sigset_t set = HeldSet();
    if (sigprocmask(SIG_BLOCK, &set, &before_) != 0) return false;
    fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        sigprocmask(SIG_SETMASK, &before_, nullptr);
        errno = error;
        return false;
    }
    started_ = true;
    pending_.reset();
    return true;
}

void HeldSignals::Stop() {
    if (!started_) return;
    started_ = false;
    // A signal still held back now takes its default course.
    sigprocmask(SIG_SETMASK, &before_, nullptr);
    close(fd_);
    fd_ = -1;
}

void HeldSignals::Collect() {
    if (fd_ < 0) return;
    std::array<signalfd_siginfo, 16> infos{};
    for (;;) {
        const ssize_t got = read(fd_, infos.data(), sizeof infos);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        const size_t count = static_cast<size_t>(got) / sizeof(signalfd_siginfo);
        for (size_t i = 0; i < count; ++i) {
            const auto signal = static_cast<int>(infos[i].ssi_signo);
            if (static_cast<size_t>(signal) >= pending_.size()) continue;
            // A signal ignored when the program started stays ignored, as a shell
            // keeps it: the kiosk ignores the keyboard's signals for good. Held back,
            // it still comes here, and is dropped.
            struct sigaction current {};
            if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
                continue;
            }
            pending_.set(static_cast<size_t>(signal));
        }
        if (count < infos.size()) return;
    }
}

bool HeldSignals::Take(int signal) {
    if (signal <= 0 || static_cast<size_t>(signal) >= pending_.size() ||
        !pending_.test(static_cast<size_t>(signal))) {
        return false;
    }
    pending_.reset(static_cast<size_t>(signal));
    return true;
}

void HeldSignals::StopAsTerminalStop() {
    // The stop signal was read, not delivered: it is raised again and let through
    // with its default action, and held back again once continued.
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    if (started_) sigprocmask(SIG_BLOCK, &stop, nullptr);
}

void EndAs(int signal) {
    // Ignored or held back by whoever started the program, it is still the end.
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    raise(signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::_Exit(128 + signal);
}

void InstallFaultHandlers() {
    if (faultHandlersInstalled.exchange(true)) return;
    struct sigaction action {};
    action.sa_handler = RestoreAndRaise;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kFaultSignals) sigaction(signal, &action, nullptr);
}

void ArmFatalSignalRestore(int tty, const termios& modes, std::string_view bytes) {
    RestoreBytes& spare = emergency.current.load() == &emergency.copies[0] ? emergency.copies[1]
                                                                           : emergency.copies[0];
    spare.length = std::min(bytes.size(), spare.bytes.size());
    std::copy_n(bytes.data(), spare.length, spare.bytes.data());
    emergency.modes = modes;
    emergency.current.store(&spare);
    emergency.tty.store(tty);
}

void DisarmFatalSignalRestore() {
    emergency.tty.store(-1);
}

}  // namespace fkmenu::host::terminal
