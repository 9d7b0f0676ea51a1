// The terminal backend end to end: a program on the console services runs in a
// pseudo-terminal, and a real terminal emulator (libvterm) shows what it drew.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& rgb) {
    return out << "rgb(" << rgb.red << "," << rgb.green << "," << rgb.blue << ")";
}

std::string Utf8(uint32_t c) {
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
        : rows_(rows), columns_(columns), kitty_(kitty) {
        vt_ = vterm_new(rows, columns);
        vterm_set_utf8(vt_, 1);
        vterm_output_set_callback(vt_, &PtyTerminal::Answer, this);
        screen_ = vterm_obtain_screen(vt_);
        callbacks_.settermprop = &PtyTerminal::SetProperty;
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);

        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        child_ = forkpty(&master_, nullptr, nullptr, &size);
        if (child_ == 0) {
            std::vector<char*> env;
            for (std::string& entry : environment) env.push_back(entry.data());
            env.push_back(nullptr);
            char program[] = FKMENU_PTY_PROGRAM;
            char* argv[] = {program, nullptr};
            execve(program, argv, env.data());
            _exit(127);
        }
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PtyTerminal() {
        if (child_ > 0 && !exited_) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        vterm_free(vt_);
    }

    void Type(std::string_view bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Reads the program's output until `done` holds, for at most a few seconds.
    bool WaitFor(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + 5s;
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
            if (waitpid(child_, &status, WNOHANG) == child_) {
                exited_ = true;
                Pump(0);
                return status;
            }
        }
        return -1;
    }

    void Signal(int signal) { kill(child_, signal); }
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
        ioctl(master_, TIOCSWINSZ, &size);
    }

    std::string Row(int row) const {
        std::string text;
        for (int column = 0; column < columns_; ++column) {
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
        vterm_screen_convert_color_to_rgb(screen_, &colour);
        return {colour.rgb.red, colour.rgb.green, colour.rgb.blue};
    }

    void Pump(int timeoutMs) {
        if (master_ < 0) {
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
        return 1;
    }

    int rows_;
    int columns_;
    bool kitty_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermScreenCallbacks callbacks_{};
    int master_ = -1;
    pid_t child_ = -1;
    bool exited_ = false;
    std::string output_;
    bool cursorVisible_ = true;
    int cursorShape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
};

const std::vector<std::string> kTrueColour = {"TERM=xterm-256color", "COLORTERM=truecolor",
                                              "LC_ALL=C.UTF-8", "HOME=/nonexistent"};

TEST(PtyTest, DrawsEditsFollowsAltAndRestoresTheTerminal) {
    PtyTerminal terminal(kTrueColour, 25, 80, true);
    ASSERT_TRUE(terminal.WaitFor([&] {
        return terminal.Row(5).find("hello") != std::string::npos;
    })) << terminal.Row(0);

    // Characters, code page 437 included, and the exact palette.
    EXPECT_EQ(terminal.Row(0).substr(0, 23), "Terminal test \u2554\u2550\u2557");
    EXPECT_NE(terminal.Row(0).find("Segment B800"), std::string::npos);
    EXPECT_EQ(terminal.Foreground(0, 0), (Rgb{255, 255, 255}));
    EXPECT_EQ(terminal.Background(0, 0), (Rgb{0, 0, 170}));
    EXPECT_EQ(terminal.Background(2, 0), (Rgb{170, 85, 0}));  // brown, not dark yellow
    EXPECT_EQ(terminal.Foreground(2, 0), (Rgb{255, 255, 85}));
    // Bright background once blinking is off, and no blinking.
    EXPECT_EQ(terminal.Background(3, 0), (Rgb{255, 85, 85}));
    EXPECT_EQ(terminal.Cell(3, 0).attrs.blink, 0u);
    EXPECT_EQ(terminal.Row(24).substr(76), "Last");
    EXPECT_EQ(terminal.Background(24, 79), (Rgb{170, 0, 0}));

    // The field: edit colours, the overwrite cursor as an underline at its start.
    EXPECT_EQ(terminal.Row(5).substr(9, 5), "hello");
    EXPECT_EQ(terminal.Background(5, 9), (Rgb{170, 170, 170}));
    EXPECT_EQ(terminal.Cursor().row, 5);
    EXPECT_EQ(terminal.Cursor().col, 9);
    EXPECT_TRUE(terminal.CursorVisible());
    // The shape is set once the terminal has told its own style, which comes back at the end.
    EXPECT_TRUE(terminal.WaitFor(
        [&] { return terminal.CursorShape() == VTERM_PROP_CURSORSHAPE_UNDERLINE; }));

    terminal.Type("ab");
    ASSERT_TRUE(terminal.WaitFor([&] { return terminal.Cursor().col == 11; }));
    EXPECT_EQ(terminal.Row(5).substr(9, 5), "abllo");
    EXPECT_EQ(terminal.CursorShape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);

    terminal.Type("\x1b[2~");  // Insert: the insert cursor is a block
    ASSERT_TRUE(
        terminal.WaitFor([&] { return terminal.CursorShape() == VTERM_PROP_CURSORSHAPE_BLOCK; }));
    EXPECT_EQ(terminal.Cursor().col, 11);
    terminal.Type("X\r");
    ASSERT_TRUE(terminal.WaitForText(7, "Edited: [abXll] code 13")) << terminal.Row(7);
    EXPECT_EQ(terminal.Foreground(7, 0), (Rgb{255, 255, 85}));
    EXPECT_EQ(terminal.Background(5, 9), (Rgb{0, 0, 170}));  // the done colour
    EXPECT_FALSE(terminal.CursorVisible());

    // Held Alt through kitty press and release events.
    ASSERT_TRUE(terminal.WaitForText(9, "Alt free"));
    EXPECT_NE(terminal.Output().find("\x1b[>27u"), std::string::npos);
    terminal.Type("\x1b[57443;1:1u");
    EXPECT_TRUE(terminal.WaitForText(9, "Alt held")) << terminal.Row(9);
    terminal.Type("\x1b[57443;1:3u");
    EXPECT_TRUE(terminal.WaitForText(9, "Alt free")) << terminal.Row(9);

    // A key ends the program; the terminal is as it was.
    const size_t before = terminal.Output().size();
    terminal.Type("\x1b[27u");
    const int status = terminal.Finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 7);
    const std::string restore = terminal.Output().substr(before);
    for (const char* sequence : {"\x1b[<u", "\x1b[?1004l", "\x1b[?2004l", "\x1b[?1036r",
                                 "\x1b[?7h", "\x1b[?25h", "\x1b[1 q", "\x1b[?1049l"}) {
        EXPECT_NE(restore.find(sequence), std::string::npos) << sequence + 1;
    }
    EXPECT_EQ(restore.find("\x1b[?1036l"), std::string::npos);
    EXPECT_EQ(restore.find("\x1b[0 q"), std::string::npos);
    EXPECT_TRUE(terminal.CursorVisible());
    EXPECT_EQ(terminal.CursorShape(), VTERM_PROP_CURSORSHAPE_BLOCK);
    EXPECT_EQ(terminal.Row(0).find("Terminal"), std::string::npos);  // the normal screen
}

