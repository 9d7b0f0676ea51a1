/*
 * Drives the sequence parser and passes what it finds to the key mapper at once, after new bytes
 * and after a tick alike, so events_ gathers finished events in order until TakeEvents hands them
 * over and leaves it empty.
 */
#include "host/terminal/key_decoder.h"

namespace fkmenu::host::terminal {

KeyDecoder::KeyDecoder(std::vector<std::pair<std::string, pc::KeyWord>> terminfoKeys,
                       std::chrono::milliseconds escapeTimeout,
                       std::chrono::milliseconds pasteTimeout)
    : parser_(std::move(terminfoKeys), escapeTimeout, pasteTimeout) {}

void KeyDecoder::Feed(std::string_view bytes, std::chrono::milliseconds now) {
    parser_.Feed(bytes, now);
    Map();
}

void KeyDecoder::Tick(std::chrono::milliseconds now) {
    parser_.Tick(now);
    Map();
}

std::vector<InputEvent> KeyDecoder::TakeEvents() {
    return std::exchange(events_, {});
}

void KeyDecoder::Map() {
    for (const KeySequence& sequence : parser_.TakeSequences()) mapper_.Map(sequence, events_);
}

}  // namespace fkmenu::host::terminal
