// The process-wide side of the terminal host's signals: handlers that note a signal
// and wake the waiting loop through a pipe, and for the signals after which nothing
// can go on, a handler that puts the terminal back itself (async-signal-safe calls
// only) before the signal ends the program.
#pragma once

#include <termios.h>

#include <array>
#include <csignal>
#include <string_view>

namespace fkmenu::host::terminal {

// Signals that end the program once the waiting loop has restored the terminal.
inline constexpr std::array kEndingSignals = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT, SIGALRM,
                                              SIGUSR1, SIGUSR2, SIGPIPE, SIGXCPU, SIGXFSZ};

// Installs the handlers, or puts the defaults back; a signal that is ignored is left
// ignored either way.
void InstallSignalHandlers(bool install);
// Where a noted signal writes a byte to wake the loop; -1 for nowhere.
void SetSignalWakeFd(int fd);
// Whether `signal` has been noted since it was last taken.
bool TakeSignal(int signal);
void ClearSignals();

// What the fatal signals' handler writes to `tty` and the modes it sets there; kept
// up to date while the terminal is taken (`bytes` beyond 1 KiB are cut).
void ArmFatalSignalRestore(int tty, const termios& modes, std::string_view bytes);
void DisarmFatalSignalRestore();

}  // namespace fkmenu::host::terminal
