// Feeds the key decoder random bytes in random pieces at random times, with bracketed
// paste markers and SGR mouse reports among them, and checks that every key it reports
// is a word a US keyboard can give and every mouse report a state a three-button mouse
// with a wheel can be in; and that the same bytes pasted give typed text and Enter only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/terminal/key_decoder.h"
#include "pc/keys.h"

namespace {

using fkmenu::host::terminal::InputEvent;
using fkmenu::host::terminal::kEscapeTimeout;
using fkmenu::host::terminal::KeyDecoder;
using fkmenu::host::terminal::kPasteTimeout;
using fkmenu::pc::KeyWord;

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckEvents(KeyDecoder& decoder, uint8_t& mouseButtons) {
    for (const auto& event : decoder.TakeEvents()) {
        if (event.kind == InputEvent::Kind::Mouse) {
            Check(event.key == KeyWord{});
            Check((event.mouseButtons & ~0x07) == 0);
            Check(event.mouseRow >= 0 && event.mouseColumn >= 0);
            Check(event.wheel >= -1 && event.wheel <= 1);
            // A turn of the wheel presses or lets go of no button.
            if (event.wheel != 0) Check(event.mouseButtons == mouseButtons);
            mouseButtons = event.mouseButtons;
            continue;
        }
        if (event.kind != InputEvent::Kind::Key) {
            Check(event.key == KeyWord{});
            continue;
        }
        const KeyWord key = event.key;
        // Pasted text: a character or Enter with the scan code that no key has.
        if (fkmenu::pc::keys::IsPasted(key)) {
            Check(key.character >= 0x20 || key.character == 0x0D);
            Check(event.shiftFlags == 0);
            continue;
        }
        // No key gives the zero word, and the largest scan code is Alt-Tab's A5h.
        Check(key.Word() != 0);
        Check(key.scan <= 0xA5);
        // A character above 7Fh is typed text: it carries no scan code.
        Check(key.character < 0x80 || key.scan == 0);
        // Only Ctrl and Alt keys carry control characters.
        Check(key.character >= 0x20 || key.scan != 0);
        Check((event.shiftFlags & ~0x0F) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the terminal's key strings, the encoding, whether FFh, FEh and
    // FDh stand for the start of an SGR mouse report, its separator and the start of an
    // old-form report, and whether mouse reports were asked for; then each piece
    // is a header byte (length in the low five bits, time step in the top three) and
    // that many bytes; the lengths 30 and 31 stand for the paste's start and end markers.
    if (size == 0) return 0;
    const bool utf8 = (data[0] & 1) != 0;
    const bool mouseTokens = (data[0] & 4) != 0;
    const bool mouseReports = (data[0] & 8) != 0;
    std::vector<std::pair<std::string, KeyWord>> terminfoKeys;
    if ((data[0] & 2) != 0) {
        terminfoKeys = {{"\x1b[M", {0, 0x3B}},
                        {"\x1b[O", {0, 0x3D}},
                        {"\x1b[[Z", {0, 0x44}},
                        {"\x1bO", {0, 0x47}}};
    }
    KeyDecoder decoder(std::move(terminfoKeys), kEscapeTimeout);
    decoder.SetUtf8(utf8);
    decoder.SetMouseReports(mouseReports);
    std::chrono::milliseconds now{0};
    uint8_t mouseButtons = 0;
    std::string piece;
    size_t at = 1;
    while (at < size) {
        const uint8_t header = data[at++];
        const size_t length = std::min<size_t>(header & 0x1F, size - at);
        now += std::chrono::milliseconds((header >> 5) * 15);
        if ((header & 0x1F) >= 30) {
            decoder.Feed((header & 0x1F) == 30 ? "\x1b[200~" : "\x1b[201~", now);
        } else if (length == 0) {
            decoder.Tick(now);
        } else {
            piece.assign(reinterpret_cast<const char*>(data + at), length);
            if (mouseTokens) {
                std::string expanded;
                for (const char c : piece) {
                    if (c == '\xff') {
                        expanded += "\x1b[<";
                    } else if (c == '\xfe') {
                        expanded += ';';
                    } else if (c == '\xfd') {
                        expanded += "\x1b[M";
                    } else {
                        expanded += c;
                    }
                }
                piece = std::move(expanded);
            }
            decoder.Feed(piece, now);
            at += length;
        }
        if (const auto deadline = decoder.Deadline()) Check(*deadline >= now - kEscapeTimeout);
        CheckEvents(decoder, mouseButtons);
    }
    // Once the timeouts have passed nothing may still wait, not even a paste without
    // its end.
    decoder.Tick(now + kPasteTimeout);
    CheckEvents(decoder, mouseButtons);
    Check(!decoder.Deadline().has_value());

    // Pasted, with no Escape that could end the paste early: nothing but pasted
    // characters and Enter comes out, none with a key's scan code.
    std::string pasted(reinterpret_cast<const char*>(data + 1), size - 1);
    std::erase(pasted, '\x1b');
    KeyDecoder pasting;
    pasting.SetUtf8(utf8);
    pasting.Feed("\x1b[200~" + pasted + "\x1b[201~", std::chrono::milliseconds(0));
    pasting.Tick(std::chrono::milliseconds(1000));
    for (const auto& event : pasting.TakeEvents()) {
        Check(event.kind == InputEvent::Kind::Key);
        Check(fkmenu::pc::keys::IsPasted(event.key));
        Check(event.key.character >= 0x20 || event.key.character == 0x0D);
        Check(event.shiftFlags == 0);
    }
    return 0;
}
