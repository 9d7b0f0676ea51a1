// A program in a pseudo-terminal whose output a real terminal emulator (libvterm) shows
// and answers: keys by name, typed text, pastes, clicks, signals and resizes in; the
// screen, its colours, the cursor, the modes the program set, every byte it wrote and
// its exit status out. The one harness of every test that runs a program in a
// terminal; a test of the menu inside tmux runs tmux in it.
#pragma once

#include <termios.h>
#include <vterm.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/pty_child.h"

namespace fkmenu::testing {

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& rgb);

// What the terminal shows, as text. `rows` holds the characters with everything
// outside ASCII shown as '#', so that columns can be counted in bytes; `utf8Rows`
// holds them as the terminal shows them, without the blanks at the end of a row.
struct ScreenText {
    std::vector<std::string> rows;
    std::vector<std::string> utf8Rows;

    // Row `row` (1-based), or `length` characters of it from `column` (1-based).
    std::string Row(int row, int column = 1, int length = 80) const;
    bool Contains(std::string_view text) const;
    // The whole screen, one line per row, for failure messages.
    std::string Dump() const;
};

// Rows and columns count from 0, as libvterm counts them.
class PtyTerminal {
public:
    // Runs `argv` (a path and its arguments) with only `environment` ("NAME=value"), in
    // `directory` when one is given.
    PtyTerminal(std::vector<std::string> argv, std::vector<std::string> environment, int rows = 25,
                int columns = 80, const std::filesystem::path& directory = {});
    ~PtyTerminal();
    PtyTerminal(const PtyTerminal&) = delete;
    PtyTerminal& operator=(const PtyTerminal&) = delete;

    // From now on the terminal also answers the kitty keyboard query, as a terminal
    // with that protocol does.
    void AnswerKittyQuery() { kitty_ = true; }

    // Bytes as typed, in one write.
    void Type(std::string_view bytes);
    // Keys by name (support/key_bytes.h), one write each.
    void Keys(const std::vector<std::string>& names);
    // Text pasted as a terminal pastes it, in one write: bracketed where the program
    // asked for it (unless `raw`), each line feed sent as a carriage return.
    void Paste(std::string_view text, bool raw = false);
    // The left button pressed and released on a cell; the wheel turned one notch there.
    // What reaches the program is what the program asked the terminal for.
    void Click(int row, int column);
    void Wheel(bool down, int row, int column);

    // Reads the program's output until `done` holds, for at most `timeout`.
    bool WaitFor(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool WaitForText(int row, std::string_view text);
    // Reads until the screen satisfies `condition`; the last screen comes back in
    // `last` either way.
    bool WaitForScreen(const std::function<bool(const ScreenText&)>& condition, ScreenText& last,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Reads the program's output for `duration`.
    void Pump(std::chrono::milliseconds duration);
    // Reads until the program has ended; its wait status, empty on timeout.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    void Signal(int signal) const;
    // The terminal goes away, as when its window is closed.
    void HangUp();
    void Resize(int rows, int columns);
    // The terminal's line discipline as the program left it.
    termios Modes() const;

    int Rows() const { return rows_; }
    ScreenText Text() const;
    // Every cell's character, colours and attributes, to tell whether anything changed.
    std::string Styled() const;
    // The row's characters as UTF-8, a blank cell as a space.
    std::string Row(int row) const;
    VTermScreenCell Cell(int row, int column) const;
    Rgb Foreground(int row, int column) const { return ToRgb(Cell(row, column).fg); }
    Rgb Background(int row, int column) const { return ToRgb(Cell(row, column).bg); }
    VTermPos Cursor() const;
    bool CursorVisible() const { return cursorVisible_; }
    int CursorShape() const { return cursorShape_; }
    // How the terminal reports the mouse now, as the program set it (VTERM_PROP_MOUSE_*).
    int MouseMode() const { return mouseMode_; }
    // Every byte the program has written.
    const std::string& Output() const { return output_; }

private:
    Rgb ToRgb(VTermColor colour) const;
    bool Write(std::string_view bytes) const { return child_.Write(bytes); }
    // Feeds what the program has written to the emulator, waiting up to `timeoutMs`.
    void Read(int timeoutMs);
    static void Answer(const char* bytes, size_t length, void* user);
    static int SetProperty(VTermProp property, VTermValue* value, void* user);

    int rows_;
    int columns_;
    PtyChild child_;
    bool kitty_ = false;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermScreenCallbacks callbacks_{};
    std::string output_;
    bool cursorVisible_ = true;
    int cursorShape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
    int mouseMode_ = VTERM_PROP_MOUSE_NONE;
};

}  // namespace fkmenu::testing
