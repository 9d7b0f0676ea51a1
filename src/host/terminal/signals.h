// The process-wide side of the terminal host's signals. While the terminal is taken,
// every signal that would end, stop or resize the program is held back (blocked) and
// read from a descriptor that wakes the waiting loop, which puts the terminal back
// before the signal ends the program as it would have. The faults after which nothing
// can go on get a handler that puts the terminal back itself (async-signal-safe calls
// only) and raises the signal again.
#pragma once

#include <termios.h>

#include <array>
#include <bitset>
#include <csignal>
#include <string_view>

namespace fkmenu::host::terminal {

// Signals whose default action ends the program and that arrive from outside: they
// are held back and end the program once the waiting loop has restored the terminal.
// The real-time signals, whose default action is the same, are held back with them.
inline constexpr std::array kEndingSignals = {SIGTERM,   SIGHUP,  SIGINT,  SIGQUIT,   SIGALRM,
                                              SIGUSR1,   SIGUSR2, SIGPIPE, SIGXCPU,   SIGXFSZ,
                                              SIGVTALRM, SIGPROF, SIGPWR,  SIGSTKFLT, SIGIO};
// Signals that a fault of the program itself raises at once (and that cannot be held
// back then): a handler restores the terminal.
inline constexpr std::array kFaultSignals = {SIGSEGV, SIGBUS,  SIGFPE, SIGILL,
                                             SIGABRT, SIGTRAP, SIGSYS};

// The signals held back while the terminal is taken, read through one descriptor.
class HeldSignals {
public:
    HeldSignals() = default;
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

    // Holds the signals back and opens the descriptor; false (errno set) when it cannot.
    bool Start();
    // Lets them through again as before Start, in one call: nothing was installed
    // for them that a program about to exit or run a shell must take back.
    void Stop();
    // Becomes readable when a held signal has come.
    int Fd() const { return fd_; }
    // Reads what has come since the last call; a signal that is ignored stays so.
    void Collect();
    // Whether `signal` has come since it was last taken.
    bool Take(int signal);
    // Whether any signal has come that is not taken yet.
    bool AnyPending() const { return pending_.any(); }
    // Stops the program as a terminal stop does, until it is continued.
    void StopAsTerminalStop();

private:
    int fd_ = -1;
    bool started_ = false;
    sigset_t before_{};
    std::bitset<NSIG> pending_;
};

// Ends the program as `signal` would, with its default action.
[[noreturn]] void EndAs(int signal);

// Installs the fault handlers, once in a process's life: they stay, and after the
// terminal is put back they only let the signal take its default course.
void InstallFaultHandlers();

// What the fault handler writes to `tty` and the modes it sets there; kept up to date
// while the terminal is taken (`bytes` beyond 1 KiB are cut).
void ArmFatalSignalRestore(int tty, const termios& modes, std::string_view bytes);
void DisarmFatalSignalRestore();

}  // namespace fkmenu::host::terminal
