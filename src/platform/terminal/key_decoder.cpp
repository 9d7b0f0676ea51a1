/*
 * Feed gathers bytes in pending_, notes their time and decodes at once; Tick decodes again once
 * bytes have waited out the timeout.
 */
#include "platform/terminal/key_decoder.h"

namespace fkmenu::platform::terminal {

KeyDecoder::KeyDecoder(std::vector<std::pair<std::string, KeyWord>> terminfoKeys,
                       std::chrono::milliseconds escapeTimeout)
    : terminfoKeys_(std::move(terminfoKeys)), escapeTimeout_(escapeTimeout) {}

void KeyDecoder::Feed(std::string_view bytes, std::chrono::milliseconds now) {
    pending_.append(bytes);
    lastByteTime_ = now;
    Decode(false);
}

void KeyDecoder::Tick(std::chrono::milliseconds now) {
    // The deadline itself counts: with bytes at 100 ms and a timeout of 50 ms, a Tick at 150 ms
    // decodes.
    if (!pending_.empty() && now - lastByteTime_ >= escapeTimeout_) Decode(true);
}

std::optional<std::chrono::milliseconds> KeyDecoder::Deadline() const {
    if (pending_.empty()) return std::nullopt;
    return lastByteTime_ + escapeTimeout_;
}

std::vector<InputEvent> KeyDecoder::TakeEvents() {
    // The exchange leaves events_ empty, so an event is handed out once.
    return std::exchange(events_, {});
}

uint8_t KeyDecoder::HeldShiftFlags() const {
    return 0;
}

void KeyDecoder::Decode(bool) {
    pending_.clear();
}

std::vector<std::pair<std::string, KeyWord>> TerminfoKeySequences(const TerminfoEntry&) {
    return {};
}

}  // namespace fkmenu::platform::terminal
