#include "host/terminal/signals.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>

namespace fkmenu::host::terminal {
namespace {

// Process-wide by nature: a handler can reach nothing else.
constexpr std::array kWatchedSignals = {SIGTERM,  SIGHUP,  SIGINT,  SIGQUIT, SIGALRM,
                                        SIGUSR1,  SIGUSR2, SIGPIPE, SIGXCPU, SIGXFSZ,
                                        SIGWINCH, SIGCONT, SIGTSTP};
// Signals after which the program cannot go on: the handler itself restores the
// terminal, with async-signal-safe calls only, and the signal is raised again.
constexpr std::array kFatalSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
std::array<volatile std::sig_atomic_t, 32> pendingSignals{};
std::atomic<int> wakeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// What the fatal-signal handler writes: the restore bytes as they stand, the
// terminal's modes before the start, and the terminal to put them on. Two copies, so
// that one is always whole while the other is brought up to date.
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

extern "C" void NoteSignal(int signal) {
    const int savedErrno = errno;
    if (signal >= 0 && signal < static_cast<int>(pendingSignals.size())) {
        pendingSignals[static_cast<size_t>(signal)] = 1;
    }
    if (const int fd = wakeFd.load(); fd >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
    }
    errno = savedErrno;
}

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
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);  // delivered as the handler returns
}

}  // namespace

bool TakeSignal(int signal) {
    if (pendingSignals[static_cast<size_t>(signal)] == 0) return false;
    pendingSignals[static_cast<size_t>(signal)] = 0;
    return true;
}

void ClearSignals() {
    for (auto& pending : pendingSignals) pending = 0;
}

void SetSignalWakeFd(int fd) {
    wakeFd.store(fd);
}

void InstallSignalHandlers(bool install) {
    struct sigaction action {};
    action.sa_handler = install ? NoteSignal : SIG_DFL;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kWatchedSignals) {
        // A signal ignored when the program started stays ignored, as a shell keeps
        // it: the kiosk ignores the keyboard's signals for good.
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
    action.sa_handler = install ? RestoreAndRaise : SIG_DFL;
    for (const int signal : kFatalSignals) sigaction(signal, &action, nullptr);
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
