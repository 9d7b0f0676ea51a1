#include "host/headless/headless_host.h"

#include <ctime>

#include "pc/bios_data_area.h"
#include "pc/keys.h"
#include "pc/machine.h"

namespace fkmenu::host::headless {

HeadlessHost::HeadlessHost(pc::LocalDateTime start) : start_(start) {}

HeadlessHost& HeadlessHost::Key(pc::KeyWord key, Duration delay) {
    events_.push_back({Event::Kind::Key, {}, key, {}, 0, 0, delay + pendingPause_});
    pendingPause_ = {};
    return *this;
}

HeadlessHost& HeadlessHost::Type(std::string_view text, Duration delay) {
    for (const char c : text) {
        Key(pc::keys::Character(static_cast<uint8_t>(c)), delay);
    }
    return *this;
}

HeadlessHost& HeadlessHost::Shift(uint8_t flags, uint8_t extendedFlags, Duration delay) {
    events_.push_back(
        {Event::Kind::Shift, {}, {}, {}, flags, extendedFlags, delay + pendingPause_});
    pendingPause_ = {};
    return *this;
}

HeadlessHost& HeadlessHost::Mouse(pc::Mouse::Report report, Duration delay) {
    events_.push_back({Event::Kind::Mouse, {}, {}, report, 0, 0, delay + pendingPause_});
    pendingPause_ = {};
    return *this;
}

HeadlessHost& HeadlessHost::Do(std::function<void(pc::Machine&)> action, Duration delay) {
    events_.push_back(
        {Event::Kind::Action, std::move(action), {}, {}, 0, 0, delay + pendingPause_});
    pendingPause_ = {};
    return *this;
}

HeadlessHost& HeadlessHost::Click(pc::MouseCell from, pc::MouseCell to) {
    const auto left = static_cast<uint8_t>(pc::MouseButton::Left);
    return Mouse({from, left, 0}).Mouse({to, 0, 0});
}

HeadlessHost& HeadlessHost::Wheel(int notches, pc::MouseCell at) {
    return Mouse({at, 0, notches});
}

HeadlessHost& HeadlessHost::Pause(Duration delay) {
    pendingPause_ += delay;
    return *this;
}

pc::LocalDateTime HeadlessHost::Now() {
    // Local time as a calendar walk from the start, without a time zone.
    std::tm tm{};
    tm.tm_year = start_.year - 1900;
    tm.tm_mon = start_.month - 1;
    tm.tm_mday = start_.day;
    tm.tm_hour = start_.hour;
    tm.tm_min = start_.minute;
    tm.tm_sec = start_.second;
    // The start's nanoseconds join before the split so that they carry: 900'000'000 with
    // 200'000'000 elapsed is one second and 100'000'000 ns.
    const int64_t total = static_cast<int64_t>(start_.nanosecond) + now_.count();
    tm.tm_sec += static_cast<int>(total / 1'000'000'000);
    const int nanosecond = static_cast<int>(total % 1'000'000'000);
    const time_t flat = timegm(&tm);
    std::tm out{};
    gmtime_r(&flat, &out);
    return {out.tm_year + 1900, out.tm_mon + 1, out.tm_mday, out.tm_wday,
            out.tm_hour,        out.tm_min,     out.tm_sec,  nanosecond};
}

void HeadlessHost::Wait(pc::Machine& machine, std::optional<Duration> maxWait) {
    const bool bufferEmpty = machine.ReadWord(pc::bda::kSegment, pc::bda::kKeyboardHead) ==
                             machine.ReadWord(pc::bda::kSegment, pc::bda::kKeyboardTail);
    if (!events_.empty()) {
        const Event& event = events_.front();
        const Duration due = lastDelivery_ + event.delay;
        const bool deliverable = event.kind != Event::Kind::Key || bufferEmpty;
        if (deliverable && (!maxWait || due <= now_ + *maxWait)) {
            if (due > now_) now_ = due;
            switch (event.kind) {
                case Event::Kind::Key:
                    machine.KeyboardInterrupt(event.key);
                    break;
                case Event::Kind::Shift:
                    machine.SetShiftFlags(event.flags, event.extendedFlags);
                    break;
                case Event::Kind::Mouse:
                    machine.MouseInterrupt(event.mouse);
                    break;
                case Event::Kind::Action:
                    event.action(machine);
                    break;
            }
            lastDelivery_ = now_;
            events_.pop_front();
            return;
        }
        if (!maxWait) throw ScriptEnded{};
        now_ += *maxWait;
        return;
    }
    if (!maxWait || now_ + *maxWait > lastDelivery_ + grace_) throw ScriptEnded{};
    now_ += *maxWait;
}

void HeadlessHost::Present(const pc::Machine&) {
    ++presents_;
}

void HeadlessHost::PortRead(uint16_t port) {
    ++portReads_[port];
}

uint64_t HeadlessHost::PortReads(uint16_t port) const {
    const auto it = portReads_.find(port);
    return it == portReads_.end() ? 0 : it->second;
}

}  // namespace fkmenu::host::headless