TEST(PtyTest, SigtermRestoresTheTerminal) {
    PtyTerminal terminal(kTrueColour);
    ASSERT_TRUE(terminal.WaitForText(5, "hello"));
    // Where the terminal gives no kitty answer, no flags are pushed, nor popped.
    EXPECT_EQ(terminal.Output().find("\x1b[>27u"), std::string::npos);
    const size_t before = terminal.Output().size();
    terminal.Signal(SIGTERM);
    const int status = terminal.Finish();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    const std::string restore = terminal.Output().substr(before);
    for (const char* sequence : {"\x1b[?1004l", "\x1b[?25h", "\x1b[?1049l"}) {
        EXPECT_NE(restore.find(sequence), std::string::npos) << sequence + 1;
    }
    EXPECT_EQ(restore.find("\x1b[<u"), std::string::npos);
    EXPECT_TRUE(terminal.CursorVisible());
}

TEST(PtyTest, ModifiersThatCameWithAKeyHoldUntilItIsRead) {
    PtyTerminal terminal(kTrueColour);
    ASSERT_TRUE(terminal.WaitForText(5, "hello"));
    terminal.Type("\r");
    ASSERT_TRUE(terminal.WaitForText(9, "Alt free"));
    const size_t before = terminal.Output().size();
    terminal.Type("\x1b[1;3R");  // Alt-F3 from xterm
    ASSERT_TRUE(terminal.WaitForText(10, "Key 6A00")) << terminal.Row(10);
    // The frame drawn while the key waited showed Alt held; once read, it is released.
    EXPECT_NE(terminal.Output().find("held", before), std::string::npos);
    EXPECT_TRUE(terminal.WaitForText(9, "Alt free"));

    terminal.Type("\x1b");  // a lone Escape, after its short wait
    const int status = terminal.Finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(PtyTest, TerminalGoneEndsTheProgram) {
    PtyTerminal terminal(kTrueColour);
    ASSERT_TRUE(terminal.WaitForText(5, "hello"));
    terminal.HangUp();
    const int status = terminal.Finish();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGHUP);
}

TEST(PtyTest, SmallTerminalShowsTheSizeNeededUntilItGrows) {
    PtyTerminal terminal(kTrueColour, 20, 70);
    ASSERT_TRUE(terminal.WaitFor([&] {
        for (int row = 0; row < 20; ++row) {
            if (terminal.Row(row).find("at least 80 x 25") != std::string::npos) return true;
        }
        return false;
    }));
    terminal.Resize(25, 80);
    EXPECT_TRUE(terminal.WaitForText(5, "hello"));
    EXPECT_NE(terminal.Row(0).find("Terminal test"), std::string::npos);
}

TEST(PtyTest, LinuxConsoleUsesWhatItOffers) {
    PtyTerminal terminal({"TERM=linux", "LC_ALL=C.UTF-8", "HOME=/nonexistent"});
    ASSERT_TRUE(terminal.WaitForText(5, "hello"));
    EXPECT_EQ(terminal.Output().find("\x1b[?1049h"), std::string::npos);
    EXPECT_EQ(terminal.Output().find("\x1b[?2026h"), std::string::npos);
    EXPECT_NE(terminal.Output().find("\x1b[?2c"), std::string::npos);  // its underline cursor
    EXPECT_EQ(terminal.Cell(3, 0).attrs.blink, 1u);                    // a bright background
    EXPECT_EQ(terminal.Cell(0, 0).attrs.bold, 1u);                     // a bright foreground
}

TEST(PtyTest, MonochromeShowsAsTheMonochromeAdapter) {
    std::vector<std::string> environment = kTrueColour;
    environment.push_back("NO_COLOR=1");
    PtyTerminal terminal(environment);
    ASSERT_TRUE(terminal.WaitForText(5, "hello"));
    EXPECT_NE(terminal.Row(0).find("Segment B000"), std::string::npos);
    EXPECT_EQ(terminal.Cell(5, 9).attrs.reverse, 1u);  // the edit colour 70h
    EXPECT_EQ(terminal.Cell(0, 0).attrs.bold, 1u);     // 1Fh: bright
    EXPECT_EQ(terminal.Output().find("38;2;"), std::string::npos);
}

}  // namespace
