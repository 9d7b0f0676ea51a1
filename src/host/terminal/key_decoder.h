// Turns the bytes a terminal sends into BIOS key words for a US keyboard, plus the
// few answers and reports the terminal backend asks for: the sequence parser finds what
// the terminal named, the key mapper makes key words of it. Pure: bytes and times go in,
// events come out; the Escape and paste timeouts are parameters.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/terminal/key_mapper.h"
#include "host/terminal/sequence_parser.h"
#include "host/terminal/terminfo_keys.h"
#include "pc/types.h"

namespace fkmenu::host::terminal {

class KeyDecoder {
public:
    // As SequenceParser takes them.
    explicit KeyDecoder(std::vector<std::pair<std::string, pc::KeyWord>> terminfoKeys = {},
                        std::chrono::milliseconds escapeTimeout = kEscapeTimeout,
                        std::chrono::milliseconds pasteTimeout = kPasteTimeout);

    // As SequenceParser::Feed: bytes read from the terminal at time `now` (any clock,
    // only differences count).
    void Feed(std::string_view bytes, std::chrono::milliseconds now);
    // As SequenceParser::Tick: the terminal has sent nothing more up to `now`; what
    // waits on the Escape timeout is resolved, and a paste silent for its timeout ends.
    void Tick(std::chrono::milliseconds now);
    // When Tick must next be called; empty while nothing waits.
    std::optional<std::chrono::milliseconds> Deadline() const { return parser_.Deadline(); }
    // The events decoded so far, oldest first; the list is emptied.
    std::vector<InputEvent> TakeEvents();
    // false: bytes from 80h up are Latin-1 characters rather than UTF-8.
    void SetUtf8(bool utf8) { parser_.SetUtf8(utf8); }
    // As SequenceParser::SetMouseReports.
    void SetMouseReports(bool on) { parser_.SetMouseReports(on); }

    // The modifier keys held as the press and release events told (bda::ShiftFlag bits).
    uint8_t HeldShiftFlags() const { return mapper_.HeldShiftFlags(); }

private:
    void Map();

    SequenceParser parser_;
    KeyMapper mapper_;
    std::vector<InputEvent> events_;
};

}  // namespace fkmenu::host::terminal
