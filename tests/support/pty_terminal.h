// A program in a pseudo-terminal whose output a real terminal emulator (libvterm) shows
// and answers: keys, clicks and signals in; the screen, its colours, the cursor, the
// modes the program set, every byte it wrote and its exit status out.
#pragma once

#include <sys/types.h>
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

namespace fkmenu::testing {

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& rgb);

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
    // The left button pressed and released on a cell; the wheel turned one notch there.
    // What reaches the program is what the program asked the terminal for.
    void Click(int row, int column);
    void Wheel(bool down, int row, int column);

    // Reads the program's output until `done` holds, for at most `timeout`.
    bool WaitFor(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool WaitForText(int row, std::string_view text);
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
    bool Write(std::string_view bytes) const;
    // Feeds what the program has written to the emulator, waiting up to `timeoutMs`.
    void Read(int timeoutMs);
    static void Answer(const char* bytes, size_t length, void* user);
    static int SetProperty(VTermProp property, VTermValue* value, void* user);

    int rows_;
    int columns_;
    bool kitty_ = false;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermScreenCallbacks callbacks_{};
    int master_ = -1;
    pid_t child_ = -1;
    std::optional<int> status_;
    std::string output_;
    bool cursorVisible_ = true;
    int cursorShape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
    int mouseMode_ = VTERM_PROP_MOUSE_NONE;
};

}  // namespace fkmenu::testing
