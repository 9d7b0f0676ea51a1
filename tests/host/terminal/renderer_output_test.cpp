// The renderer over long sessions of frames, in every terminal it knows: every frame
// goes into a real terminal emulator (libvterm), whose screen must then show what the
// frame holds, cell by cell (the character, its colours and blinking where the
// terminal can show them) and the cursor. The bytes of each session are also pinned
// by a hash, a tripwire for any change to what is sent: a changed hash after a
// deliberate change of output, with the screens still right, is renewed from the
// figures the failure prints.
#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/cp437.h"
#include "host/terminal/renderer.h"
#include "support/terminal_traits.h"

namespace fkmenu::host::terminal {
namespace {

// A fixed pseudo-random sequence (xorshift), the same on every platform.
class Sequence {
public:
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    int Below(int limit) { return static_cast<int>(Next() % static_cast<uint32_t>(limit)); }
    uint8_t Byte() { return static_cast<uint8_t>(Next() >> 24); }
    bool OneIn(int n) { return Below(n) == 0; }

private:
    uint32_t state_ = 2463534242u;
};

uint64_t Fnv1a(std::string_view bytes) {
    uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// What one cell of the emulated PC's screen looks like on the adapter: the colours
// of its attribute (bit 7 blinks, or else makes the background bright) and whether
// the character shows at all (text in its own background colour is meant unseen; on
// a monochrome display the intensity bit makes no colour of its own).
struct AdapterCell {
    int foreground;
    int background;
    bool blinks;
    bool unseen;
};
AdapterCell AdapterCellOf(uint8_t attribute, bool blink, bool monochrome) {
    const bool bit7 = (attribute & 0x80) != 0;
    AdapterCell cell{attribute & 0x0F, ((attribute >> 4) & 0x07) | (!blink && bit7 ? 8 : 0),
                     blink && bit7, false};
    cell.unseen = monochrome ? (cell.foreground & 7) == (cell.background & 7)
                             : cell.foreground == cell.background;
    return cell;
}

// The ANSI colour index (0 to 15) of one of the adapter's colours.
int AnsiIndexOf(int colour) {
    constexpr int kAnsiOf[] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kAnsiOf[colour & 7] + (colour >= 8 ? 8 : 0);
}

// A terminal emulator that is shown every byte a renderer sends, and checks its own
// screen against each frame.
class EmulatedTerminal {
public:
    EmulatedTerminal(TerminalTraits traits, int rows, int columns)
        : traits_(traits), vt_(vterm_new(rows, columns)) {
        vterm_set_utf8(vt_, traits.utf8 ? 1 : 0);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_set_callbacks(screen_, &kCallbacks, this);
        vterm_screen_reset(screen_, 1);
    }
    ~EmulatedTerminal() { vterm_free(vt_); }
    EmulatedTerminal(const EmulatedTerminal&) = delete;
    EmulatedTerminal& operator=(const EmulatedTerminal&) = delete;

    void Write(std::string_view bytes) {
        vterm_input_write(vt_, bytes.data(), bytes.size());
        vterm_screen_flush_damage(screen_);
    }
    void Resize(int rows, int columns) { vterm_set_size(vt_, rows, columns); }

    // How the screen differs from `frame` shown with its top left corner at `top`,
    // `left` (a top of -1 leaves the frame's first row out); empty when it does not.
    std::string DifferenceFrom(const Frame& frame, int top, int left) const {
        for (int row = 0; row < Frame::kRows; ++row) {
            if (top + row < 0) continue;
            for (int column = 0; column < Frame::kColumns; ++column) {
                std::string why = CellDifference(frame, row, column, top + row, left + column);
                if (!why.empty()) return why;
            }
        }
        return CursorDifference(frame, top, left);
    }

private:
    static int MoveCursor(VTermPos position, VTermPos, int visible, void* user) {
        auto* self = static_cast<EmulatedTerminal*>(user);
        self->cursor_ = position;
        self->cursorVisible_ = visible != 0;
        return 1;
    }
    static int SetProperty(VTermProp property, VTermValue* value, void* user) {
        if (property == VTERM_PROP_CURSORVISIBLE) {
            static_cast<EmulatedTerminal*>(user)->cursorVisible_ = value->boolean != 0;
        }
        return 1;
    }
    static constexpr VTermScreenCallbacks kCallbacks = {nullptr, nullptr, &MoveCursor, &SetProperty,
                                                        nullptr, nullptr, nullptr,     nullptr};

    std::string CellDifference(const Frame& frame, int row, int column, int shownRow,
                               int shownColumn) const {
        const pc::Cell cell = frame.At(row, column);
        VTermScreenCell shown{};
        vterm_screen_get_cell(screen_, VTermPos{shownRow, shownColumn}, &shown);
        const AdapterCell adapter =
            AdapterCellOf(cell.attribute, frame.blink, traits_.colours == ColourMode::Monochrome);
        auto where = [&] {
            return "row " + std::to_string(row) + ", column " + std::to_string(column) + ": ";
        };
        const char32_t character = shown.chars[0] == 0 ? U' ' : shown.chars[0];
        if (!adapter.unseen && character != Glyph(cell.character)) {
            return where() + "shows U+" + Hex(character) + " for byte " + Hex(cell.character);
        }
        if (adapter.unseen && character != U' ' && character != Glyph(cell.character)) {
            return where() + "shows U+" + Hex(character) + " where nothing should show";
        }
        if (traits_.linuxConsole || traits_.colours == ColourMode::Monochrome) return {};
        if (!SameColour(shown.bg, adapter.background)) return where() + "wrong background";
        if (adapter.unseen) return {};
        if (!SameColour(shown.fg, adapter.foreground)) return where() + "wrong foreground";
        if ((shown.attrs.blink != 0) != adapter.blinks) return where() + "wrong blinking";
        return {};
    }

    std::string CursorDifference(const Frame& frame, int top, int left) const {
        const bool visible = frame.cursor.visible && top + frame.cursorRow >= 0;
        if (cursorVisible_ != visible) {
            return std::string("the cursor is ") + (cursorVisible_ ? "shown" : "hidden");
        }
        if (visible &&
            (cursor_.row != top + frame.cursorRow || cursor_.col != left + frame.cursorColumn)) {
            return "the cursor stands at " + std::to_string(cursor_.row) + ", " +
                   std::to_string(cursor_.col);
        }
        return {};
    }

    char32_t Glyph(uint8_t byte) const {
        if (traits_.utf8) return common::Cp437ToUnicode(byte);
        const auto ascii = static_cast<uint8_t>(common::Cp437ToAscii(byte));
        return ascii < 0x20 || ascii >= 0x7F ? U' ' : ascii;
    }

    bool SameColour(VTermColor shown, int colour) const {
        if (traits_.colours == ColourMode::TrueColour) {
            vterm_screen_convert_color_to_rgb(screen_, &shown);
            const uint32_t rgb = PaletteRgb(colour);
            return shown.rgb.red == (rgb >> 16) && shown.rgb.green == ((rgb >> 8) & 0xFF) &&
                   shown.rgb.blue == (rgb & 0xFF);
        }
        if (!VTERM_COLOR_IS_INDEXED(&shown)) return false;
        const int expected = traits_.colours == ColourMode::Indexed256 ? PaletteIndex256(colour)
                                                                       : AnsiIndexOf(colour);
        return shown.indexed.idx == expected;
    }

    static std::string Hex(uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "%04X", value);
        return text;
    }

    TerminalTraits traits_;
    VTerm* vt_;
    VTermScreen* screen_ = nullptr;
    VTermPos cursor_{0, 0};
    bool cursorVisible_ = true;
};

// Everything a renderer sends in one session, each frame's bytes closed by a marker
// so that bytes moved from one frame to the next change the hash too; each frame is
// also shown to a terminal emulator, whose screen must then be the frame.
class Session {
public:
    Session(TerminalTraits traits, int rows, int columns)
        : renderer_(traits, rows, columns), terminal_(traits, rows, columns) {}
    void Render(const Frame& frame) {
        const std::string bytes = renderer_.Render(frame);
        bytes_ += bytes;
        bytes_ += '|';
        terminal_.Write(bytes);
        ++frames_;
        if (!renderer_.TooSmall() && firstDifference_.empty()) {
            const std::string why =
                terminal_.DifferenceFrom(frame, renderer_.TopRow(), renderer_.LeftColumn());
            if (!why.empty()) firstDifference_ = "frame " + std::to_string(frames_) + ", " + why;
        }
    }
    void Resize(int rows, int columns) {
        renderer_.Resize(rows, columns);
        terminal_.Resize(rows, columns);
    }
    Renderer& Of() { return renderer_; }
    const std::string& Bytes() const { return bytes_; }
    // Where the terminal first showed something other than the frame; empty if never.
    const std::string& FirstDifference() const { return firstDifference_; }

private:
    Renderer renderer_;
    EmulatedTerminal terminal_;
    std::string bytes_;
    int frames_ = 0;
    std::string firstDifference_;
};

void MoveCursor(Sequence& random, Frame& frame) {
    switch (random.Below(6)) {
        case 0:  // anywhere
            frame.cursorRow = random.Below(Frame::kRows);
            frame.cursorColumn = random.Below(Frame::kColumns);
            break;
        case 1:  // a few cells back or on, on the same row
            frame.cursorColumn =
                std::clamp(frame.cursorColumn + random.Below(13) - 6, 0, Frame::kColumns - 1);
            break;
        case 2:  // the start of the next row
            frame.cursorRow = std::min(frame.cursorRow + 1, Frame::kRows - 1);
            frame.cursorColumn = 0;
            break;
        case 3:  // the start of its row
            frame.cursorColumn = 0;
            break;
        case 4:
            frame.cursor.shape = frame.cursor.shape == CursorShape::Block ? CursorShape::Underline
                                                                          : CursorShape::Block;
            break;
        default:
            frame.cursor.visible = !frame.cursor.visible;
            break;
    }
}

// Random characters in random attributes, or in a few: every pen and glyph, pens
// changing at nearly every cell or runs of one pen; then changes of a few cells to a
// few dozen, often in one attribute (short gaps written over), blink switched, the
// cursor moved and reshaped, the terminal's contents lost and its cursor style allowed.
void RandomSession(Session& session, std::span<const uint8_t> attributes) {
    Sequence random;
    auto anyAttribute = [&] {
        return attributes.empty() ? random.Byte()
                                  : attributes[static_cast<size_t>(
                                        random.Below(static_cast<int>(attributes.size())))];
    };
    Frame frame;
    for (pc::Cell& cell : frame.cells) cell = {random.Byte(), anyAttribute()};
    frame.blink = true;
    frame.cursor = {true, CursorShape::Underline};
    frame.cursorRow = 3;
    frame.cursorColumn = 7;
    session.Render(frame);
    for (int step = 0; step < 40; ++step) {
        const int changes = random.OneIn(4) ? random.Below(60) : random.Below(4);
        const uint8_t attribute = anyAttribute();
        for (int i = 0; i < changes; ++i) {
            const int row = random.Below(Frame::kRows);
            const int column = random.Below(Frame::kColumns);
            const uint8_t character = random.Byte();
            frame.At(row, column) = {character, random.OneIn(3) ? anyAttribute() : attribute};
        }
        if (random.OneIn(8)) frame.blink = !frame.blink;
        if (random.OneIn(2)) MoveCursor(random, frame);
        if (step % 13 == 12) session.Of().Invalidate();
        if (step == 20) session.Of().SetCursorStyleAllowed(true);
        session.Render(frame);
    }
}

void Fill(Frame& frame, int top, int left, int bottom, int right, pc::Cell cell) {
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column) frame.At(row, column) = cell;
    }
}

