#include "app/idle_wait.h"

#include <string>

#include "app/menu_tables.h"
#include "common/text.h"
#include "pc/bios_data_area.h"

namespace fkmenu::app {

namespace {

namespace bda = pc::bda;

constexpr double kIdleLimitSeconds = 180.0;
constexpr uint8_t kBlankAttribute = 0x07;

// The time-of-day text: hours 00 to 23, minutes and seconds.
std::string TimeText(const pc::Machine::DosTime& time) {
    auto two = [](int n) { return common::RightOf("0" + common::IntText(n), 2); };
    return two(time.hour) + ":" + two(time.minute) + ":" + two(time.second);
}

}  // namespace

IdleWait::IdleWait(pc::Machine& machine, console::Screen& screen, console::Keyboard& keyboard,
                   common::SharedState& shared, MenuScreen& menuScreen,
                   calendar::Calendar& calendar, MenuMouse& mouse)
    : machine_(machine),
      screen_(screen),
      keyboard_(keyboard),
      shared_(shared),
      menuScreen_(menuScreen),
      calendar_(calendar),
      mouse_(mouse) {}

void IdleWait::PrepareClockTexts() {
    const int32_t today = calendar_.DayNumber(4, "");
    clockDate_ = calendar_.DayText(2, today);
    clockWeekday_ = calendar_.DayText(1, today);
}

double IdleWait::SecondsSinceMidnight() {
    // The tick count is a dword that the timer may carry into between the reads
    // of its halves; read until two readings agree.
    auto readTicks = [this] {
        const uint32_t low = machine_.ReadWord(bda::kSegment, bda::kTimerTicks);
        const uint32_t high = machine_.ReadWord(bda::kSegment, bda::kTimerTicks + 2);
        return low | (high << 16);
    };
    uint32_t ticks = readTicks();
    for (uint32_t again = readTicks(); again != ticks; again = readTicks()) ticks = again;
    return ticks / bda::kTicksPerSecond;
}

int32_t IdleWait::RoundedSeconds() {
    // To the nearest second, halves away from zero; worked out here rather than by
    // lround, the one function the program would need the maths library for.
    const double seconds = SecondsSinceMidnight();
    auto whole = static_cast<int32_t>(seconds);
    const double fraction = seconds - whole;
    if (fraction >= 0.5) ++whole;
    if (fraction <= -0.5) --whole;
    return whole;
}

std::string IdleWait::ClockLine() {
    const std::string t = TimeText(machine_.GetTime());
    std::string time = common::LeftOf(t, 5);
    const int hour = common::TextToInt(common::LeftOf(time, 2));
    std::string marker = "AM";
    if (hour > 12) {
        marker = "PM";
        time = common::RightOf(" " + common::IntText(hour - 12), 2) + common::RightOf(time, 3);
    } else if (hour == 12) {
        marker = "PM";
    } else if (hour == 0) {
        time = "12" + common::RightOf(time, 3);
    }
    return common::Trim(clockWeekday_ + "    " + clockDate_ + "    " + time + " " + marker);
}

std::optional<console::KeyCode> IdleWait::WaitForKey() {
    if (!keepIdleStart_) idleStart_ = RoundedSeconds();
    keepIdleStart_ = false;
    for (;;) {
        if (!screenBlanked_) {
            const std::string line = ClockLine();
            screen_.PrintCentred(line, kClockRow, kPanel);
        }

        // Ctrl before Shift before Alt: the first held one decides the page.
        const console::ShiftState shift = keyboard_.ReadShiftFlags();
        int heldPage = 0;
        if (shift.ctrl != 0) {
            heldPage = 3;
        } else if (shift.leftShift != 0 || shift.rightShift != 0) {
            heldPage = 4;
        } else if (shift.alt != 0) {
            heldPage = 2;
        }
        if (heldPage != 0) {
            if (screenBlanked_) UnblankScreen();
            idleStart_ = RoundedSeconds();
            if (shared_.MenuPage != heldPage) menuScreen_.ShowPageAtOnce(heldPage);
        }

        // A word of two zero bytes is no key; KeyAvailable takes it out of the
        // buffer, so the keys behind it are seen on the next passes.
        const int16_t key = keyboard_.KeyAvailable();
        // The mouse beside the keyboard; a waiting key comes first.
        const MouseInput mouse = key == 0 ? mouse_.Poll(shared_.MenuPage) : MouseInput{};

        // Seconds since midnight: the count does not run through midnight.
        const double now = SecondsSinceMidnight();
        if (now - idleStart_ > kIdleLimitSeconds && !screenBlanked_) {
            BlankScreen();
        }
        if (mouse.activity) {
            // On the blank screen the mouse only brings the menu back, as a shift key does.
            if (screenBlanked_) {
                UnblankScreen();
                mouse_.Discard();
                continue;
            }
            idleStart_ = RoundedSeconds();
            if (mouse.key) return mouse.key;
        }
        if (key == 0 && !mouse.activity && machine_.ProgramFileChanges() != fileChangesSeen_) {
            // A key that waits is handled first; it finds the file as it is then.
            fileChangesSeen_ = machine_.ProgramFileChanges();
            fileChanged_ = true;
            keepIdleStart_ = true;
            return std::nullopt;
        }
        if (key == 0) continue;
        if (screenBlanked_) UnblankScreen();
        return std::nullopt;
    }
}

bool IdleWait::TakeFileChange() {
    const bool changed = fileChanged_;
    fileChanged_ = false;
    return changed;
}

void IdleWait::DrawShown(const std::function<void()>& draw) {
    if (!screenBlanked_) {
        draw();
        return;
    }
    // Nothing is shown in between: the host draws only where the program waits.
    screen_.RestoreRegion(1, 1, 25, 80, blankBuffer_);
    draw();
    screen_.SaveRegion(1, 1, 25, 80, blankBuffer_);
    screen_.FillBox(1, 1, 25, 80, kBlankAttribute);
}

void IdleWait::BlankScreen() {
    blankBuffer_ = std::vector<pc::Cell>(2000);
    screen_.SaveRegion(1, 1, 25, 80, blankBuffer_);
    screen_.FillBox(1, 1, 25, 80, kBlankAttribute);
    screenBlanked_ = true;
}

void IdleWait::UnblankScreen() {
    screen_.RestoreRegion(1, 1, 25, 80, blankBuffer_);
    screenBlanked_ = false;
    idleStart_ = RoundedSeconds();
}

}  // namespace fkmenu::app
