/*
 * Joins a child on a pseudo-terminal to a libvterm emulator, so that tests can look at the screen
 * the program has drawn. Output goes from the child through Read into the emulator, which updates
 * its cells and calls back with property changes; its replies, mouse reports and paste brackets go
 * back to the child through Answer. Nothing is read in the background: the screen moves on only
 * while one of the waiting or pumping methods runs. A test therefore has to wait after sending
 * input before it looks at the result.
 */
#include "support/pty_terminal.h"

#include <gtest/gtest.h>

#include "support/key_bytes.h"

namespace fkmenu::testing {

namespace {

// Encodes in one, two or three bytes by range: the line character U+2500 becomes E2 94 80.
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

}  // namespace

// A row outside the screen gives an empty string, but a column more than one past the row's end
// makes substr throw. A length that reaches over the end is cut short.
std::string ScreenText::Row(int row, int column, int length) const {
    if (row < 1 || row > static_cast<int>(rows.size())) return {};
    return rows[static_cast<size_t>(row - 1)].substr(static_cast<size_t>(column - 1),
                                                     static_cast<size_t>(length));
}

// Looks in one row at a time, so text that wraps onto the next row is not found, nor are blanks
// trimmed from a row's end.
bool ScreenText::Contains(std::string_view text) const {
    for (const std::string& row : utf8Rows) {
        if (row.find(text) != std::string::npos) return true;
    }
    return false;
}

std::string ScreenText::Dump() const {
    std::string text;
    for (size_t i = 0; i < utf8Rows.size(); ++i) {
        // Numbers below 10 get a leading blank so that the bars line up.
        text += (i < 9 ? " " : "") + std::to_string(i + 1) + "|" + utf8Rows[i] + "\n";
    }
    return text;
}

std::ostream& operator<<(std::ostream& out, const Rgb& rgb) {
    return out << "rgb(" << rgb.red << "," << rgb.green << "," << rgb.blue << ")";
}

// The child starts in the initializer list, before the emulator exists. What it writes meanwhile
// waits in the pseudo-terminal until the first Read.
PtyTerminal::PtyTerminal(std::vector<std::string> argv, std::vector<std::string> environment,
                         int rows, int columns, const std::filesystem::path& directory)
    : rows_(rows),
      columns_(columns),
      child_(std::move(argv), std::move(environment), rows, columns, directory) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &PtyTerminal::Answer, this);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = &PtyTerminal::SetProperty;
    // libvterm keeps the pointer and does not copy the table, which is why callbacks_ is a member.
    // Entries left null are skipped.
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    // Without this, libvterm would not give the program an alternate screen with the main one kept
    // behind it.
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
}

PtyTerminal::~PtyTerminal() {
    vterm_free(vt_);
}

void PtyTerminal::Type(std::string_view bytes) {
    // A failed ASSERT marks the test as failed but returns only from this method; the caller goes
    // on.
    ASSERT_TRUE(Write(bytes)) << "the terminal took no more input";
}

void PtyTerminal::Keys(const std::vector<std::string>& names) {
    for (const std::string& name : names) Type(XtermKeyBytes(name));
}

void PtyTerminal::Paste(std::string_view text, bool raw) {
    std::string pasted(text);
    for (char& c : pasted) {
        if (c == '\n') c = '\r';
    }
    // libvterm writes the brackets through Answer when the program asked for them.
    if (!raw) vterm_keyboard_start_paste(vt_);
    Type(pasted);
    if (!raw) vterm_keyboard_end_paste(vt_);
}

void PtyTerminal::Click(int row, int column) {
    // A button report carries the position of the last move, so the move comes first. A program
    // that asked for all motion gets a report of the move too.
    vterm_mouse_move(vt_, row, column, VTERM_MOD_NONE);
    vterm_mouse_button(vt_, 1, true, VTERM_MOD_NONE);
    vterm_mouse_button(vt_, 1, false, VTERM_MOD_NONE);
}

void PtyTerminal::Wheel(bool down, int row, int column) {
    vterm_mouse_move(vt_, row, column, VTERM_MOD_NONE);
    // Buttons 4 and 5 are the wheel turned up and down; a notch is a press with no release.
    vterm_mouse_button(vt_, down ? 5 : 4, true, VTERM_MOD_NONE);
}

// The condition is tested before the clock, so one that already holds succeeds even with a timeout
// of zero, and one made true by the last read still counts. Each read waits at most 20 ms for
// output, which bounds how late the timeout is noticed.
bool PtyTerminal::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        Read(20);
    }
    return true;
}

bool PtyTerminal::WaitForText(int row, std::string_view text) {
    return WaitFor([&] { return Row(row).find(text) != std::string::npos; });
}

bool PtyTerminal::WaitForScreen(const std::function<bool(const ScreenText&)>& condition,
                                ScreenText& last, std::chrono::milliseconds timeout) {
    return WaitFor(
        [&] {
            // Stored before it is judged, so that after a timeout the caller can print the very
            // screen that failed.
            last = Text();
            return condition(last);
        },
        timeout);
}

