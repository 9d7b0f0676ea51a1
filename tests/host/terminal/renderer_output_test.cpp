// The renderer's exact bytes over long sessions of frames, in every terminal it knows:
// each session's output is pinned by a hash, so that any change to what is sent, down
// to one byte of one frame, shows. A changed hash after a deliberate change of output
// is renewed from the figures the failure prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "host/terminal/renderer.h"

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

// Everything a renderer sends in one session, each frame's bytes closed by a marker
// so that bytes moved from one frame to the next change the hash too.
class Session {
public:
    Session(TerminalTraits traits, int rows, int columns) : renderer_(traits, rows, columns) {}
    void Render(const Frame& frame) {
        bytes_ += renderer_.Render(frame);
        bytes_ += '|';
    }
    Renderer& Of() { return renderer_; }
    const std::string& Bytes() const { return bytes_; }

private:
    Renderer renderer_;
    std::string bytes_;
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

TerminalTraits Traits(ColourMode colours, bool linuxConsole, bool utf8) {
    TerminalTraits traits;
    traits.colours = colours;
    traits.linuxConsole = linuxConsole;
    traits.alternateScreen = !linuxConsole;
    traits.synchronizedUpdate = !linuxConsole;
    traits.utf8 = utf8;
    return traits;
}

// One session in each size: the full screen, one row short, a larger terminal
// (centred), too small and grown again, too small to show the whole message.
std::string AllSizes(const TerminalTraits& traits, bool cursorStyleAllowed,
                     const std::function<void(Session&)>& session) {
    struct Size {
        int rows;
        int columns;
    };
    constexpr Size kSizes[] = {{25, 80}, {24, 80}, {31, 103}, {20, 70}, {1, 10}};
    std::string bytes;
    for (const Size size : kSizes) {
        Session one(traits, size.rows, size.columns);
        one.Of().SetCursorStyleAllowed(cursorStyleAllowed);
        session(one);
        if (size.rows < 24) {
            one.Of().Resize(25, 80);
            session(one);
        }
        bytes += one.Bytes();
        bytes += '#';
    }
    return bytes;
}

// The menu's own few: plain text, the panel, its lines, the bar, a blinking one.
constexpr uint8_t kFewAttributes[] = {0x07, 0x1F, 0x1E, 0x70, 0x9E};

TEST(RendererOutputTest, SessionsSendExactlyTheBytesTheyAlwaysHave) {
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
             0xf8db0a0b97913591, 0x7241c1e68f2cafbe, 0xb9b980ad964307ff},
        {"16 colours, ASCII",            Traits(ColourMode::Ansi16,     false, false), true,
             0x1f6ae32a73fc18b5, 0x3ae816c709006e38, 0xfc3efc5131600efc},
        {"16 colours, no cursor style",  Traits(ColourMode::Ansi16,     false, true),  false,
             0x948734c431e444ab, 0x7b7bbc1332e05300, 0x0d5d921eb99d56c9},
        {"16 colours, no sync. update",  noSync(Traits(ColourMode::Ansi16, false, true)), true,
             0x158c0bd4c71f8725, 0x1cf6c331501d9c0e, 0xfe4150c03ce0171f},
        {"256 colours",                  Traits(ColourMode::Indexed256, false, true),  true,
             0x4d4d90bd0b6f632b, 0x49a96b7d4fc9b188, 0x9b98fe320e99b989},
        {"256 colours, ASCII",           Traits(ColourMode::Indexed256, false, false), true,
             0x13afca30aadf75bb, 0x9cd41e5164e363b8, 0x3e866e9967a5fc32},
        {"24-bit colour",                Traits(ColourMode::TrueColour, false, true),  true,
             0xb6253f106b65f90e, 0x8a6a5813c5349ab9, 0x9876ae8fc5b31478},
        {"24-bit colour, ASCII",         Traits(ColourMode::TrueColour, false, false), false,
             0x38b3a1e5088e4cbe, 0x1133608395651f73, 0x82cbcbc1bcfdad71},
        {"monochrome",                   Traits(ColourMode::Monochrome, false, true),  true,
             0xd3f69b25835a3a72, 0x566c9abc980a2d5b, 0x4dc94e68343c27ee},
        {"monochrome, ASCII",            Traits(ColourMode::Monochrome, false, false), false,
             0x4f20120e99d9c626, 0xcf98542ed689f855, 0xf71bad98342917db},
        {"Linux console",                Traits(ColourMode::Ansi16,     true,  true),  true,
             0xcd1abb6430b92052, 0x53f44f3e8b747148, 0xb364d59998633080},
        {"Linux console, ASCII",         Traits(ColourMode::Ansi16,     true,  false), false,
             0x3ec8bebfe5bb47aa, 0xcc767621f02ab1f0, 0xdbbc24b8406935bf},
        {"Linux console, 256 colours",   Traits(ColourMode::Indexed256, true,  true),  true,
             0xf3d4d2cd63630e8e, 0xa639d607dcb79100, 0x1e1ef37074e21a2a},
        {"Linux console, 24-bit colour", Traits(ColourMode::TrueColour, true,  true),  true,
             0x5088b381d319b6f5, 0x3f5720e685704886, 0x510e52863d4e516a},
        {"Linux console, monochrome",    Traits(ColourMode::Monochrome, true,  false), true,
             0x33784e512c745e66, 0x40bcfa4e63af2aab, 0x0fe3eddf2571ca13},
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
