/*
 * Runs the keyboard layer against an emulated PC and checks both what it returns and what it
 * leaves behind in the BIOS data area. Keys enter in two ways: queued on the host ahead of a
 * prompt, or put into the BIOS buffer at once with KeyboardInterrupt, which the polling and buffer
 * tests need. A prompt returns the folded code of a key while KeyAvailable returns the unfolded
 * one, so one test compares both for the same key. Table cases that use the machine build a fresh
 * ConsolePc inside the loop, so no cursor, buffer or clock state carries over between cases.
 */
#include <gtest/gtest.h>

#include "pc/bios_data_area.h"
#include "pc/keys.h"
#include "support/console_pc.h"

namespace fkmenu::console {
namespace {

using pc::Cell;
using pc::KeyWord;
using pc::VideoAdapter;
using pc::keys::Modifier;
using testing::ConsolePc;
namespace bda = pc::bda;
namespace keys = pc::keys;

// The expected codes of typed keys fit one rule: the character ANDed with 5Fh, or the negated scan
// code if that leaves zero. So 'a' (61h) gives 41h, which is 65, while ';' (3Bh) gives 1Bh, which
// is 27, the same as Escape. Space (20h) and A0h both mask to zero, which is why they come out as
// -57 and -5.
TEST(FoldKey, FoldsCharactersAndNegatesScanCodes) {
    struct Case {
        const char* name;
        KeyWord key;
        KeyCode code;
    };
    // clang-format off
    const Case cases[] = {
        {"a",       keys::Character('a'),                   65},
        {"A",       keys::Character('A'),                   65},
        {"z",       keys::Character('z'),                   90},
        {"0",       keys::Character('0'),                   16},
        {"9",       keys::Character('9'),                   25},
        {"Space",   keys::kSpace,                           -57},
        {"Enter",   keys::kEnter,                           13},
        {"F1",      keys::FunctionKey(1),                   -59},
        {"F12",     keys::FunctionKey(12),                  -134},
        {"Alt-F3",  keys::FunctionKey(3, Modifier::Alt),    -106},
        {"Alt-End", keys::kAltEnd,                          -159},
        // Punctuation folds onto control codes: the key loop sees them as those keys.
        {";",       keys::Character(';'),                   27},
        {"-",       keys::Character('-'),                   13},
        {")",       keys::Character(')'),                   9},
        {"Ctrl-Q",  keys::CtrlLetter('q'),                  17},
        {"`",       keys::Character('`'),                   64},
        {"E1h",     keys::Character(0xE1),                  65},
        {"A0h",     KeyWord{0xA0, 0x05},                    -5},
        {"zero",    KeyWord{0, 0},                          0},
        // Pasted text is no key, whatever it would fold to.
        {"pasted ;",     keys::Pasted(';'),                 0},
        {"pasted Enter", keys::Pasted(0x0D),                0},
        {"pasted a",     keys::Pasted('a'),                 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FoldKey(c.key), c.code);
    }
}

// The cursor text doubles as output: a Y or N answer replaces its first character, in upper case,
// and the other keys here leave it alone. The second character, x, must survive in either case.
TEST(GetKeyPrompt, ShowsPromptAndCursorThenRepaintsTheCursorCell) {
    struct Case {
        const char* name;
        const char* prompt;
        KeyWord key;
        KeyCode code;
        char cursorAfter;  // the cursor text's first character afterwards
    };
    // clang-format off
    const Case cases[] = {
        {"y becomes Y",      "Run? ", keys::Character('y'), 89,  'Y'},
        {"N",                "Run? ", keys::Character('N'), 78,  'N'},
        {"other key",        "Run? ", keys::Character('x'), 88,  '_'},
        {"extended key",     "Run? ", keys::FunctionKey(2), -60, '_'},
        {"empty prompt",     "",      keys::kEscape,        27,  '_'},
        {"zero key word",    "Run? ", KeyWord{0, 0},        0,   '_'},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsolePc pc;
        pc.machine->SetCursorShape(0x26, 0x07);  // hidden, as the program keeps it
        pc.host.Key(c.key);
        std::string cursorText = "_x";
        const std::string prompt = c.prompt;
        // The cursor cell follows the prompt directly: "Run? " has five characters, so from column
        // 10 the cursor lands in column 15, and with an empty prompt in column 10 itself.
        const int cursorColumn = 10 + static_cast<int>(prompt.size());

        EXPECT_EQ(pc.keyboard.GetKeyPrompt(cursorText, prompt, 0x1E, 0xF0, 4, 10), c.code);
        EXPECT_EQ(cursorText, std::string(1, c.cursorAfter) + "x");
        EXPECT_EQ(pc.RowText(4, 10, static_cast<int>(prompt.size())), prompt);
        // With no prompt, column 10 is the cursor cell, which the CellAt check below covers.
        if (!prompt.empty()) {
            EXPECT_EQ(pc.Attribute(4, 10), 0x1E);
        }
        // By now the cell is back in the prompt attribute 1Eh instead of the cursor attribute F0h.
        EXPECT_EQ(pc.CellAt(4, cursorColumn), (Cell{static_cast<uint8_t>(c.cursorAfter), 0x1E}));
        EXPECT_EQ(pc.CellAt(4, 9), Cell{});

        // While the key was awaited: an underline on the cursor cell, which showed
        // the cursor character in the cursor attribute.
        ASSERT_EQ(pc.cursors.size(), 1u);
        // The assertion above ends the test unless exactly one wait was recorded, so index 0
        // exists here.
        const pc::Machine::CursorState waiting = pc.cursors[0];
        EXPECT_EQ(waiting.startLine, 6);
        EXPECT_EQ(waiting.endLine, 7);
        // The machine counts rows and columns from 0 and the console from 1, so row 4 reads as 3.
        EXPECT_EQ(waiting.row, 3);
        EXPECT_EQ(waiting.column, cursorColumn - 1);

        const pc::Machine::CursorState after = pc.machine->ActiveCursor();
        EXPECT_EQ(after.startLine, 0x26);
        EXPECT_EQ(after.endLine, 0x07);
        // Only the shape is put back; the position stays at the cursor cell.
        EXPECT_EQ(after.column, cursorColumn - 1);
    }
}

TEST(GetKeyPrompt, MonochromeModeUnderlinesWithLines12And13) {
    ConsolePc pc(VideoAdapter::Monochrome());
    pc.host.Key(keys::kEnter);
    std::string cursorText = " ";
    EXPECT_EQ(pc.keyboard.GetKeyPrompt(cursorText, "?", 0x07, 0x70, 1, 1), 13);
    ASSERT_EQ(pc.cursors.size(), 1u);
    EXPECT_EQ(pc.cursors[0].startLine, 12);
    EXPECT_EQ(pc.cursors[0].endLine, 13);
    EXPECT_EQ(pc.machine->ActiveCursor().startLine, 0x0B);
}

// The poll gives the plain character or the negated scan code, without folding. So 'a' polls as 97
// but reads as 65, and E1h polls as 225 and also reads as 65.
TEST(KeyAvailable, ReportsTheWaitingKeyAndLeavesIt) {
    struct Case {
        const char* name;
        KeyWord key;
        int16_t available;
        KeyCode code;
    };
    // clang-format off
    const Case cases[] = {
        {"a",        keys::Character('a'), 97,   65},
        {"Ctrl-Q",   keys::CtrlLetter('q'), 17,  17},
        {"F1",       keys::FunctionKey(1), -59,  -59},
        {"Alt-End",  keys::kAltEnd,        -159, -159},
        {"E1h",      keys::Character(0xE1), 0xE1, 65},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsolePc pc;
        pc.machine->KeyboardInterrupt(c.key);
        EXPECT_EQ(pc.keyboard.KeyAvailable(), c.available);
        // Polling again must give the same answer, which fails if the first poll took the key out
        // of the buffer.
        EXPECT_EQ(pc.keyboard.KeyAvailable(), c.available);
        std::string cursorText = " ";
        EXPECT_EQ(pc.keyboard.GetKeyPrompt(cursorText, "", 0x07, 0x07, 1, 1), c.code);
    }
}

TEST(KeyAvailable, NoKeyGivesZeroAndGivesUpTheTimeSlice) {
    ConsolePc pc;
    EXPECT_EQ(pc.keyboard.KeyAvailable(), 0);
    // The empty poll itself has to move the virtual clock, or a loop waiting for a key would spin
    // with time standing still.
    EXPECT_GT(pc.host.Elapsed().count(), 0);
}

// A zero word (Ctrl-Break) is taken by the poll that finds it, so that keys
// behind it are not hidden for ever from a caller polling KeyAvailable.
TEST(KeyAvailable, ZeroKeyWordReadsAsNoKeyAndIsPassedOver) {
    ConsolePc pc;
    pc.machine->KeyboardInterrupt({0, 0});
    pc.machine->KeyboardInterrupt(keys::kEnter);
    EXPECT_EQ(pc.keyboard.KeyAvailable(), 0);
    EXPECT_EQ(pc.keyboard.KeyAvailable(), 13);
    // Reading Enter here proves two things: the zero word is gone from the front, and the poll
    // that returned 13 did not consume its key.
    EXPECT_EQ(pc.machine->ReadKey(), keys::kEnter);
}

// Shift, Ctrl and Alt come from the low four bits of the first byte, the lock keys and Insert from
// the high four bits of the extended byte. Setting one bit per case exposes two outputs that are
// swapped.
TEST(ReadShiftFlags, EachBitToItsOutput) {
    struct Case {
        uint8_t flags, extended;
        ShiftState expected;
    };
    // clang-format off
    const Case cases[] = {
        {0x00, 0x00, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0x01, 0x00, {0, 0, 0, 0, 0, 0, 0, 1}},
        {0x02, 0x00, {0, 0, 0, 0, 0, 0, 1, 0}},
        {0x04, 0x00, {0, 0, 0, 0, 0, 1, 0, 0}},
        {0x08, 0x00, {0, 0, 0, 0, 1, 0, 0, 0}},
        {0x00, 0x10, {0, 0, 0, 1, 0, 0, 0, 0}},
        {0x00, 0x20, {0, 0, 1, 0, 0, 0, 0, 0}},
        {0x00, 0x40, {0, 1, 0, 0, 0, 0, 0, 0}},
        {0x00, 0x80, {1, 0, 0, 0, 0, 0, 0, 0}},
        {0xF0, 0x0F, {0, 0, 0, 0, 0, 0, 0, 0}},  // toggle states and other bits are ignored
        {0xFF, 0xFF, {1, 1, 1, 1, 1, 1, 1, 1}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The int conversions matter: a uint8_t would be streamed as a character, not as a number.
        SCOPED_TRACE(::testing::Message() << int{c.flags} << "/" << int{c.extended});
        ConsolePc pc;
        pc.machine->SetShiftFlags(c.flags, c.extended);
        const ShiftState s = pc.keyboard.ReadShiftFlags();
        const ShiftState& e = c.expected;
        EXPECT_EQ(s.insert, e.insert);
        EXPECT_EQ(s.capsLock, e.capsLock);
        EXPECT_EQ(s.numLock, e.numLock);
        EXPECT_EQ(s.scrollLock, e.scrollLock);
        EXPECT_EQ(s.alt, e.alt);
        EXPECT_EQ(s.ctrl, e.ctrl);
        EXPECT_EQ(s.leftShift, e.leftShift);
        EXPECT_EQ(s.rightShift, e.rightShift);
    }
}

struct BufferView {
    uint16_t head, tail;
    std::vector<uint16_t> words;  // from 0040:001E up to the tail
};

BufferView ReadBuffer(pc::Machine& machine) {
    BufferView view{machine.ReadWord(bda::kSegment, bda::kKeyboardHead),
                    machine.ReadWord(bda::kSegment, bda::kKeyboardTail),
                    {}};
    // Walks upward without wrapping, so the result is complete only while the tail has not gone
    // round to the start of the buffer. Words already read, below the head, are included.
    for (uint16_t at = bda::kKeyboardBuffer; at < view.tail; at += 2) {
        view.words.push_back(machine.ReadWord(bda::kSegment, at));
    }
    return view;
}

// Reading Enter first moves the head to 20h, with Tab ending at 22h. Both pointers at 1Eh then
// show a reset to the buffer start, not just a head moved up to the tail.
TEST(FlushKeyboard, DiscardsEveryWaitingKey) {
    ConsolePc pc;
    pc.machine->KeyboardInterrupt(keys::kEnter);
    pc.machine->ReadKey();
    pc.machine->KeyboardInterrupt(keys::kTab);
    pc.keyboard.FlushKeyboard();
    EXPECT_EQ(pc.machine->ReadWord(bda::kSegment, bda::kKeyboardHead), 0x1E);
    EXPECT_EQ(pc.machine->ReadWord(bda::kSegment, bda::kKeyboardTail), 0x1E);
    EXPECT_TRUE(pc.machine->InterruptsEnabled());
}

TEST(StuffKeyboard, ReplacesTheBufferWithTheKeystrokes) {
    using namespace std::string_view_literals;
    struct Case {
        const char* name;
        // A string_view with sv literals keeps embedded NULs; a plain C string would end at the
        // first one and lose the extended keys.
        std::string_view text;
        uint16_t head, tail;
        std::vector<uint16_t> words;
    };
    // A plain character becomes a word with scan code 0, and a NUL makes the next byte the scan
    // code: NUL and ';' (3Bh) give 3B00h, which is F1. Eight keystrokes take 16 bytes, so the tail
    // goes from 1Eh to 2Eh. Of sixteen, 'F' is dropped, because a full ring would bring the tail
    // round to the head, and equal pointers mean empty.
    const Case cases[] = {
        // The waiting Tab stays: nothing is touched.
        {"empty", ""sv, 0x20, 0x22, {0x0F09}},
        {"batch call",
         "C:\\TEMP\r"sv,
         0x1E,
         0x2E,
         {0x0043, 0x003A, 0x005C, 0x0054, 0x0045, 0x004D, 0x0050, 0x000D}},
        {"NUL pair is one extended key", "\0;"sv, 0x1E, 0x20, {0x3B00}},
        {"pair between characters", "a\0\x44z"sv, 0x1E, 0x24, {0x0061, 0x4400, 0x007A}},
        {"sixteen keystrokes keep one word free",
         "0123456789ABCDEF"sv,
         0x1E,
         0x3C,
         {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x41, 0x42, 0x43, 0x44,
          0x45}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsolePc pc;
        // An Enter already read and a Tab waiting behind it.
        pc.machine->KeyboardInterrupt(keys::kEnter);
        // Leaves the head at 20h, so stuffing that started at the old head instead of 1Eh would be
        // caught.
        pc.machine->ReadKey();
        pc.machine->KeyboardInterrupt(keys::kTab);

        pc.keyboard.StuffKeyboard(c.text);
        const BufferView view = ReadBuffer(*pc.machine);
        EXPECT_EQ(view.head, c.head);
        EXPECT_EQ(view.tail, c.tail);
        // For empty text the view also holds the Enter already read at 1Eh, so only the word at
        // the head is compared, just below.
        if (!c.text.empty()) {
            EXPECT_EQ(view.words, c.words);
        }
        EXPECT_EQ(pc.machine->ReadWord(bda::kSegment, view.head), c.words.front());
        EXPECT_TRUE(pc.machine->InterruptsEnabled());
    }
}

// The first tick may come at any moment after the call, so n changes take between n-1 and n tick
// periods: three ticks take 2 to 3. Zero and negative counts return at once.
TEST(WaitTicks, WaitsForTheTickCountToChangeNTimes) {
    struct Case {
        int ticks;
        double least, most;  // elapsed virtual time in ticks
    };
    // clang-format off
    const Case cases[] = {
        {0,  0, 0},
        {-5, 0, 0},
        {1,  0, 1},
        {3,  2, 3},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        ConsolePc pc;
        pc.keyboard.WaitTicks(c.ticks);
        // Elapsed counts nanoseconds, so this goes through seconds to ticks. The 1e-6 margin below
        // absorbs rounding in the floating-point steps.
        const double elapsed =
            static_cast<double>(pc.host.Elapsed().count()) / 1e9 * bda::kTicksPerSecond;
        EXPECT_GE(elapsed, c.least - 1e-6);
        EXPECT_LE(elapsed, c.most + 1e-6);
        // Each wait hands the processor back, so the machine showed the screen.
        EXPECT_EQ(pc.host.PresentCount() > 0, c.ticks > 0);
    }
}

}  // namespace
}  // namespace fkmenu::console
