// Turns the bytes a terminal sends into BIOS key words for a US keyboard, plus the
// few answers and reports the terminal backend asks for. Pure: bytes and times go in,
// events come out; the Escape timeout is a parameter.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/terminal/terminfo.h"
#include "pc/types.h"

namespace fkmenu::host::terminal {

struct InputEvent {
    enum class Kind { Key, HeldModifiers, FocusLost, FocusGained, PrimaryAttributes, KittyFlags };
    Kind kind = Kind::Key;
    pc::KeyWord key;         // Kind::Key: the BIOS key word
    uint8_t shiftFlags = 0;  // Kind::Key: the pc::bda::ShiftFlag bits that came with the key;
                             // Kind::HeldModifiers: the set now held (press/release
                             // events; after FocusLost, none)
    uint8_t extendedShiftFlags = 0;  // Kind::HeldModifiers: pc::bda::ExtendedShiftFlag bits held
    int kittyFlags = 0;              // Kind::KittyFlags: the terminal's answer to CSI ? u
    bool operator==(const InputEvent&) const = default;
};

class KeyDecoder {
public:
    // `terminfoKeys`: the key strings of the terminal's entry (TerminfoKeySequences); one
    // that spans exactly a whole sequence wins over the built-in forms, and any may name a
    // sequence they do not know. `escapeTimeout`: how long a lone Escape waits to see
    // whether a sequence follows.
    explicit KeyDecoder(std::vector<std::pair<std::string, pc::KeyWord>> terminfoKeys = {},
                        std::chrono::milliseconds escapeTimeout = std::chrono::milliseconds(50));

    // Bytes read from the terminal at time `now` (any clock, only differences count).
    void Feed(std::string_view bytes, std::chrono::milliseconds now);
    // Resolves what waits on the timeout: a lone Escape becomes Escape, an unfinished
    // sequence is dropped. Feed does this itself for bytes that wait too long.
    void Tick(std::chrono::milliseconds now);
    // When Tick must next be called; empty while nothing waits.
    std::optional<std::chrono::milliseconds> Deadline() const;
    // The events decoded so far, oldest first; the list is emptied.
    std::vector<InputEvent> TakeEvents();
    // false: bytes from 80h up are Latin-1 characters rather than UTF-8.
    void SetUtf8(bool utf8) { utf8_ = utf8; }

    // The modifier keys held as the press and release events told (bda::ShiftFlag bits).
    uint8_t HeldShiftFlags() const;

    // One sequence as the terminal named it; defined with the decoder.
    struct Sequence;

private:
    void Decode(bool timedOut);
    // Decodes the key or report at the start of `bytes`; returns the bytes it took, 0 when
    // more must arrive first (never 0 once `timedOut`).
    size_t DecodeOne(std::string_view bytes, bool timedOut);
    size_t DecodeEscape(std::string_view bytes, bool timedOut);
    void Apply(const Sequence& sequence, bool altPrefix);
    void EmitKey(pc::KeyWord key, uint8_t shiftFlags);
    void EmitReport(InputEvent::Kind kind, int kittyFlags = 0);
    void SetHeld(uint32_t held);

    std::vector<std::pair<std::string, pc::KeyWord>> terminfoKeys_;
    std::chrono::milliseconds escapeTimeout_;
    std::string pending_;
    std::chrono::milliseconds lastByteTime_{0};
    bool discarding_ = false;  // skipping the rest of an overlong sequence
    bool utf8_ = true;
    bool eventTypesSeen_ = false;  // the terminal has reported a key release
    uint32_t held_ = 0;            // one bit per modifier or lock key held
    std::vector<InputEvent> events_;
};

// The key strings of a terminal description as BIOS key words: kf1..kf12, the cursor and
// editing keys with their Shift, Ctrl and Alt forms, and, where kf13 is Shift-F1 in the
// modifier style, kf13..kf24 as Shift, kf25..kf36 as Ctrl and kf49..kf60 as Alt with
// F1..F12. Only strings that start with Escape are taken. A decoder given them prefers
// them to its built-in forms.
std::vector<std::pair<std::string, pc::KeyWord>> TerminfoKeySequences(const TerminfoEntry& entry);

}  // namespace fkmenu::host::terminal