void PtyTerminal::Pump(std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) Read(20);
}

// Keeps reading while it waits, because a program blocked on a full terminal would never come to
// its end.
std::optional<int> PtyTerminal::WaitForExit(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        Read(20);
        if (const std::optional<int> status = child_.Reap()) {
            // Output written between the last read and the exit is still in the terminal; a wait
            // of 0 fetches it without delay.
            Read(0);  // what it wrote last
            return status;
        }
    }
    return child_.Reap();
}

void PtyTerminal::Signal(int signal) const {
    child_.Signal(signal);
}

void PtyTerminal::HangUp() {
    child_.HangUp();
}

void PtyTerminal::Resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    // The emulator and the terminal both change before the next Read, so what the program redraws
    // for the new size is shown at that size.
    vterm_set_size(vt_, rows, columns);
    child_.Resize(rows, columns);
}

termios PtyTerminal::Modes() const {
    return child_.Modes();
}

std::string PtyTerminal::Row(int row) const {
    std::string text;
    for (int column = 0; column < columns_; ++column) {
        // Only the cell's first code point is taken; combining marks are left out. An empty cell
        // holds 0 and is shown as a space.
        const uint32_t c = Cell(row, column).chars[0];
        text += Utf8(c == 0 ? ' ' : c);
    }
    return text;
}

ScreenText PtyTerminal::Text() const {
    ScreenText screen;
    for (int row = 0; row < rows_; ++row) {
        std::string utf8 = Row(row);
        std::string ascii;
        for (const char c : utf8) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x80) ascii += c;
            // Bytes 80h to BFh continue a character and add nothing, so E2 94 80 gives a single
            // '#'.
            if (byte >= 0xC0) ascii += '#';  // a character's first byte
        }
        // In a row of blanks the search gives npos, and npos + 1 wraps to 0, so the whole row is
        // erased.
        utf8.erase(utf8.find_last_not_of(' ') + 1);
        ascii.resize(static_cast<size_t>(columns_), ' ');
        screen.rows.push_back(std::move(ascii));
        screen.utf8Rows.push_back(std::move(utf8));
    }
    return screen;
}

// Colours are compared as RGB, so a palette colour and a direct one that look the same give the
// same text. An empty cell adds a zero byte here and thus differs from a written space.
std::string PtyTerminal::Styled() const {
    std::string styled;
    for (int row = 0; row < rows_; ++row) {
        for (int column = 0; column < columns_; ++column) {
            const VTermScreenCell cell = Cell(row, column);
            const Rgb fg = ToRgb(cell.fg);
            const Rgb bg = ToRgb(cell.bg);
            styled += Utf8(cell.chars[0]) + '|' + std::to_string(fg.red) + ',' +
                      std::to_string(fg.green) + ',' + std::to_string(fg.blue) + '|' +
                      std::to_string(bg.red) + ',' + std::to_string(bg.green) + ',' +
                      std::to_string(bg.blue) + '|' + std::to_string(cell.attrs.bold) +
                      std::to_string(cell.attrs.reverse) + std::to_string(cell.attrs.blink) + ';';
        }
        styled += '\n';
    }
    return styled;
}

VTermScreenCell PtyTerminal::Cell(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
    return cell;
}

VTermPos PtyTerminal::Cursor() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
    return position;
}

// Takes the colour by value because libvterm converts it in place.
Rgb PtyTerminal::ToRgb(VTermColor colour) const {
    vterm_screen_convert_color_to_rgb(screen_, &colour);
    return {colour.rgb.red, colour.rgb.green, colour.rgb.blue};
}

void PtyTerminal::Read(int timeoutMs) {
    std::string chunk;
    if (child_.Read(std::chrono::milliseconds(timeoutMs), chunk) == 0) return;
    output_ += chunk;
    // The reply reports keyboard flags of 0: the protocol is known, but none of its modes is on.
    if (kitty_ && chunk.find("\x1b[?u") != std::string::npos) Type("\x1b[?0u");
    // Answer and SetProperty are called from inside this call, so replies are sent and the cursor
    // and mouse fields are up to date when it returns.
    vterm_input_write(vt_, chunk.data(), chunk.size());
}

// libvterm takes a plain function, so the object comes back through the user pointer given at
// registration.
void PtyTerminal::Answer(const char* bytes, size_t length, void* user) {
    static_cast<PtyTerminal*>(user)->Write(std::string_view(bytes, length));
}

int PtyTerminal::SetProperty(VTermProp property, VTermValue* value, void* user) {
    auto* self = static_cast<PtyTerminal*>(user);
    if (property == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = value->boolean != 0;
    if (property == VTERM_PROP_CURSORSHAPE) self->cursorShape_ = value->number;
    if (property == VTERM_PROP_MOUSE) self->mouseMode_ = value->number;
    // A result of 1 tells libvterm that the change was accepted, also for properties not kept
    // here.
    return 1;
}

}  // namespace fkmenu::testing