void Print(Frame& frame, int row, int column, std::string_view text, uint8_t attribute) {
    for (const char c : text) frame.At(row, column++) = {static_cast<uint8_t>(c), attribute};
}

// A menu as it starts: a shaded background, a box growing from the middle, a
// panel of keys with lines, a bar that moves from key to key, a clock that ticks.
void MenuSession(Session& session) {
    Frame frame;
    frame.blink = false;
    Fill(frame, 0, 0, 24, 79, {0xB1, 0x17});
    Print(frame, 0, 0, "  Primary Menu", 0xCF);
    Print(frame, 24, 0, " Tab programs the keys   Esc End Home", 0x70);
    session.Render(frame);
    for (int size = 1; size <= 8; ++size) {
        Fill(frame, 12 - size, 40 - 3 * size, 12 + size, 39 + 3 * size, {' ', 0x1F});
        session.Render(frame);
    }
    Fill(frame, 2, 10, 21, 69, {' ', 0x1F});
    Fill(frame, 2, 11, 2, 68, {0xCD, 0x1E});
    Fill(frame, 21, 11, 21, 68, {0xCD, 0x1E});
    Fill(frame, 3, 10, 20, 10, {0xBA, 0x1E});
    Fill(frame, 3, 69, 20, 69, {0xBA, 0x1E});
    frame.At(2, 10) = {0xC9, 0x1E};
    frame.At(2, 69) = {0xBB, 0x1E};
    frame.At(21, 10) = {0xC8, 0x1E};
    frame.At(21, 69) = {0xBC, 0x1E};
    for (int key = 0; key < 12; ++key) {
        Print(frame, 4 + key, 14, "F" + std::to_string(key + 1), 0x1E);
        Print(frame, 4 + key, 19, "Word processor and letters", 0x1F);
    }
    frame.cursor = {true, CursorShape::Underline};
    frame.cursorRow = 4;
    frame.cursorColumn = 14;
    session.Render(frame);
    for (int second = 0; second < 12; ++second) {
        const int key = second % 12;
        Fill(frame, 4 + key, 19, 4 + key, 44, {' ', 0x1F});
        Print(frame, 4 + key, 19, "Word processor and letters", 0x70);
        if (key > 0) Print(frame, 3 + key, 19, "Word processor and letters", 0x1F);
        Print(frame, 20, 14, "Sunday  05-05-91  14:05:" + std::to_string(10 + second), 0x1B);
        frame.cursorRow = 4 + key;
        frame.cursor.shape = second % 5 == 4 ? CursorShape::Block : CursorShape::Underline;
        session.Render(frame);
    }
    frame.blink = true;
    Print(frame, 23, 30, "Press any key", 0x8E);
    session.Render(frame);
    frame.blink = false;
    session.Render(frame);
}

