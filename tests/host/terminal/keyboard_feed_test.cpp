/*
 * Exercises the queue that holds typed keys until the emulated BIOS keyboard buffer can take them.
 * Keys enter with Hold, Fill moves as many as fit into the machine's memory, and TakeBuffer plays
 * the program that reads them. The tests share no state, since each builds its own machine and
 * feed.
 */
#include "host/terminal/keyboard_feed.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc/bios_data_area.h"
#include "pc/keys.h"
#include "support/headless_pc.h"

namespace fkmenu::host::terminal {
namespace {

using pc::bda::ShiftFlag;

// The key words waiting in the BIOS buffer, taken out of it.
std::vector<pc::KeyWord> TakeBuffer(pc::Machine& machine) {
    std::vector<pc::KeyWord> keys;
    // Equal head and tail mean an empty ring, so the loop relies on ReadKey advancing the head.
    while (machine.ReadWord(pc::bda::kSegment, pc::bda::kKeyboardHead) !=
           machine.ReadWord(pc::bda::kSegment, pc::bda::kKeyboardTail)) {
        keys.push_back(machine.ReadKey());
    }
    return keys;
}

// Keys that come faster than the program reads them wait, all of them, in order; the
// buffer takes its 15 at a time.
TEST(KeyboardFeedTest, KeysWaitUntilTheBufferHasRoom) {
    testing::HeadlessPc pc;
    KeyboardFeed feed;
    std::vector<pc::KeyWord> typed;
    for (int i = 0; i < 40; ++i) {
        typed.push_back(pc::keys::Character(static_cast<uint8_t>('A' + i % 26)));
        feed.Hold(typed.back(), 0);
    }
    std::vector<pc::KeyWord> read;
    std::vector<size_t> batches;
    // Fill returns false once it has nothing to deliver: 40 keys take three passes, and the fourth
    // call ends the loop. Emptying the buffer inside the loop is what makes room for the next
    // pass.
    while (feed.Fill(*pc.machine)) {
        const std::vector<pc::KeyWord> batch = TakeBuffer(*pc.machine);
        batches.push_back(batch.size());
        read.insert(read.end(), batch.begin(), batch.end());
    }
    EXPECT_EQ(read, typed);
    EXPECT_EQ(batches, (std::vector<size_t>{15, 15, 10}));
}

TEST(KeyboardFeedTest, ModifiersOfAKeyHoldWhileItWaitsInTheBuffer) {
    testing::HeadlessPc pc;
    KeyboardFeed feed;
    const auto ctrl = static_cast<uint8_t>(ShiftFlag::Ctrl);
    feed.Hold(pc::keys::CtrlLetter('a'), ctrl);
    ASSERT_TRUE(feed.Fill(*pc.machine));
    EXPECT_EQ(pc.machine->ReadByte(pc::bda::kSegment, pc::bda::kShiftFlags), ctrl);
    feed.ReleaseKeyModifiers(*pc.machine);  // not yet read: still held
    EXPECT_EQ(pc.machine->ReadByte(pc::bda::kSegment, pc::bda::kShiftFlags), ctrl);
    // The keys themselves don't matter here; reading them lets the next release clear the flags.
    TakeBuffer(*pc.machine);
    feed.ReleaseKeyModifiers(*pc.machine);
    EXPECT_EQ(pc.machine->ReadByte(pc::bda::kSegment, pc::bda::kShiftFlags), 0);
}

TEST(KeyboardFeedTest, FullAtItsBoundAndEmptyAfterADrop) {
    testing::HeadlessPc pc;
    KeyboardFeed feed;
    // Stops one key short of the bound, so the next Hold is the one that reaches it.
    for (size_t i = 0; i + 1 < KeyboardFeed::kMostHeldKeys; ++i) feed.Hold(pc::keys::kSpace, 0);
    EXPECT_FALSE(feed.Full());
    feed.Hold(pc::keys::kSpace, 0);
    EXPECT_TRUE(feed.Full());
    feed.Drop();
    EXPECT_FALSE(feed.Full());
    EXPECT_FALSE(feed.Fill(*pc.machine));
    EXPECT_TRUE(TakeBuffer(*pc.machine).empty());
}

}  // namespace
}  // namespace fkmenu::host::terminal
