#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/headless/headless_host.h"
#include "pc/bios_data_area.h"
#include "pc/keys.h"
#include "pc/machine.h"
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

// A flush empties the buffer and tells the host, which drops what it holds back.
TEST(Machine, FlushEmptiesTheBufferAndTellsTheHost) {
    struct CountingHost : host::headless::HeadlessHost {
        int flushes = 0;
        void KeyboardFlushed(pc::Machine&) override { ++flushes; }
    } host;
    pc::Machine machine(host, pc::MachineConfig{});
    machine.KeyboardInterrupt(keys::kEnter);
    machine.KeyboardInterrupt(keys::kTab);
    machine.FlushKeyboard();
    EXPECT_EQ(host.flushes, 1);
    EXPECT_EQ(machine.ReadWord(bda::kSegment, bda::kKeyboardHead),
              machine.ReadWord(bda::kSegment, bda::kKeyboardTail));
    EXPECT_TRUE(machine.KeyboardHasRoom());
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

// A host that notes each idle wait and otherwise keeps the headless host's clock.
class IdleNotingHost : public host::headless::HeadlessHost {
public:
    using HeadlessHost::HeadlessHost;
    void WaitIdle(pc::Machine& machine, Duration tick, Duration idle) override {
        idleUntil.push_back(Elapsed() + idle);
        Wait(machine, tick);
    }
    std::vector<Duration> idleUntil;  // the latest end of each idle wait, on the clock
};

// A poll that finds no key while nothing has changed since the previous one may
// sleep until the first tick after the next whole second; any change that the
// program may show in between keeps the poll to a timer tick.
TEST(Machine, PollWaitsIdleOnlyWhenNothingChangedSinceThePreviousPoll) {
    struct Case {
        const char* name;
        void (*between)(pc::Machine&);
        bool idle;
    };
    const Case cases[] = {
        {"nothing", [](pc::Machine&) {}, true},
        {"the tick count read", [](pc::Machine& m) { m.TimerTicks(); }, true},
        {"the same cell written again", [](pc::Machine& m) { m.WriteWord(0xB800, 0, 0x0720); },
         true},
        {"a cell changed", [](pc::Machine& m) { m.WriteWord(0xB800, 0, 0x1E41); }, false},
        {"the cursor moved", [](pc::Machine& m) { m.SetCursorPosition(0, 3, 4); }, false},
        {"a shift key held", [](pc::Machine& m) { m.SetShiftFlags(0x08, 0); }, false},
        {"a key typed and read",
         [](pc::Machine& m) {
             m.KeyboardInterrupt(keys::kEnter);
             EXPECT_TRUE(m.PeekKey());
             m.ReadKey();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IdleNotingHost host({1991, 5, 5, 0, 0, 0, 0, 500'000'000});
        pc::MachineConfig config;
        pc::Machine m(host, config);
        EXPECT_FALSE(m.PeekKey());  // the first poll has nothing to compare with
        EXPECT_TRUE(host.idleUntil.empty());
        c.between(m);
        EXPECT_FALSE(m.PeekKey());
        ASSERT_EQ(host.idleUntil.size(), c.idle ? 1u : 0u);
        if (!c.idle) continue;
        // Tick 19 is the first after 00:00:01: the clock line and the idle count
        // see the new second there. The headless host itself waits a tick a poll.
        const double until = static_cast<double>(host.idleUntil[0].count()) / 1e9 + 0.5;
        EXPECT_NEAR(until, 19 / bda::kTicksPerSecond, 1e-6);
        EXPECT_EQ(m.TimerTicks(), 11u);
    }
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

// A run of words lands as the same words written one at a time would, also where
// the run leaves screen memory or wraps round the end of its segment.
TEST(Machine, WriteWordsIsWriteWordOfEachWord) {
    struct Case {
        const char* name;
        uint16_t segment;
        uint16_t offset;
        std::vector<uint16_t> words;
    };
    const Case cases[] = {
        {"a row of the colour page", 0xB800, 160, std::vector<uint16_t>(80, 0x1E41)},
        {"the same cells again", 0xB800, 0, {0x0720, 0x0720, 0x0720}},
        {"one changed among unchanged", 0xB800, 0, {0x0720, 0x4F58, 0x0720}},
        {"round the end of the segment", 0xB800, 0xFFFC, {0x1111, 0x2222, 0x3333, 0x4444}},
        {"across the end of screen memory", 0xBFFF, 0x000C, {0x5555, 0x6666, 0x7777}},
        {"into the data area", 0x0040, 0x0010, {0x0102, 0x0304}},
        {"nothing", 0xB800, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::HeadlessPc one, run;
        const uint64_t before = run.machine->ScreenVersion();
        uint16_t offset = c.offset;
        for (const uint16_t word : c.words) {
            one.machine->WriteWord(c.segment, offset, word);
            offset = static_cast<uint16_t>(offset + 2);
        }
        run.machine->WriteWords(c.segment, c.offset, c.words);
        EXPECT_EQ(run.machine->ScreenVersion() != before, one.machine->ScreenVersion() != before);
        for (size_t i = 0; i < c.words.size() + 1; ++i) {
            const auto at = static_cast<uint16_t>(c.offset + 2 * i);
            EXPECT_EQ(run.machine->ReadWord(c.segment, at), one.machine->ReadWord(c.segment, at))
                << "at offset " << at;
        }
        for (const uint16_t segment : {pc::kColourSegment, pc::kMonochromeSegment}) {
            for (uint16_t at = 0; at < 0x100; at = static_cast<uint16_t>(at + 2)) {
                ASSERT_EQ(run.machine->ReadWord(segment, at), one.machine->ReadWord(segment, at));
            }
        }
    }
}

// Screen memory is blank light grey on black wherever it is first reached, by any path,
// and a write across a 4 KiB block leaves the cells beside it blank.
TEST(Machine, ScreenMemoryReadsAsBlanksWhereverItIsFirstReached) {
    struct Probe {
        uint16_t segment;
        uint16_t offset;
    };
    const Probe probes[] = {{0xB800, 0},      {0xB800, 0x0FFE}, {0xB800, 0x1000}, {0xB000, 0},
                            {0xB000, 0x7FFE}, {0xBFFF, 0x000E}, {0xB900, 0x0F00}, {0xB800, 0x7FFE}};
    for (const Probe& probe : probes) {
        SCOPED_TRACE(::testing::Message() << std::hex << probe.segment << ":" << probe.offset);
        testing::HeadlessPc word, bytes;
        EXPECT_EQ(word.machine->ReadWord(probe.segment, probe.offset), 0x0720);
        EXPECT_EQ(bytes.machine->ReadByte(probe.segment, probe.offset), 0x20);
        EXPECT_EQ(bytes.machine->ReadByte(probe.segment, static_cast<uint16_t>(probe.offset + 1)),
                  0x07);
    }

    testing::HeadlessPc across;
    across.machine->WriteWords(0xB800, 0x0FFC, std::vector<uint16_t>{0x1111, 0x2222, 0x3333});
    EXPECT_EQ(across.machine->ReadWord(0xB800, 0x0FFA), 0x0720);
    EXPECT_EQ(across.machine->ReadWord(0xB800, 0x0FFE), 0x2222);
    EXPECT_EQ(across.machine->ReadWord(0xB800, 0x1000), 0x3333);
    EXPECT_EQ(across.machine->ReadWord(0xB800, 0x1002), 0x0720);

    testing::HeadlessPc lastPage;
    lastPage.machine->WriteByte(bda::kSegment, bda::kActivePage, 7);
    const std::span<const uint8_t> page = lastPage.machine->ActivePageBytes();
    ASSERT_EQ(page.size(), 4000u);
    for (size_t i = 0; i < page.size(); i += 2) {
        ASSERT_EQ(page[i], 0x20) << i;
        ASSERT_EQ(page[i + 1], 0x07) << i;
    }
    EXPECT_EQ(lastPage.machine->ScreenCell(24, 79), (pc::Cell{0x20, 0x07}));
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
