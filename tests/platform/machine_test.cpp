/*
 * Checks the emulated machine on a headless host: typed keys, the timer tick, character output and
 * the monochrome adapter. Input comes from the host's script or direct calls, and results are read
 * back from the BIOS data area, the machine's own queries or the screen.
 */
#include <gtest/gtest.h>

#include "platform/bios_data_area.h"
#include "platform/keys.h"
#include "support/headless_pc.h"

namespace fkmenu {
namespace {

using platform::KeyWord;
namespace bda = platform::bda;
namespace keys = platform::keys;

TEST(Machine, ScriptedKeysArriveInTheTypeAheadBuffer) {
    testing::HeadlessPc pc;
    pc.host.Type("ab").Key(keys::FunctionKey(1));
    platform::Machine& m = *pc.machine;
    EXPECT_EQ(m.ReadKey(), (KeyWord{'a', 0x1E}));
    EXPECT_EQ(m.ReadKey(), (KeyWord{'b', 0x30}));
    EXPECT_EQ(m.PeekKey(), (KeyWord{0, 0x3B}));
    EXPECT_EQ(m.ReadKey(), (KeyWord{0, 0x3B}));
    // The buffer starts at offset 0x1E and a key takes two bytes, so three keys read leave the
    // head at 0x1E + 6 = 0x24; the peek does not move it.
    EXPECT_EQ(m.ReadWord(bda::kSegment, bda::kKeyboardHead), 0x24);
}

TEST(Machine, FullBufferDropsTheSixteenthKey) {
    testing::HeadlessPc pc;
    // The ring has 16 slots, and one stays empty so that a full buffer differs from an empty one.
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(pc.machine->KeyboardInterrupt(keys::kEnter));
    EXPECT_FALSE(pc.machine->KeyboardInterrupt(keys::kTab));
}

TEST(Machine, TickCountFollowsTheVirtualClock) {
    testing::HeadlessPc pc({}, {1991, 5, 5, 0, 0, 0, 0, 0});
    platform::Machine& m = *pc.machine;
    EXPECT_EQ(m.ReadWord(bda::kSegment, bda::kTimerTicks), 0);
    m.ReleaseTimeSlice();
    EXPECT_EQ(m.ReadWord(bda::kSegment, bda::kTimerTicks), 1);
    EXPECT_NEAR(pc.host.Elapsed().count() / 1e9, 1 / bda::kTicksPerSecond, 1e-6);
}

TEST(Machine, WriteCharacterGoesToTheCursorCell) {
    testing::HeadlessPc pc;
    // The cursor is set by zero-based row and column, while CellAt and RowText count from one: 1,
    // 2 is read back as 2, 3.
    pc.machine->SetCursorPosition(0, 1, 2);
    pc.machine->WriteCharacterAttribute(0, 'Q', 0x1E, 1);
    EXPECT_EQ(pc.CellAt(2, 3), (platform::Cell{'Q', 0x1E}));
    EXPECT_EQ(pc.RowText(2, 3, 1), "Q");
}

TEST(Machine, MonochromeAdapterShowsSegmentB000) {
    testing::HeadlessPc pc(platform::VideoAdapter::Monochrome());
    pc.machine->WriteByte(0xB000, 0, 'M');
    EXPECT_EQ(pc.RowText(1, 1, 1), "M");
    EXPECT_EQ(pc.machine->GetVideoMode().mode, 7);
}

}  // namespace
}  // namespace fkmenu
