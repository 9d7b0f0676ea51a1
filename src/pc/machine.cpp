/*
 * Emulates a text-mode PC for a DOS program: memory regions, video and keyboard BIOS services, two
 * status ports, the clock and critical errors. Segment and offset pairs become linear addresses
 * that lead into the BIOS data area, screen memory, the PSP or the environment block. Changes to
 * the screen or the video state raise screenVersion_, which PeekKey compares between polls to tell
 * an idle program from a working one. The host delivers keys through KeyboardInterrupt into the
 * ring in the BIOS data area, and ReadKey and PeekKey take them from there. Both show the screen
 * before they wait.
 */
#include "pc/machine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "pc/bios_data_area.h"

namespace fkmenu::pc {

namespace {

constexpr uint16_t kPageLength = 0x1000;  // 80 x 25 x 2, rounded up to 4 KiB
constexpr uint32_t kPageBytes = 80 * 25 * 2;
// The BIOS's video state in its data area: mode, columns, page length, cursor
// positions and shape, active page, controller base and mode register.
constexpr uint16_t kVideoStateBegin = bda::kVideoMode;
// The range ends before the tick count on purpose: TimerTicks rewrites that count all the time,
// and if it counted as a screen change PeekKey would never see an idle program.
constexpr uint16_t kVideoStateEnd = bda::kTimerTicks;

// B800:0010 gives B8010h. The sum is not cut to 20 bits, so FFFF:FFFF gives 10FFEFh and does not
// wrap to low memory.
uint32_t Linear(uint16_t segment, uint16_t offset) {
    return (static_cast<uint32_t>(segment) << 4) + offset;
}

// Nanoseconds since local midnight of a host clock reading.
int64_t SinceMidnight(const LocalDateTime& t) {
    return ((static_cast<int64_t>(t.hour) * 60 + t.minute) * 60 + t.second) * 1'000'000'000LL +
           t.nanosecond;
}

// A whole day is 86.4e9 microseconds, and times 1193180 that is about 1.03e17, which fits; in
// nanoseconds the product would overflow. One second gives 18 ticks, and the count starts again
// from 0 at local midnight.
uint32_t TicksAt(int64_t nanoseconds) {
    // ticks = seconds * 1193180 / 65536, in microseconds so that it stays in 64 bits.
    const int64_t microseconds = nanoseconds / 1000;
    return static_cast<uint32_t>(microseconds * 1193180 / (65536LL * 1'000'000));
}

// The first whole microsecond at which TicksAt returns `ticks`, hence the rounding up. Tick 1
// falls at 54925.49 microseconds: 54925 would still give tick 0, so the result is 54,926,000 ns.
// With rounding down, a wait until the next tick could end just before it.
int64_t NanosecondsOfTick(uint32_t ticks) {
    const int64_t scaled = static_cast<int64_t>(ticks) * 65536 * 1'000'000;
    return (scaled + 1193180 - 1) / 1193180 * 1000;
}

// From `now` (nanoseconds since midnight) to the next timer tick, at least 1 ns.
std::chrono::nanoseconds UntilNextTick(int64_t now) {
    return std::chrono::nanoseconds(
        std::max<int64_t>(NanosecondsOfTick(TicksAt(now) + 1) - now, 1));
}

}  // namespace

// Screen memory is allocated without being initialised; FillVideo blanks each block before its
// first use. The callback given to files_ holds `this`, so it asks for the critical-error handler
// that is set when the error happens, not the one set at construction.
Machine::Machine(Host& host, MachineConfig config)
    : host_(host),
      config_(std::move(config)),
      files_(config_.files, config_.drives,
             [this](uint8_t errorNumber) { return RaiseCriticalError(errorNumber); }),
      mouse_(config_.mouse, Rows(), Columns()),
      video_(std::make_unique_for_overwrite<uint8_t[]>(kVideoSize)) {
    const VideoAdapter& adapter = config_.adapter;
    uint16_t equipment = 0x0021;  // a floppy drive, 80-column colour
    // Bits 4 and 5 hold the initial video mode: 10 binary is 80-column colour, and setting both
    // bits means monochrome.
    if (adapter.monochromeEquipment) equipment |= 0x0030;
    SetBda(bda::kEquipment, equipment);
    // Equal head and tail mean an empty buffer.
    SetBda(bda::kKeyboardHead, bda::kKeyboardBuffer);
    SetBda(bda::kKeyboardTail, bda::kKeyboardBuffer);
    SetBda(0x80, bda::kKeyboardBuffer);     // buffer start
    SetBda(0x82, bda::kKeyboardBufferEnd);  // buffer end
    bda_[bda::kVideoMode] = adapter.VideoMode();
    SetBda(bda::kColumns, 80);
    SetBda(bda::kPageLength, kPageLength);
    SetBda(bda::kCursorShape, adapter.IsMonochrome() ? 0x0B0C : 0x0607);
    SetBda(bda::kCrtBase, static_cast<uint16_t>(0x0300 | adapter.crtBase));
    bda_[bda::kModeControl] = 0x29;  // 80 x 25 text, video on, blink on
    BuildEnvironment();
}

void Machine::BuildEnvironment() {
    // The PSP points at the environment block; after the strings and their
    // closing NUL come a word count of 1 and the program's full path. The block
    // is as long as what it holds; where that would pass DOS's limit, the last
    // variables are left out, never the program's path.
    psp_[0] = 0xCD;
    psp_[1] = 0x20;
    psp_[0x2C] = static_cast<uint8_t>(kEnvironmentSegment & 0xFF);
    psp_[0x2D] = static_cast<uint8_t>(kEnvironmentSegment >> 8);
    environment_.clear();
    // What must still fit after the variables: the closing NUL, the count word, the path and its
    // NUL.
    const size_t tail = 1 + 2 + config_.programPath.size() + 1;
    for (const std::string& entry : config_.environment) {
        // The first variable that does not fit ends the list, even if a shorter one after it would
        // fit.
        if (environment_.size() + entry.size() + 1 + tail > kEnvironmentLimit) break;
        environment_.insert(environment_.end(), entry.begin(), entry.end());
        environment_.push_back(0);
    }
    // Without variables the block begins with two NULs, an empty string and the closing one, so a
    // reader that looks for a double NUL still finds the end.
    if (environment_.empty()) environment_.push_back(0);
    environment_.push_back(0);
    environment_.push_back(1);
    environment_.push_back(0);
    environment_.insert(environment_.end(), config_.programPath.begin(), config_.programPath.end());
    environment_.push_back(0);
    // The PSP starts at the first paragraph boundary behind the block, so the two regions cannot
    // overlap. A block of 100 bytes takes 7 paragraphs, which puts the PSP 7 segments above the
    // environment.
    const size_t paragraphs = (environment_.size() + 15) / 16;
    pspSegment_ = static_cast<uint16_t>(kEnvironmentSegment + paragraphs);
}

// Blanks those blocks touched by the range that have not been used yet, and marks them in
// videoBlocksFilled_. Every access to video_ must come after this call for its range, or it would
// read uninitialised memory. It does not raise screenVersion_, since the blanks count as the
// memory's initial contents.
void Machine::FillVideo(uint32_t from, uint32_t length) const {
    static_assert(kVideoSize / kVideoBlock <= 16, "one bit of videoBlocksFilled_ for each block");
    const uint32_t first = from / kVideoBlock;
    // A length of 0 is taken as 1. WriteWords passes 0 for an empty run, and at offset 0 the
    // subtraction would otherwise wrap and every block would be filled.
    const uint32_t last = (from + std::max<uint32_t>(length, 1) - 1) / kVideoBlock;
    for (uint32_t block = first; block <= last && block < kVideoSize / kVideoBlock; ++block) {
        const auto bit = static_cast<uint16_t>(1u << block);
        if ((videoBlocksFilled_ & bit) != 0) continue;
        // Blanks in light grey on black, sixteen cells at a time.
        static constexpr auto kBlanks = [] {
            std::array<uint8_t, 32> cells{};
            for (size_t i = 0; i < cells.size(); i += 2) {
                cells[i] = 0x20;
                cells[i + 1] = 0x07;
            }
            return cells;
        }();
        static_assert(kVideoBlock % kBlanks.size() == 0);
        uint8_t* start = &video_[block * kVideoBlock];
        for (size_t at = 0; at < kVideoBlock; at += kBlanks.size()) {
            std::memcpy(start + at, kBlanks.data(), kBlanks.size());
        }
        videoBlocksFilled_ = static_cast<uint16_t>(videoBlocksFilled_ | bit);
    }
}

// Returns the storage behind one byte, or null where no region is mapped. The pointer is good for
// that byte only, as the next address may lie in another region. Write through StoreByte, or a
// change on the screen goes unnoticed.
uint8_t* Machine::Address(uint16_t segment, uint16_t offset) {
    const uint32_t linear = Linear(segment, offset);
    if (linear >= 0x400 && linear < 0x400 + bda_.size()) {
        return &bda_[linear - 0x400];
    }
    if (linear >= kVideoBase && linear < kVideoBase + kVideoSize) {
        FillVideo(linear - kVideoBase, 1);
        return &video_[linear - kVideoBase];
    }
    const uint32_t psp = Linear(pspSegment_, 0);
    if (linear >= psp && linear < psp + psp_.size()) {
        return &psp_[linear - psp];
    }
    const uint32_t environment = Linear(kEnvironmentSegment, 0);
    if (linear >= environment && linear < environment + environment_.size()) {
        return &environment_[linear - environment];
    }
    return nullptr;
}

uint8_t Machine::ReadOtherByte(uint16_t segment, uint16_t offset) {
    const uint32_t linear = Linear(segment, offset);
    // A program that watches the tick count in memory must see it move, so the count is brought up
    // to date from the host's clock before the byte is read.
    if (linear >= 0x400 + bda::kTimerTicks && linear < 0x400 + bda::kTimerTicks + 4) {
        TimerTicks();
    }
    const uint8_t* cell = Address(segment, offset);
    return cell != nullptr ? *cell : 0xFF;
}

uint16_t Machine::ReadWord(uint16_t segment, uint16_t offset) {
    const uint8_t low = ReadByte(segment, offset);
    // The offset wraps within its segment, as on the 8086: a word at offset FFFFh takes its high
    // byte from offset 0.
    const uint8_t high = ReadByte(segment, static_cast<uint16_t>(offset + 1));
    return static_cast<uint16_t>(low | (high << 8));
}

// A write to an address without a region is dropped.
void Machine::WriteOtherByte(uint16_t segment, uint16_t offset, uint8_t value) {
    if (uint8_t* cell = Address(segment, offset)) StoreByte(cell, Linear(segment, offset), value);
}

// `cell` and `linear` must name the same byte; the address only decides whether the change counts
// for the screen. Storing the value already there changes nothing, so a program that redraws the
// same picture still counts as idle.
void Machine::StoreByte(uint8_t* cell, uint32_t linear, uint8_t value) {
    if (*cell == value) return;
    *cell = value;
    const bool video = linear >= kVideoBase && linear < kVideoBase + kVideoSize;
    const bool videoState = linear >= 0x400u + kVideoStateBegin && linear < 0x400u + kVideoStateEnd;
    if (video || videoState) ++screenVersion_;
}

void Machine::WriteWord(uint16_t segment, uint16_t offset, uint16_t value) {
    // The common case, a cell of screen memory, without the search for the region.
    const uint32_t linear = Linear(segment, offset);
    // At offset FFFFh the high byte belongs at the start of the segment, so that case goes byte by
    // byte below.
    if (linear >= kVideoBase && linear + 1 < kVideoBase + kVideoSize && offset != 0xFFFF) {
        FillVideo(linear - kVideoBase, 2);
        uint8_t* cell = &video_[linear - kVideoBase];
        const auto low = static_cast<uint8_t>(value & 0xFF);
        const auto high = static_cast<uint8_t>(value >> 8);
        if (cell[0] != low || cell[1] != high) {
            cell[0] = low;
            cell[1] = high;
            ++screenVersion_;
        }
        return;
    }
    WriteByte(segment, offset, static_cast<uint8_t>(value & 0xFF));
    WriteByte(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

void Machine::WriteWords(uint16_t segment, uint16_t offset, std::span<const uint16_t> words) {
    const uint32_t linear = Linear(segment, offset);
    const size_t bytes = 2 * words.size();
    // The direct copy needs the whole run inside screen memory and no wrap of the offset.
    // Otherwise each word goes through WriteWord, which handles both.
    const bool inVideo = linear >= kVideoBase && linear + bytes <= kVideoBase + kVideoSize &&
                         offset + bytes <= 0x10000;
    if (!inVideo) {
        for (const uint16_t word : words) {
            WriteWord(segment, offset, word);
            offset = static_cast<uint16_t>(offset + 2);
        }
        return;
    }
    FillVideo(linear - kVideoBase, static_cast<uint32_t>(bytes));
    uint8_t* cell = &video_[linear - kVideoBase];
    if constexpr (std::endian::native == std::endian::little) {
        // Screen memory holds a cell's character before its attribute, as the words
        // lie in memory here.
        if (bytes == 0 || std::memcmp(cell, words.data(), bytes) == 0) return;
        std::memcpy(cell, words.data(), bytes);
        ++screenVersion_;
        return;
    }
    bool changed = false;
    for (const uint16_t word : words) {
        const auto low = static_cast<uint8_t>(word & 0xFF);
        const auto high = static_cast<uint8_t>(word >> 8);
        changed = changed || cell[0] != low || cell[1] != high;
        cell[0] = low;
        cell[1] = high;
        cell += 2;
    }
    if (changed) ++screenVersion_;
}

uint16_t Machine::Bda(uint16_t offset) const {
    return static_cast<uint16_t>(bda_[offset] | (bda_[offset + 1] << 8));
}

// Goes through StoreByte, so that a change to the cursor or another part of the video state raises
// screenVersion_.
void Machine::SetBda(uint16_t offset, uint16_t value) {
    StoreByte(&bda_[offset], 0x400u + offset, static_cast<uint8_t>(value & 0xFF));
    StoreByte(&bda_[offset + 1], 0x400u + offset + 1, static_cast<uint8_t>(value >> 8));
}

uint8_t Machine::In(uint16_t port) {
    host_.PortRead(port);
    switch (port) {
        case 0x3DA:
            // Bit 0 (display enable off, retrace) and bit 3 (vertical retrace) move
            // with every read, so a wait for either edge ends at once.
            retraceBit_ = !retraceBit_;
            return retraceBit_ ? 0x09 : 0x00;
        case 0x3BA:
            // Bit 7 moves only on adapters configured for it; programs tell a Hercules card from a
            // plain monochrome adapter by watching this bit change.
            if (config_.adapter.statusBit7Toggles) herculesBit_ = !herculesBit_;
            return static_cast<uint8_t>((herculesBit_ ? 0x80 : 0x00) | (retraceBit_ ? 0x01 : 0));
        default:
            return 0xFF;
    }
}

void Machine::Out(uint16_t port, uint8_t value) {
    const bool monochrome = config_.adapter.IsMonochrome();
    // Only the mode control port of the configured adapter type responds; a write to the other
    // type's port has no effect.
    if ((port == 0x3B8 && monochrome) || (port == 0x3D8 && !monochrome)) {
        StoreByte(&bda_[bda::kModeControl], 0x400u + bda::kModeControl, value);
        const bool blink = (value & 0x20) != 0;
        // Blink is compared on its own because SetBlink changes it without touching the stored
        // register. After SetBlink(false) the register may still hold 29h; writing 29h again then
        // stores nothing new, yet turns blink back on and must count as a screen change.
        if (blink != blinkEnabled_) ++screenVersion_;
        blinkEnabled_ = blink;
    }
}

Machine::VideoModeInfo Machine::GetVideoMode() {
    return {bda_[bda::kVideoMode], static_cast<uint8_t>(Bda(bda::kColumns)),
            bda_[bda::kActivePage]};
}

void Machine::SetCursorShape(uint8_t startLine, uint8_t endLine) {
    SetBda(bda::kCursorShape, static_cast<uint16_t>(endLine | (startLine << 8)));
}

void Machine::SetCursorPosition(uint8_t page, uint8_t row, uint8_t column) {
    // The data area has cursor positions for eight pages; a higher page would overwrite the fields
    // behind them.
    if (page > 7) return;
    // Row in the high byte, column in the low one: row 24, column 79 is stored as 184Fh.
    SetBda(static_cast<uint16_t>(bda::kCursorPositions + 2 * page),
           static_cast<uint16_t>(column | (row << 8)));
}

Machine::CursorState Machine::GetCursor(uint8_t page) {
    const uint16_t position =
        page > 7 ? 0 : Bda(static_cast<uint16_t>(bda::kCursorPositions + 2 * page));
    const uint16_t shape = Bda(bda::kCursorShape);
    return {static_cast<uint8_t>(position >> 8), static_cast<uint8_t>(position & 0xFF),
            static_cast<uint8_t>(shape >> 8), static_cast<uint8_t>(shape & 0xFF)};
}

Machine::CursorState Machine::ActiveCursor() const {
    const uint8_t page = bda_[bda::kActivePage];
    const uint16_t position = Bda(static_cast<uint16_t>(bda::kCursorPositions + 2 * page));
    const uint16_t shape = Bda(bda::kCursorShape);
    return {static_cast<uint8_t>(position >> 8), static_cast<uint8_t>(position & 0xFF),
            static_cast<uint8_t>(shape >> 8), static_cast<uint8_t>(shape & 0xFF)};
}

void Machine::WriteCharacterAttribute(uint8_t page, uint8_t character, uint8_t attribute,
                                      uint16_t count) {
    const CursorState cursor = GetCursor(page);
    const uint16_t segment = config_.adapter.IsMonochrome() ? kMonochromeSegment : kColourSegment;
    // Page 1, row 2, column 3 gives 4096 + (2 * 80 + 3) * 2 = 4422. The sum is kept in 32 bits so
    // that a high page number fails the loop's limit instead of wrapping round to page 0.
    uint32_t offset = static_cast<uint32_t>(page) * Bda(bda::kPageLength) +
                      (static_cast<uint32_t>(cursor.row) * 80 + cursor.column) * 2;
    // Writes `count` cells from the cursor without moving it. The run continues across row ends
    // and stops 32 KiB into the segment.
    for (uint16_t i = 0; i < count && offset + 1 < 0x8000; ++i, offset += 2) {
        WriteByte(segment, static_cast<uint16_t>(offset), character);
        WriteByte(segment, static_cast<uint16_t>(offset + 1), attribute);
    }
}

void Machine::SetBlink(bool blink) {
    if (!config_.adapter.egaBios) return;
    if (blink != blinkEnabled_) ++screenVersion_;
    blinkEnabled_ = blink;
}

Machine::DisplayCombination Machine::ReadDisplayCombination() {
    if (!config_.adapter.displayCombination) return {0, 0, 0};
    // 1Ah in the first field is how a BIOS shows that it knows this call; the zeros above tell the
    // program that it does not.
    return {0x1A, config_.adapter.activeDisplayCode, 0};
}

Machine::EgaInformation Machine::GetEgaInformation() {
    if (!config_.adapter.egaBios) return {};
    return {config_.adapter.egaMonochrome, 0x03, 0x00, config_.adapter.egaSwitches};
}

KeyWord Machine::ReadKey() {
    // The wait may end without a key, for instance when only a shift key has changed, so the
    // buffer is checked again each time.
    for (;;) {
        const uint16_t head = Bda(bda::kKeyboardHead);
        if (head != Bda(bda::kKeyboardTail)) {
            const KeyWord key = KeyWord::FromWord(Bda(head));
            uint16_t next = static_cast<uint16_t>(head + 2);
            if (next >= bda::kKeyboardBufferEnd) next = bda::kKeyboardBuffer;
            SetBda(bda::kKeyboardHead, next);
            return key;
        }
        Present();
        host_.Wait(*this, std::nullopt);
    }
}

// Looks, waits once if the buffer is empty, and looks again, so a program that polls in a loop
// does not keep the processor busy. A key that is found stays in the buffer for ReadKey.
std::optional<KeyWord> Machine::PeekKey() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const uint16_t head = Bda(bda::kKeyboardHead);
        if (head != Bda(bda::kKeyboardTail)) {
            // The program is likely to act on the key, so the next empty poll starts with the
            // short wait again.
            lastIdlePoll_.reset();
            return KeyWord::FromWord(Bda(head));
        }
        if (attempt > 0) break;
        if (lastIdlePoll_ == CurrentPollState()) {
            // The same screen and shift keys as at the previous poll: nothing can
            // change before input or the next whole second.
            Present();
            const int64_t now = SinceMidnight(host_.Now());
            const int64_t nextSecond = (now / 1'000'000'000 + 1) * 1'000'000'000;
            // At 10.3 s the next whole second is 11 s, which lies in tick 200; tick 201 begins at
            // about 11.04 s, so the longest wait is about 740 ms. Near midnight the sum runs past
            // 24 hours without wrapping, which keeps the difference right.
            const int64_t afterSecond = NanosecondsOfTick(TicksAt(nextSecond) + 1);
            host_.WaitIdle(*this, UntilNextTick(now),
                           std::chrono::nanoseconds(std::max<int64_t>(afterSecond - now, 1)));
        } else {
            ReleaseTimeSlice();
        }
    }
    // Recorded after the wait, so it describes what the program can see on return. If it then
    // draws something, screenVersion_ differs at the next poll and only the short wait is used.
    lastIdlePoll_ = CurrentPollState();
    return std::nullopt;
}

Machine::PollState Machine::CurrentPollState() const {
    return {screenVersion_, Bda(bda::kShiftFlags), programFileChanges_};
}

void Machine::ReleaseTimeSlice() {
    Present();
    host_.Wait(*this, UntilNextTick(SinceMidnight(host_.Now())));
}

void Machine::ReleaseTimeSliceInPause() {
    Present();
    host_.SleepUntilTick(*this, UntilNextTick(SinceMidnight(host_.Now())));
}

void Machine::Present() {
    host_.Present(*this);
}

// Works the count out from the clock instead of counting interrupts, and stores it in the data
// area for programs that read it there.
uint32_t Machine::TimerTicks() {
    const uint32_t ticks = TicksAt(SinceMidnight(host_.Now()));
    SetBda(bda::kTimerTicks, static_cast<uint16_t>(ticks & 0xFFFF));
    SetBda(bda::kTimerTicks + 2, static_cast<uint16_t>(ticks >> 16));
    return ticks;
}

Machine::DosDate Machine::GetDate() {
    const LocalDateTime now = host_.Now();
    return {static_cast<uint16_t>(now.year), static_cast<uint8_t>(now.month),
            static_cast<uint8_t>(now.day), static_cast<uint8_t>(now.weekday)};
}

Machine::DosTime Machine::GetTime() {
    const LocalDateTime now = host_.Now();
    return {static_cast<uint8_t>(now.hour), static_cast<uint8_t>(now.minute),
            static_cast<uint8_t>(now.second), static_cast<uint8_t>(now.nanosecond / 10'000'000)};
}

// Returns the handler it replaces, so that the caller can put it back.
Machine::CriticalErrorHandler Machine::SetCriticalErrorHandler(CriticalErrorHandler handler) {
    CriticalErrorHandler previous = std::move(criticalErrorHandler_);
    criticalErrorHandler_ = std::move(handler);
    return previous;
}

uint8_t Machine::RaiseCriticalError(uint8_t errorNumber) {
    // Without a handler the answer is critical_answer::kFail: the DOS call returns an error.
    if (!criticalErrorHandler_) return 3;
    return criticalErrorHandler_(errorNumber);
}

// Only shows the last screen and records the code; control returns to the caller.
void Machine::Exit(int exitCode) {
    Present();
    exitCode_ = exitCode;
}

bool Machine::KeyboardInterrupt(KeyWord key) {
    const uint16_t tail = Bda(bda::kKeyboardTail);
    uint16_t next = static_cast<uint16_t>(tail + 2);
    if (next >= bda::kKeyboardBufferEnd) next = bda::kKeyboardBuffer;
    // One slot always stays free, because a completely filled ring would have head equal to tail
    // and look empty. This test must come before the key is stored.
    if (next == Bda(bda::kKeyboardHead)) return false;  // full: the key is dropped
    SetBda(tail, key.Word());
    SetBda(bda::kKeyboardTail, next);
    return true;
}

// The same test as in KeyboardInterrupt, made without storing, so that a host can hold a key back
// instead of losing it.
bool Machine::KeyboardHasRoom() const {
    uint16_t next = static_cast<uint16_t>(Bda(bda::kKeyboardTail) + 2);
    if (next >= bda::kKeyboardBufferEnd) next = bda::kKeyboardBuffer;
    return next != Bda(bda::kKeyboardHead);
}

void Machine::FlushKeyboard() {
    // Both pointers must change together: with the head moved and the tail still old, keys already
    // read could appear again.
    DisableInterrupts();
    SetBda(bda::kKeyboardHead, bda::kKeyboardBuffer);
    SetBda(bda::kKeyboardTail, bda::kKeyboardBuffer);
    EnableInterrupts();
    host_.KeyboardFlushed(*this);
}

// Does not go through StoreByte: shift keys are no part of the screen, and PeekKey notices them
// because CurrentPollState includes their flags.
void Machine::SetShiftFlags(uint8_t flags, uint8_t extendedFlags) {
    bda_[bda::kShiftFlags] = flags;
    bda_[bda::kExtendedShiftFlags] = extendedFlags;
}

uint16_t Machine::ScreenSegment() const {
    return config_.adapter.IsMonochrome() ? kMonochromeSegment : kColourSegment;
}

std::span<const uint8_t> Machine::ActivePageBytes() const {
    const uint32_t base = (static_cast<uint32_t>(ScreenSegment()) << 4) - kVideoBase +
                          static_cast<uint32_t>(bda_[bda::kActivePage]) * Bda(bda::kPageLength);
    // The program can write any active page and page length into the data area, so a page that
    // would reach past screen memory gives an empty span.
    if (base + kPageBytes > kVideoSize) return {};
    FillVideo(base, kPageBytes);
    return std::span<const uint8_t>(video_.get() + base, kPageBytes);
}

// Row and column are not checked themselves, only the resulting offset: column 80 of row 0 is
// column 0 of row 1. Past the end of screen memory a default cell comes back.
Cell Machine::ScreenCell(int row, int column) const {
    const uint32_t base = (static_cast<uint32_t>(ScreenSegment()) << 4) - kVideoBase +
                          static_cast<uint32_t>(bda_[bda::kActivePage]) * Bda(bda::kPageLength);
    const uint32_t offset = base + static_cast<uint32_t>((row * 80 + column) * 2);
    if (offset + 1 >= kVideoSize) return {};
    FillVideo(offset, 2);
    return {video_[offset], video_[offset + 1]};
}

}  // namespace fkmenu::pc
