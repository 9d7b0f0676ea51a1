// How decoded keys and modifier keys reach the emulated keyboard: keys held until the
// BIOS buffer has room, as a keyboard controller holds them, and the shift flags from
// the keys' own modifiers, kitty's press and release events or the Linux console's
// shift state.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "pc/machine.h"
#include "pc/types.h"

namespace fkmenu::host::terminal {

class KeyboardFeed {
public:
    // While this many keys wait for the BIOS buffer, the terminal is not read: the
    // kernel holds the rest, and memory stays bounded however much is pasted.
    static constexpr size_t kMostHeldKeys = 4096;
    // How often the Linux console's shift state is looked at.
    static constexpr std::chrono::milliseconds kLinuxShiftPoll{50};

    // Takes the shift flags from the Linux console's shift state where `tty` gives it.
    void UseLinuxShiftState(int tty);
    bool PollsLinuxShiftState() const { return source_ == Source::LinuxConsole; }

    // A decoded key and the shift flags that came with it.
    void Hold(pc::KeyWord key, uint8_t shiftFlags) { held_.push_back({key, shiftFlags}); }
    bool Full() const { return held_.size() >= kMostHeldKeys; }
    // The held keys go, as the BIOS buffer's do at a flush.
    void Drop() { held_.clear(); }
    // Moves held keys into the BIOS buffer while it has room; whether any moved.
    bool Fill(pc::Machine& machine);
    // The flags a key brought are let go once the buffer is empty.
    void ReleaseKeyModifiers(pc::Machine& machine);
    // Kitty's press and release events give the set held; whether the machine took it.
    bool SetHeldModifiers(pc::Machine& machine, uint8_t flags, uint8_t extendedFlags);
    // Keys released in another window never report; whether the machine was told.
    bool FocusLost(pc::Machine& machine);
    // Kitty's protocol is on: its events tell the modifiers from now on.
    void KittyActive();
    // Reads the Linux console's shift state into the flags; whether they changed.
    bool PollLinuxShiftState(pc::Machine& machine);

private:
    enum class Source {
        KeyEvents,     // the modifiers that arrive with a key, until it has been read
        Kitty,         // the kitty keyboard protocol's press and release events
        LinuxConsole,  // the kernel's shift state
    };
    struct HeldKey {
        pc::KeyWord key;
        uint8_t shiftFlags = 0;
    };

    std::deque<HeldKey> held_;
    Source source_ = Source::KeyEvents;
    bool flagsFromKey_ = false;  // the shift flags were set from a key's modifiers
    int tty_ = -1;
};

}  // namespace fkmenu::host::terminal
