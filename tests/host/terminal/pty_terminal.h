// A program in a pseudo-terminal whose output a real terminal emulator (libvterm)
// shows, and whose answers go back: the screen, the cursor and every byte written.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace fkmenu::testing {

using namespace std::chrono_literals;

// Runs a child program on a pseudo-terminal and lets a test read the screen it drew. The
// constructor prepares the libvterm screen and then forks the child; from there the master
// descriptor carries keys in and output back. Output is read by Pump alone, which appends the raw
// bytes to a log and feeds them to libvterm, whose callbacks write answers to the child and record
// the cursor's state. Rows, cells, colours and cursor therefore stand still until WaitFor,
// WaitForText or Finish pumps, so a test waits for a state before it inspects it.
struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const Rgb&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& rgb) {
    return out << "rgb(" << rgb.red << "," << rgb.green << "," << rgb.blue << ")";
}

// Encodes code points up to U+FFFF in one to three bytes. U+2554 takes the last branch: 0xE0 | 2,
// 0x80 | 0x15 and 0x80 | 0x14 give E2 95 94.
inline std::string Utf8(uint32_t c) {
    std::string out;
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

// The program in a pseudo-terminal, its output fed into libvterm, whose answers go
// back. With `kitty`, the terminal also answers the kitty keyboard query.
class PtyTerminal {
public:
    PtyTerminal(std::vector<std::string> environment, int rows = 25, int columns = 80,
                bool kitty = false)
        : PtyTerminal({FKMENU_PTY_PROGRAM}, std::move(environment), rows, columns, kitty) {}
    // Runs `argv` (a path and its arguments) instead of the test program.
    PtyTerminal(std::vector<std::string> argv, std::vector<std::string> environment, int rows,
                int columns, bool kitty = false)
        : rows_(rows), columns_(columns), kitty_(kitty) {
        vt_ = vterm_new(rows, columns);
        vterm_set_utf8(vt_, 1);
        vterm_output_set_callback(vt_, &PtyTerminal::Answer, this);
        screen_ = vterm_obtain_screen(vt_);
        callbacks_.settermprop = &PtyTerminal::SetProperty;
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        // Gives libvterm a second buffer, so that leaving the alternate screen brings back the
        // normal one.
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);

        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        // The size goes in with the fork, so the child's first size query already finds it.
        child_ = forkpty(&master_, nullptr, nullptr, &size);
        if (child_ == 0) {
            std::vector<char*> env;
            for (std::string& entry : environment) env.push_back(entry.data());
            env.push_back(nullptr);
            std::vector<char*> args;
            for (std::string& arg : argv) args.push_back(arg.data());
            args.push_back(nullptr);
            // No PATH search takes place and the environment is replaced, not extended: argv[0]
            // must be a path, and the child sees just the given entries.
            execve(args[0], args.data(), env.data());
            // Reached when execve fails. _exit skips the exit handlers and stdio buffers copied
            // from the test process.
            _exit(127);
        }
        // Pump reads until nothing is left; on a blocking descriptor its last read would hang.
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PtyTerminal() {
        // After a failed fork child_ is -1, and kill(-1) would signal every process it may reach.
        // A child already reaped is skipped because its process id may be in use again.
        if (child_ > 0 && !exited_) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        vterm_free(vt_);
    }

    void Type(std::string_view bytes) {
        // A failed assertion returns from Type only; the caller runs on with the failure recorded.
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Reads the program's output until `done` holds, for at most `timeout`.
    bool WaitFor(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        // The condition is tested before any reading, so one that already holds returns at once,
        // with no new output taken in.
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            Pump(20);
        }
        return true;
    }
    bool WaitForText(int row, std::string_view text) {
        return WaitFor([&] { return Row(row).find(text) != std::string::npos; });
    }

    // Reads until the program has closed the terminal and ended; its wait status.
    int Finish() {
        const auto until = std::chrono::steady_clock::now() + 5s;
        int status = 0;
        while (std::chrono::steady_clock::now() < until) {
            Pump(20);
            // WNOHANG yields 0 while the child runs, so the loop keeps draining output that the
            // child might otherwise block on.
            if (waitpid(child_, &status, WNOHANG) == child_) {
                exited_ = true;
                // Takes in what the child wrote just before it ended, such as the sequences that
                // restore the terminal.
                Pump(0);
                return status;
            }
        }
        // On a timeout the child is left running, for the destructor to kill.
        return -1;
    }

    void Signal(int signal) { kill(child_, signal); }
    // The terminal's line discipline as the program left it.
    termios Modes() const {
        termios modes{};
        tcgetattr(master_, &modes);
        return modes;
    }
    // The terminal goes away, as when its window is closed.
    void HangUp() {
        close(master_);
        master_ = -1;
    }

    void Resize(int rows, int columns) {
        rows_ = rows;
        columns_ = columns;
        vterm_set_size(vt_, rows, columns);
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        // A changed size makes the kernel send SIGWINCH to the terminal's foreground process
        // group.
        ioctl(master_, TIOCSWINSZ, &size);
    }

    std::string Row(int row) const {
        std::string text;
        for (int column = 0; column < columns_; ++column) {
            // Rows and columns count from 0. An empty cell holds 0 and becomes a space, so columns
            // keep their place; byte offsets match them only after ASCII: 14 ASCII characters and
            // three box characters fill 17 columns but 23 bytes.
            const uint32_t c = Cell(row, column).chars[0];
            text += Utf8(c == 0 ? ' ' : c);
        }
        return text;
    }
    VTermScreenCell Cell(int row, int column) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
        return cell;
    }
    Rgb Foreground(int row, int column) const { return ToRgb(Cell(row, column).fg); }
    Rgb Background(int row, int column) const { return ToRgb(Cell(row, column).bg); }
    VTermPos Cursor() const {
        VTermPos position{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
        return position;
    }
    bool CursorVisible() const { return cursorVisible_; }
    int CursorShape() const { return cursorShape_; }
    const std::string& Output() const { return output_; }

private:
    Rgb ToRgb(VTermColor colour) const {
        // Converts in place, hence the parameter by value: indexed and default colours become RGB
        // before the fields are read.
        vterm_screen_convert_color_to_rgb(screen_, &colour);
        return {colour.rgb.red, colour.rgb.green, colour.rgb.blue};
    }

    void Pump(int timeoutMs) {
        if (master_ < 0) {
            // With the master closed there is nothing to poll; sleeping keeps the loops in WaitFor
            // and Finish from spinning until their deadline.
            usleep(static_cast<useconds_t>(timeoutMs) * 1000);
            return;
        }
        pollfd in{master_, POLLIN, 0};
        if (poll(&in, 1, timeoutMs) <= 0) return;
        char buffer[8192];
        for (;;) {
            const ssize_t count = read(master_, buffer, sizeof buffer);
            if (count <= 0) return;
            const std::string_view chunk(buffer, static_cast<size_t>(count));
            output_ += chunk;
            // Reports kitty keyboard flags of 0, which tells the program that the protocol is
            // supported.
            if (kitty_ && chunk.find("\x1b[?u") != std::string_view::npos) Type("\x1b[?0u");
            vterm_input_write(vt_, buffer, static_cast<size_t>(count));
        }
    }

    static void Answer(const char* bytes, size_t length, void* user) {
        auto* self = static_cast<PtyTerminal*>(user);
        [[maybe_unused]] const ssize_t written = write(self->master_, bytes, length);
    }
    static int SetProperty(VTermProp property, VTermValue* value, void* user) {
        auto* self = static_cast<PtyTerminal*>(user);
        if (property == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = value->boolean != 0;
        if (property == VTERM_PROP_CURSORSHAPE) self->cursorShape_ = value->number;
        // 1 tells libvterm that the change is accepted.
        return 1;
    }

    int rows_;
    int columns_;
    bool kitty_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    // libvterm keeps this address and `this`, so the object must stay where it was built.
    VTermScreenCallbacks callbacks_{};
    int master_ = -1;
    pid_t child_ = -1;
    bool exited_ = false;
    // Grows for the whole run; a test notes its size before an action to search only what came
    // after.
    std::string output_;
    bool cursorVisible_ = true;
    int cursorShape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
};

}  // namespace fkmenu::testing
