// The renderer's pens: each attribute's look and each colour's text worked out for
// the terminal at hand, and the SGR sequence from one pen to the next.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/terminal/private/renderer_pens.h"
#include "host/terminal/renderer.h"

namespace fkmenu::host::terminal {

namespace {

// clang-format off
// ANSI colour numbers (black, red, green, yellow, blue, magenta, cyan, white) of the
// adapter's eight base colours.
constexpr std::array<uint8_t, 8> kAnsiOf = {0, 4, 2, 6, 1, 5, 3, 7};
// clang-format on

}  // namespace

ColourText ColourTextOf(ColourMode mode, int colour, bool background) {
    ColourText text;
    auto put = [&text](std::string_view part) {
        for (const char c : part) text.bytes[text.size++] = c;
    };
    auto putNumber = [&text](int value) {
        if (value >= 100) text.bytes[text.size++] = static_cast<char>('0' + value / 100);
        if (value >= 10) text.bytes[text.size++] = static_cast<char>('0' + value / 10 % 10);
        text.bytes[text.size++] = static_cast<char>('0' + value % 10);
    };
    if (colour < 0) {
        put(background ? "49" : "39");
        return text;
    }
    switch (mode) {
        case ColourMode::TrueColour: {
            const uint32_t rgb = PaletteRgb(colour);
            put(background ? "48;2;" : "38;2;");
            putNumber(static_cast<int>(rgb >> 16));
            put(";");
            putNumber(static_cast<int>((rgb >> 8) & 0xFF));
            put(";");
            putNumber(static_cast<int>(rgb & 0xFF));
            return text;
        }
        case ColourMode::Indexed256:
            put(background ? "48;5;" : "38;5;");
            putNumber(PaletteIndex256(colour));
            return text;
        case ColourMode::Ansi16:
        case ColourMode::Monochrome: {
            const int ansi = kAnsiOf[static_cast<size_t>(colour & 7)];
            const int base = colour >= 8 ? (background ? 100 : 90) : (background ? 40 : 30);
            putNumber(base + ansi);
            return text;
        }
    }
    return text;
}

// The looks and colour texts are worked out for this terminal rather than for every
// terminal at compile time: tables in the program's file would shift its other
// read-only data, and a start would map more of the file.
void Renderer::BuildLooks() {
    for (int colour = -1; colour < 16; ++colour) {
        const auto c = static_cast<size_t>(colour + 1);
        colourTexts_[0][c] = ColourTextOf(traits_.colours, colour, false);
        colourTexts_[1][c] = ColourTextOf(traits_.colours, colour, true);
    }
}

const uint16_t* Renderer::LooksFor(bool blink) {
    // Each blink setting's half when a frame first needs it: most programs keep to one.
    uint16_t* const looks = looks_.data() + (blink ? 256 : 0);
    bool& built = looksBuilt_[blink ? 1 : 0];
    if (!built) {
        for (int attribute = 0; attribute < 256; ++attribute) {
            looks[attribute] = LookOf(traits_.colours, traits_.linuxConsole,
                                      static_cast<uint8_t>(attribute), blink);
        }
        built = true;
    }
    return looks;
}

char* Renderer::SetPen(char* at, PenKey pen) {
    if (pen_ == pen) return at;
    const auto& colours = colourTexts_;
    const ColourText& foreground = colours[0][static_cast<size_t>(ForegroundOf(pen) + 1)];
    const ColourText& background = colours[1][static_cast<size_t>(BackgroundOf(pen) + 1)];
    const bool hasForeground = (pen & kForegroundMask) != 0;
    const bool hasBackground = (pen & kBackgroundMask) != 0;
    // From a reset: everything that differs from the terminal's defaults.
    int freshLength =
        1 + (hasForeground ? 1 + foreground.size : 0) + (hasBackground ? 1 + background.size : 0);
    freshLength += 2 * TraitCount(pen);
    const PenKey from = pen_;
    pen_ = pen;
    if (from != kUnknownPen) {
        // From the pen in use: only what changes, when that is shorter.
        const auto changed = static_cast<uint16_t>(from ^ pen);
        int changeLength = -1;
        if ((changed & kForegroundMask) != 0) changeLength += 1 + foreground.size;
        if ((changed & kBackgroundMask) != 0) changeLength += 1 + background.size;
        // A trait switched on is one digit, switched off two.
        changeLength += 2 * TraitCount(changed & pen) + 3 * TraitCount(changed & from);
        if (changeLength < freshLength) {
            // Every parameter is written after a ';'; the first of them becomes the
            // CSI's '['.
            char* const first = Put(at, '\x1b');
            at = first;
            if ((changed & kForegroundMask) != 0) at = Put(Put(at, ';'), foreground);
            if ((changed & kBackgroundMask) != 0) at = Put(Put(at, ';'), background);
            for (const Trait& trait : kTraits) {
                if ((changed & trait.bit) == 0) continue;
                at = Put(at, ';');
                at = (pen & trait.bit) != 0 ? Put(at, trait.on) : Put(Put(at, '2'), trait.offDigit);
            }
            *first = '[';
            return Put(at, 'm');
        }
    }
    at = Put(at, "\x1b[0");
    if (hasForeground) at = Put(Put(at, ';'), foreground);
    if (hasBackground) at = Put(Put(at, ';'), background);
    for (const Trait& trait : kTraits) {
        if ((pen & trait.bit) != 0) at = Put(Put(at, ';'), trait.on);
    }
    return Put(at, 'm');
}

}  // namespace fkmenu::host::terminal
