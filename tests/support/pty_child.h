// A program on the slave side of a pseudo-terminal whose master this holds: started
// with an argv and an environment of its own, written to, read without blocking,
// resized, signalled, hung up on and reaped. The terminal harness of the tests
// (pty_terminal.h) and the benchmarks build on it; it needs neither GoogleTest nor
// a terminal emulator.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fkmenu::testing {

class PtyChild {
public:
    // Runs `argv` (a path and its arguments) with only `environment` ("NAME=value"), in
    // `directory` when one is given, on a terminal of `rows` x `columns`.
    PtyChild(std::vector<std::string> argv, std::vector<std::string> environment, int rows,
             int columns, const std::filesystem::path& directory = {});
    // A child still running is killed and reaped.
    ~PtyChild();
    PtyChild(const PtyChild&) = delete;
    PtyChild& operator=(const PtyChild&) = delete;

    bool Started() const { return pid_ > 0 && master_ >= 0; }
    pid_t Pid() const { return pid_; }

    // All of `bytes`, as typed; false when the terminal took no more.
    bool Write(std::string_view bytes) const;
    // As much of `bytes` as the terminal takes now; 0 while its input is full.
    size_t WriteSome(std::string_view bytes) const;
    // Waits up to `wait` for output, then appends all that has come to `out`; the
    // number of bytes read. After a hang-up only the time passes.
    size_t Read(std::chrono::milliseconds wait, std::string& out);
    // The wait status once the program has ended (it is reaped then); empty before.
    std::optional<int> Reap();
    // What the kernel accounted to the program (and its children it waited for),
    // once it has been reaped.
    const rusage& Usage() const { return usage_; }
    // The exit status a wait status stands for: 128 + n when signal n ended it.
    static int ExitCode(int waitStatus);

    void Signal(int signal) const;
    // The terminal goes away, as when its window is closed.
    void HangUp();
    void Resize(int rows, int columns) const;
    // The terminal's line discipline as the program left it.
    termios Modes() const;

private:
    int master_ = -1;
    pid_t pid_ = -1;
    std::optional<int> status_;
    rusage usage_{};
};

}  // namespace fkmenu::testing
