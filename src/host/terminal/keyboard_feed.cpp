/*
 * Queues decoded keys until the emulated BIOS buffer has room and decides where the shift flags
 * come from. Fill moves keys over in order; while no better source is known, each brings its own
 * flags, and ReleaseKeyModifiers clears them once the buffer has been read empty. Kitty's events
 * or the Linux console's shift state replace that source, and the console, once in use, is not
 * displaced by kitty's events.
 */
#include "host/terminal/keyboard_feed.h"

#include <linux/keyboard.h>
#include <sys/ioctl.h>

#include "pc/bios_data_area.h"

namespace fkmenu::host::terminal {
namespace {

constexpr char kShiftStateRequest = 6;  // TIOCLINUX subcode 6: the shift state

// The shift flags of the Linux console's shift state.
uint8_t ShiftFlagsOfKernel(uint8_t state) {
    using pc::bda::ShiftFlag;
    auto held = [state](int bit) { return (state & (1 << bit)) != 0; };
    uint8_t flags = 0;
    if (held(KG_SHIFTL)) flags = flags | ShiftFlag::LeftShift;
    if (held(KG_SHIFTR)) flags = flags | ShiftFlag::RightShift;
    // A Shift reported without its side is put down as the left one.
    if (held(KG_SHIFT) && !held(KG_SHIFTL) && !held(KG_SHIFTR)) {
        flags = flags | ShiftFlag::LeftShift;
    }
    if (held(KG_CTRL) || held(KG_CTRLL) || held(KG_CTRLR)) flags = flags | ShiftFlag::Ctrl;
    if (held(KG_ALT) || held(KG_ALTGR)) flags = flags | ShiftFlag::Alt;
    return flags;
}

uint8_t ExtendedFlags(pc::Machine& machine) {
    return machine.ReadByte(pc::bda::kSegment, pc::bda::kExtendedShiftFlags);
}

}  // namespace

void KeyboardFeed::UseLinuxShiftState(int tty) {
    // The kernel reads the subcode from this byte and writes the answer over it, so it is set anew
    // for each call.
    char state = kShiftStateRequest;
    if (ioctl(tty, TIOCLINUX, &state) != 0) return;
    tty_ = tty;
    source_ = Source::LinuxConsole;
}

bool KeyboardFeed::Fill(pc::Machine& machine) {
    bool filled = false;
    while (!held_.empty() && machine.KeyboardHasRoom()) {
        const HeldKey held = held_.front();
        held_.pop_front();
        if (source_ == Source::KeyEvents) {
            // Held for as long as the key waits to be read.
            if (held.shiftFlags != machine.ReadByte(pc::bda::kSegment, pc::bda::kShiftFlags)) {
                machine.SetShiftFlags(held.shiftFlags, ExtendedFlags(machine));
            }
            flagsFromKey_ = held.shiftFlags != 0;
        }
        machine.KeyboardInterrupt(held.key);
        filled = true;
    }
    return filled;
}

void KeyboardFeed::ReleaseKeyModifiers(pc::Machine& machine) {
    if (!flagsFromKey_) return;
    // Head and tail are equal when the ring buffer is empty; clearing earlier would take the flags
    // from a key still waiting.
    const bool bufferEmpty = machine.ReadWord(pc::bda::kSegment, pc::bda::kKeyboardHead) ==
                             machine.ReadWord(pc::bda::kSegment, pc::bda::kKeyboardTail);
    if (!bufferEmpty) return;
    machine.SetShiftFlags(0, ExtendedFlags(machine));
    flagsFromKey_ = false;
}

bool KeyboardFeed::SetHeldModifiers(pc::Machine& machine, uint8_t flags, uint8_t extendedFlags) {
    // False tells the caller that the machine was left as it was.
    if (source_ == Source::LinuxConsole) return false;
    source_ = Source::Kitty;
    flagsFromKey_ = false;
    machine.SetShiftFlags(flags, extendedFlags);
    return true;
}

bool KeyboardFeed::FocusLost(pc::Machine& machine) {
    if (source_ != Source::Kitty) return false;
    machine.SetShiftFlags(0, 0);
    return true;
}

void KeyboardFeed::KittyActive() {
    if (source_ == Source::KeyEvents) source_ = Source::Kitty;
}

bool KeyboardFeed::PollLinuxShiftState(pc::Machine& machine) {
    if (source_ != Source::LinuxConsole) return false;
    char state = kShiftStateRequest;
    if (ioctl(tty_, TIOCLINUX, &state) != 0) {
        // If the console stops answering, the flags come from the keys again.
        source_ = Source::KeyEvents;
        return false;
    }
    const uint8_t flags = ShiftFlagsOfKernel(static_cast<uint8_t>(state));
    if (flags == machine.ReadByte(pc::bda::kSegment, pc::bda::kShiftFlags)) return false;
    machine.SetShiftFlags(flags, ExtendedFlags(machine));
    return true;
}

}  // namespace fkmenu::host::terminal
