#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/bios_data_area.h"
#include "pc/keys.h"
#include "support/headless_pc.h"

namespace fkmenu {
namespace {

using pc::KeyWord;
namespace bda = pc::bda;
namespace keys = pc::keys;

TEST(Machine, ScriptedKeysArriveInTheTypeAheadBuffer) {
    testing::HeadlessPc pc;
    pc.host.Type("ab").Key(keys::FunctionKey(1));
    pc::Machine& m = *pc.machine;
    EXPECT_EQ(m.ReadKey(), (KeyWord{'a', 0x1E}));
    EXPECT_EQ(m.ReadKey(), (KeyWord{'b', 0x30}));
    EXPECT_EQ(m.PeekKey(), (KeyWord{0, 0x3B}));
    EXPECT_EQ(m.ReadKey(), (KeyWord{0, 0x3B}));
    EXPECT_EQ(m.ReadWord(bda::kSegment, bda::kKeyboardHead), 0x24);
}

TEST(Machine, FullBufferDropsTheSixteenthKey) {
    testing::HeadlessPc pc;
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(pc.machine->KeyboardInterrupt(keys::kEnter));
    EXPECT_FALSE(pc.machine->KeyboardInterrupt(keys::kTab));
}

TEST(Machine, TickCountFollowsTheVirtualClock) {
    testing::HeadlessPc pc({}, {1991, 5, 5, 0, 0, 0, 0, 0});
    pc::Machine& m = *pc.machine;
    EXPECT_EQ(m.ReadWord(bda::kSegment, bda::kTimerTicks), 0);
    m.ReleaseTimeSlice();
    EXPECT_EQ(m.ReadWord(bda::kSegment, bda::kTimerTicks), 1);
    EXPECT_NEAR(static_cast<double>(pc.host.Elapsed().count()) / 1e9, 1 / bda::kTicksPerSecond,
                1e-6);
}

TEST(Machine, WriteCharacterGoesToTheCursorCell) {
    testing::HeadlessPc pc;
    pc.machine->SetCursorPosition(0, 1, 2);
    pc.machine->WriteCharacterAttribute(0, 'Q', 0x1E, 1);
    EXPECT_EQ(pc.CellAt(2, 3), (pc::Cell{'Q', 0x1E}));
    EXPECT_EQ(pc.RowText(2, 3, 1), "Q");
}

TEST(Machine, MonochromeAdapterShowsSegmentB000) {
    testing::HeadlessPc pc(pc::VideoAdapter::Monochrome());
    pc.machine->WriteByte(0xB000, 0, 'M');
    EXPECT_EQ(pc.RowText(1, 1, 1), "M");
    EXPECT_EQ(pc.machine->GetVideoMode().mode, 7);
}

// A host may skip drawing while the screen version stays; every change that shows
// must move it, and the busy parts of a waiting loop must not.
TEST(Machine, ScreenVersionMovesOnlyWithWhatTheScreenShows) {
    struct Case {
        const char* name;
        void (*act)(pc::Machine&);
        bool moves;
    };
    const Case cases[] = {
        {"a new character", [](pc::Machine& m) { m.WriteByte(0xB800, 0, 'A'); }, true},
        {"a new attribute, by word", [](pc::Machine& m) { m.WriteWord(0xB800, 158, 0x1E20); },
         true},
        {"the same cell again", [](pc::Machine& m) { m.WriteWord(0xB800, 0, 0x0720); }, false},
        {"a word across the segment's end",
         [](pc::Machine& m) { m.WriteWord(0xB000, 0xFFFF, 0x4142); }, true},
        {"the cursor moves", [](pc::Machine& m) { m.SetCursorPosition(0, 3, 4); }, true},
        {"the cursor is hidden", [](pc::Machine& m) { m.SetCursorShape(0x20, 0); }, true},
        {"the cursor position word, poked",
         [](pc::Machine& m) { m.WriteWord(bda::kSegment, bda::kCursorPositions, 0x0102); }, true},
        {"blinking off", [](pc::Machine& m) { m.SetBlink(false); }, true},
        {"the mode register with blink off", [](pc::Machine& m) { m.Out(0x3D8, 0x09); }, true},
        {"the tick count read", [](pc::Machine& m) { m.TimerTicks(); }, false},
        {"a key stored", [](pc::Machine& m) { m.KeyboardInterrupt(keys::kEnter); }, false},
        {"the shift flags", [](pc::Machine& m) { m.SetShiftFlags(0x08, 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::HeadlessPc pc;
        const uint64_t before = pc.machine->ScreenVersion();
        c.act(*pc.machine);
        EXPECT_EQ(pc.machine->ScreenVersion() != before, c.moves);
    }
}

TEST(Machine, ActivePageBytesAreTheCellsOfTheActivePage) {
    testing::HeadlessPc pc;
    pc.machine->WriteWord(0xB800, 2 * (24 * 80 + 79), 0x4F58);
    const std::span<const uint8_t> page = pc.machine->ActivePageBytes();
    ASSERT_EQ(page.size(), 4000u);
    EXPECT_EQ(page[3998], 'X');
    EXPECT_EQ(page[3999], 0x4F);
    EXPECT_EQ(page[0], 0x20);
    EXPECT_EQ(page[1], 0x07);
    EXPECT_EQ(pc.machine->ScreenCell(24, 79), (pc::Cell{'X', 0x4F}));
}

}  // namespace
}  // namespace fkmenu

namespace fkmenu {
namespace {

// The strings of the environment block and the program path after them, read
// the way a program finds them: through the PSP's word at 2Ch.
struct EnvironmentRead {
    std::vector<std::string> strings;
    std::string programPath;
    uint32_t blockBytes = 0;
};

EnvironmentRead ReadEnvironment(pc::Machine& machine) {
    EnvironmentRead read;
    const uint16_t segment = machine.ReadWord(machine.GetPsp(), 0x2C);
    uint32_t at = 0;
    auto byte = [&](uint32_t offset) {
        return machine.ReadByte(static_cast<uint16_t>(segment + (offset >> 4)),
                                static_cast<uint16_t>(offset & 0xF));
    };
    while (byte(at) != 0 && at < 0x10000) {
        std::string entry;
        while (byte(at) != 0) entry.push_back(static_cast<char>(byte(at++)));
        read.strings.push_back(entry);
        ++at;
    }
    if (read.strings.empty()) ++at;  // an empty block is a lone NUL before the end's
    at += 1 + 2;                     // the closing NUL and the word count
    while (byte(at) != 0) read.programPath.push_back(static_cast<char>(byte(at++)));
    read.blockBytes = at + 1;
    return read;
}

TEST(Machine, TheEnvironmentBlockHoldsWhatItIsGivenUpToDosLimit) {
    const std::string path = "/home/user/.local/bin/fkmenu";
    auto variables = [](size_t count, size_t valueBytes) {
        std::vector<std::string> list;
        for (size_t i = 0; i < count; ++i) {
            list.push_back("VARIABLE_" + std::to_string(i) + "=" + std::string(valueBytes, 'v'));
        }
        return list;
    };
    struct Case {
        const char* name;
        std::vector<std::string> environment;
        size_t kept;
    };
    const Case cases[] = {
        {"none", {}, 0},
        {"a desktop's 4.2 KB", variables(42, 88), 42},
        {"LS_COLORS and 20 KB", variables(200, 88), 200},
        // 10 x 100 + 90 x 101 + 222 x 102 bytes of strings and 32 of the end: 32766
        {"40 KB: the last ones left out", variables(400, 88), 322},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::headless::HeadlessHost host;
        pc::MachineConfig config;
        config.environment = c.environment;
        config.programPath = path;
        pc::Machine machine(host, config);
        const EnvironmentRead read = ReadEnvironment(machine);
        EXPECT_EQ(read.programPath, path);
        ASSERT_EQ(read.strings.size(), c.kept);
        for (size_t i = 0; i < c.kept; ++i) EXPECT_EQ(read.strings[i], c.environment[i]);
        EXPECT_LE(read.blockBytes, 0x8000u);
        // The PSP lies after the block, not over it.
        EXPECT_GE(machine.GetPsp(), pc::kEnvironmentSegment + (read.blockBytes + 15) / 16);
        EXPECT_EQ(machine.ReadWord(machine.GetPsp(), 0), 0x20CD);
    }
}

}  // namespace
}  // namespace fkmenu