using ::fkmenu::testing::Traits;

// One session in each size: the full screen, one row short, a larger terminal
// and a very large one (centred), too small and grown again, too small to show the
// whole message.
std::string AllSizes(const TerminalTraits& traits, bool cursorStyleAllowed,
                     const std::function<void(Session&)>& session) {
    struct Size {
        int rows;
        int columns;
    };
    constexpr Size kSizes[] = {{25, 80}, {24, 80}, {31, 103}, {300, 420}, {20, 70}, {1, 10}};
    std::string bytes;
    for (const Size size : kSizes) {
        Session one(traits, size.rows, size.columns);
        one.Of().SetCursorStyleAllowed(cursorStyleAllowed);
        session(one);
        if (size.rows < 24) {
            one.Resize(25, 80);
            session(one);
        }
        EXPECT_EQ(one.FirstDifference(), "") << size.rows << " x " << size.columns;
        bytes += one.Bytes();
        bytes += '#';
    }
    return bytes;
}

// The menu's own few: plain text, the panel, its lines, the bar, a blinking one.
constexpr uint8_t kFewAttributes[] = {0x07, 0x1F, 0x1E, 0x70, 0x9E};

TEST(RendererOutputTest, SessionsShowEveryFrameAndSendTheBytesTheyAlwaysHave) {
    struct Case {
        const char* name;
        TerminalTraits traits;
        bool cursorStyleAllowed;
        uint64_t randomHash;
        uint64_t fewColoursHash;
        uint64_t menuHash;
    };
    auto noSync = [](TerminalTraits traits) {
        traits.synchronizedUpdate = false;
        return traits;
    };
    // clang-format off
    const Case cases[] = {
        {"16 colours",                   Traits(ColourMode::Ansi16,     false, true),  true,
             0x2e9a9917680eac76, 0xfce3b57c7998033f, 0xebad330d3d94f2ce},
        {"16 colours, ASCII",            Traits(ColourMode::Ansi16,     false, false), true,
             0xd761fda5054a5255, 0xd1801bc11d30aa42, 0x096989988f3d7b3c},
        {"16 colours, no cursor style",  Traits(ColourMode::Ansi16,     false, true),  false,
             0xc2ad7b34d0751d3c, 0xf53c5ba56fe7101d, 0x5f7461cc034eaa40},
        {"16 colours, no sync. update",  noSync(Traits(ColourMode::Ansi16, false, true)), true,
             0xa5ee2fc178afd48c, 0xdb4c781da015dfc7, 0xec8de4c6af7ec2d4},
        {"256 colours",                  Traits(ColourMode::Indexed256, false, true),  true,
             0x44b824140a6bdb89, 0x6257d60a63782edd, 0xc155143c8a0827c2},
        {"256 colours, ASCII",           Traits(ColourMode::Indexed256, false, false), true,
             0x6a32992ae1126154, 0x46ada939eb582948, 0x5fcec584b0ee2108},
        {"24-bit colour",                Traits(ColourMode::TrueColour, false, true),  true,
             0xce4f89ca79a61100, 0xca7b2582ea171f8f, 0x9846ecbb101a08c6},
        {"24-bit colour, ASCII",         Traits(ColourMode::TrueColour, false, false), false,
             0x7281de1f398dfed7, 0x3b9b9dc720628774, 0x7d3aee80fdf903f8},
        {"monochrome",                   Traits(ColourMode::Monochrome, false, true),  true,
             0xbecca18f7799a186, 0x7e4be1b6e93467e5, 0x0430f1c41e6acad8},
        {"monochrome, ASCII",            Traits(ColourMode::Monochrome, false, false), false,
             0x651dc7457f53aee7, 0xc9e82f0c3e5ba4fd, 0x48d692995aaf171c},
        {"Linux console",                Traits(ColourMode::Ansi16,     true,  true),  true,
             0x637311f4f3930af2, 0x36c7037bfd676baf, 0x56f1be3b3b492ca9},
        {"Linux console, ASCII",         Traits(ColourMode::Ansi16,     true,  false), false,
             0xc3369bb88610b77f, 0x51ab341f0acf4532, 0x49247c0d17c0023d},
        {"Linux console, 256 colours",   Traits(ColourMode::Indexed256, true,  true),  true,
             0x602edb02ce8b0be5, 0x4384ad549fae4d31, 0xa4835d2eee0a4789},
        {"Linux console, 24-bit colour", Traits(ColourMode::TrueColour, true,  true),  true,
             0x79912b36c560d3ac, 0x5a73765a548c3019, 0xd246e5288956a515},
        {"Linux console, monochrome",    Traits(ColourMode::Monochrome, true,  false), true,
             0x8f529c317cb2e98f, 0x5c09d278f7602a8b, 0xc6e94c6daf8601f2},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string random =
            AllSizes(c.traits, c.cursorStyleAllowed, [](Session& s) { RandomSession(s, {}); });
        const std::string fewColours = AllSizes(
            c.traits, c.cursorStyleAllowed, [](Session& s) { RandomSession(s, kFewAttributes); });
        const std::string menu = AllSizes(c.traits, c.cursorStyleAllowed, MenuSession);
        EXPECT_EQ(Fnv1a(random), c.randomHash) << "random: " << random.size() << " bytes";
        EXPECT_EQ(Fnv1a(fewColours), c.fewColoursHash)
            << "few colours: " << fewColours.size() << " bytes";
        EXPECT_EQ(Fnv1a(menu), c.menuHash) << "menu: " << menu.size() << " bytes";
    }
}

