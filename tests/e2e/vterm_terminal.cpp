/*
 * Runs a program in a pseudo-terminal and feeds its output to libvterm, whose screen the tests
 * then read. Output reaches the emulator through Read, which Capture and the waits call, so the
 * screen and the mouse mode change only while one of them runs. In the other direction Type writes
 * to the program, and what libvterm itself produces, such as mouse reports, goes the same way
 * through Answer. status_ is set once the child has been reaped and guards its process id from
 * then on.
 */
#include "e2e/vterm_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fkmenu::e2e {

namespace {

// The cell's character, '#' for everything outside ASCII, as Screen keeps its rows.
char AsciiOf(uint32_t c) {
    if (c == 0) return ' ';
    return c < 0x80 ? static_cast<char>(c) : '#';
}

// Encodes one cell as UTF-8, an empty one as a blank so that columns keep their place. For example
// 0x2550 takes the three-byte branch and gives E2 95 90.
std::string Utf8Of(uint32_t c) {
    std::string out;
    if (c == 0) c = ' ';
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

}  // namespace

VtermTerminal::VtermTerminal(const std::string& program, const TmuxTerminal::Options& options,
                             int rows, int columns)
    : rows_(rows), columns_(columns) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &VtermTerminal::Answer, this);
    screen_ = vterm_obtain_screen(vt_);
    // libvterm keeps the pointer to this table, not a copy, so the table is a member and lives as
    // long as the screen.
    callbacks_.settermprop = &VtermTerminal::SetProperty;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);

    std::vector<std::string> environment = options.environment;
    std::vector<char*> env;
    // execve wants pointers to writable strings and a null at the end; the strings are copied
    // first, as the options are const.
    for (std::string& entry : environment) env.push_back(entry.data());
    env.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    child_ = forkpty(&master_, nullptr, nullptr, &size);
    if (child_ == 0) {
        // The child leaves with _exit, so it neither flushes buffers nor runs exit handlers copied
        // from the test process. 126 marks a missing directory, 127 a program that did not start.
        if (chdir(options.directory.c_str()) != 0) _exit(126);
        execve(path.c_str(), argv, env.data());
        _exit(127);
    }
    // Without O_NONBLOCK the loop in Read would block once the waiting output was used up.
    if (master_ >= 0) fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

VtermTerminal::~VtermTerminal() {
    // A child already reaped must not be signalled: its process id may belong to another process
    // by now.
    if (child_ > 0 && !status_) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    vterm_free(vt_);
}

void VtermTerminal::Type(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(master_, bytes.data(), bytes.size());
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

void VtermTerminal::Click(int row, int column) {
    vterm_mouse_move(vt_, row - 1, column - 1, VTERM_MOD_NONE);
    vterm_mouse_button(vt_, 1, true, VTERM_MOD_NONE);
    vterm_mouse_button(vt_, 1, false, VTERM_MOD_NONE);
}

void VtermTerminal::Wheel(bool down, int row, int column) {
    vterm_mouse_move(vt_, row - 1, column - 1, VTERM_MOD_NONE);
    // Buttons 4 and 5 are the wheel turned up and down; a notch is a press with no release.
    vterm_mouse_button(vt_, down ? 5 : 4, true, VTERM_MOD_NONE);
}

Screen VtermTerminal::Capture() {
    Read(0);
    Screen screen;
    for (int row = 0; row < rows_; ++row) {
        std::string ascii;
        std::string utf8;
        for (int column = 0; column < columns_; ++column) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
            ascii += AsciiOf(cell.chars[0]);
            utf8 += Utf8Of(cell.chars[0]);
        }
        screen.rows.push_back(ascii);
        screen.utf8Rows.push_back(utf8);
    }
    return screen;
}

bool VtermTerminal::WaitFor(const std::function<bool(const Screen&)>& condition, Screen& last,
                            std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        last = Capture();
        if (condition(last)) return true;
        // The time is checked after the condition, so even a zero timeout looks at the screen
        // once.
        if (std::chrono::steady_clock::now() >= until) return false;
        Read(20);
    }
}

void VtermTerminal::Pump(std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) Read(20);
}

void VtermTerminal::Signal(int signal) const {
    if (child_ > 0 && !status_) kill(child_, signal);
}

std::optional<int> VtermTerminal::WaitForExit(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!status_ && std::chrono::steady_clock::now() < until) {
        Read(20);
        int status = 0;
        if (waitpid(child_, &status, WNOHANG) == child_) {
            // The status is kept as waitpid gives it, not decoded: on Linux an exit code of 1 is
            // held as 256.
            status_ = status;
            // Takes in what the program wrote just before it ended, so a later Capture shows its
            // last screen.
            Read(0);
        }
    }
    return status_;
}

void VtermTerminal::Read(int timeoutMs) {
    if (master_ < 0) return;
    pollfd in{master_, POLLIN, 0};
    if (poll(&in, 1, timeoutMs) <= 0) return;
    char buffer[8192];
    for (;;) {
        const ssize_t count = read(master_, buffer, sizeof buffer);
        // Ends the loop when nothing more is waiting, and also when the program's side of the
        // terminal has closed.
        if (count <= 0) return;
        vterm_input_write(vt_, buffer, static_cast<size_t>(count));
    }
}

void VtermTerminal::Answer(const char* bytes, size_t length, void* user) {
    static_cast<VtermTerminal*>(user)->Type(std::string_view(bytes, length));
}

int VtermTerminal::SetProperty(VTermProp property, VTermValue* value, void* user) {
    if (property == VTERM_PROP_MOUSE) static_cast<VtermTerminal*>(user)->mouseMode_ = value->number;
    return 1;
}

}  // namespace fkmenu::e2e
