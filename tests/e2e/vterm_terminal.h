// A terminal emulator of the tests' own (libvterm) for the end-to-end tests: the program
// runs in a pseudo-terminal whose output the emulator reads and answers. Bytes and the
// mouse go in as a terminal sends them, by the modes the program has set.
#pragma once

#include <sys/types.h>
#include <vterm.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/tmux_terminal.h"

namespace fkmenu::e2e {

class VtermTerminal {
public:
    // Runs `program` with no arguments in `options.directory` with only `options.environment`.
    VtermTerminal(const std::string& program, const TmuxTerminal::Options& options, int rows = 25,
                  int columns = 80);
    ~VtermTerminal();
    VtermTerminal(const VtermTerminal&) = delete;
    VtermTerminal& operator=(const VtermTerminal&) = delete;

    // Bytes as typed, in one write.
    void Type(std::string_view bytes);
    // The left button pressed and released at a 1-based cell; the wheel turned one notch
    // there. What reaches the program is what the program asked the terminal for.
    void Click(int row, int column);
    void Wheel(bool down, int row, int column);
    // How the terminal reports the mouse now, as the program set it (VTERM_PROP_MOUSE_*).
    int MouseMode() const { return mouseMode_; }

    // What the terminal shows, read on every call.
    Screen Capture();
    // Reads the program's output until `condition` holds of the screen, at most `timeout`.
    bool WaitFor(const std::function<bool(const Screen&)>& condition, Screen& last,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Reads the program's output for `duration`.
    void Pump(std::chrono::milliseconds duration);
    void Signal(int signal) const;
    // The exit status once the program has ended; empty on timeout.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    void Read(int timeoutMs);
    static void Answer(const char* bytes, size_t length, void* user);
    static int SetProperty(VTermProp property, VTermValue* value, void* user);

    int rows_;
    int columns_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermScreenCallbacks callbacks_{};
    int master_ = -1;
    pid_t child_ = -1;
    std::optional<int> status_;
    int mouseMode_ = VTERM_PROP_MOUSE_NONE;
};

}  // namespace fkmenu::e2e