// Two frames in full, as a reader can check them: pens changed by their differences
// or from a reset, whichever is shorter; a gap written over; moves back, on and to the
// next row's start; blink switched off.
TEST(RendererOutputTest, ChangesAroundTheCursorInFull) {
    Renderer renderer(Traits(ColourMode::TrueColour, false, true));
    Frame frame;
    renderer.Render(frame);
    frame.At(5, 10) = {'A', 0x1E};
    frame.At(5, 11) = {'B', 0x1F};
    frame.At(5, 13) = {0xCD, 0x1F};
    frame.At(5, 20) = {'C', 0xCE};
    frame.At(6, 0) = {'D', 0x07};
    frame.At(6, 2) = {'E', 0x70};
    frame.cursor = {true, CursorShape::Block};
    frame.cursorRow = 6;
    frame.cursorColumn = 1;
    EXPECT_EQ(renderer.Render(frame),
              "\x1b[?2026h\x1b[6;11H\x1b[38;2;255;255;85;48;2;0;0;170mA\x1b[38;2;255;255;255mB"
              "\x1b[C\xE2\x95\x90\x1b[6C\x1b[38;2;255;255;85;48;2;170;0;0;5mC\r\n"
              "\x1b[0;38;2;170;170;170;48;2;0;0;0mD \x1b[38;2;0;0;0;48;2;170;170;170mE\b\b"
              "\x1b[1 q\x1b[?25h\x1b[?2026l");
    frame.blink = false;
    frame.cursorRow = 5;
    frame.cursorColumn = 0;
    EXPECT_EQ(renderer.Render(frame), "\x1b[6;21H\x1b[38;2;255;255;85;48;2;255;85;85mC\r");
}

}  // namespace
}  // namespace fkmenu::host::terminal
