// What the emulated PC needs from the world around it: the clock, waiting for
// input and showing the screen. The terminal backend and the headless test
// backend implement it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "pc/types.h"

namespace fkmenu::pc {

class Machine;

class Host {
public:
    virtual ~Host() = default;

    // Local wall-clock date and time.
    virtual LocalDateTime Now() = 0;

    // Blocks until input has arrived or `maxWait` has passed (no limit when empty),
    // delivering any input into the machine as the keyboard interrupt would.
    virtual void Wait(Machine& machine, std::optional<std::chrono::nanoseconds> maxWait) = 0;

    // A poll for a key has found none, and nothing the program shows has changed since
    // its previous poll: the next change can come only with input or with the time,
    // at `idle` from now at the latest (the first timer tick after the next whole
    // second). A host may sleep until then; by default it gives up the processor for
    // `tick`, as any time-slice release does.
    virtual void WaitIdle(Machine& machine, std::chrono::nanoseconds tick,
                          std::chrono::nanoseconds idle) {
        (void)idle;
        Wait(machine, tick);
    }

    // The program pauses until the next timer tick and reads no input before it (the
    // steps of an animation). A host may sleep without watching for input: what
    // arrives meanwhile is delivered at the next Wait. By default the same as Wait.
    virtual void SleepUntilTick(Machine& machine, std::chrono::nanoseconds untilTick) {
        Wait(machine, untilTick);
    }

    // The program has emptied the keyboard buffer. Keys the host holds back until the
    // buffer has room, and input that has already arrived, are dropped with it; what
    // arrives afterwards is kept.
    virtual void KeyboardFlushed(Machine& machine) = 0;

    // Shows the active display page; called at every point where the program waits.
    virtual void Present(const Machine& machine) = 0;

    // The program has read I/O port `port`, as it does while it waits for the
    // adapter's retrace; a host may watch that polling. Most hosts ignore it.
    virtual void PortRead(uint16_t port) { (void)port; }
};

}  // namespace fkmenu::pc
