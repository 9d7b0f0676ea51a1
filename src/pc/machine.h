// The emulated PC that the program runs on: the BIOS data area, text screen
// memory, the CRT ports, and the BIOS video, keyboard and timer services and the
// DOS services that the program calls. Host backends feed it input and show its
// screen through the host side at the bottom of this class.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pc/dos_files.h"
#include "pc/host.h"
#include "pc/mouse.h"
#include "pc/types.h"
#include "pc/video_adapter.h"

namespace fkmenu::pc {

struct MachineConfig {
    VideoAdapter adapter = VideoAdapter::Vga();
    DriveMap drives;
    // The host's files behind the DOS file services; none: no name leads anywhere.
    FileBackEnd* files = nullptr;
    std::string programPath;               // what the environment block names as the program
    std::vector<std::string> environment;  // "NAME=value" strings
    uint8_t dosMajor = 5;
    bool mouse = false;  // a mouse and its driver are there
};

inline constexpr uint16_t kMonochromeSegment = 0xB000;
inline constexpr uint16_t kColourSegment = 0xB800;
// The environment block, and the program segment prefix in the paragraph after it.
inline constexpr uint16_t kEnvironmentSegment = 0x0F00;
inline constexpr size_t kEnvironmentLimit = 0x8000;  // the largest block DOS gives a program

class Machine {
public:
    Machine(Host& host, MachineConfig config);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const VideoAdapter& Adapter() const { return config_.adapter; }

    // --- Memory and ports, as a real-mode program sees them ---
    // Screen memory, where the program reads and writes most, is reached at once; the
    // rest of memory through the search for its region.
    uint8_t ReadByte(uint16_t segment, uint16_t offset) {
        const uint32_t at = VideoIndex(segment, offset);
        if (at >= kVideoSize) return ReadOtherByte(segment, offset);
        FillVideoAt(at);
        return video_[at];
    }
    uint16_t ReadWord(uint16_t segment, uint16_t offset);
    void WriteByte(uint16_t segment, uint16_t offset, uint8_t value) {
        const uint32_t at = VideoIndex(segment, offset);
        if (at >= kVideoSize) return WriteOtherByte(segment, offset, value);
        FillVideoAt(at);
        if (video_[at] != value) {
            video_[at] = value;
            ++screenVersion_;
        }
    }
    void WriteWord(uint16_t segment, uint16_t offset, uint16_t value);
    // The same as WriteWord of each word in turn at offset, offset + 2, ...: a row of
    // screen cells in one step.
    void WriteWords(uint16_t segment, uint16_t offset, std::span<const uint16_t> words);
    uint8_t In(uint16_t port);
    void Out(uint16_t port, uint8_t value);
    void DisableInterrupts() { interruptsEnabled_ = false; }
    void EnableInterrupts() { interruptsEnabled_ = true; }
    bool InterruptsEnabled() const { return interruptsEnabled_; }

    // --- BIOS video services, interrupt 10h ---
    struct VideoModeInfo {
        uint8_t mode = 3;
        uint8_t columns = 80;
        uint8_t activePage = 0;
    };
    struct CursorState {
        uint8_t row = 0;     // 0-based
        uint8_t column = 0;  // 0-based
        uint8_t startLine = 6;
        uint8_t endLine = 7;
    };
    struct DisplayCombination {
        uint8_t al = 0;
        uint8_t bl = 0;
        uint8_t bh = 0;
    };
    struct EgaInformation {
        uint8_t bh = 0;
        uint8_t bl = 0x10;  // unchanged: no EGA-class BIOS
        uint8_t ch = 0;
        uint8_t cl = 0;
    };
    VideoModeInfo GetVideoMode();                                       // AH=0Fh
    void SetCursorShape(uint8_t startLine, uint8_t endLine);            // AH=01h
    void SetCursorPosition(uint8_t page, uint8_t row, uint8_t column);  // AH=02h
    CursorState GetCursor(uint8_t page);                                // AH=03h
    void WriteCharacterAttribute(uint8_t page, uint8_t character, uint8_t attribute,
                                 uint16_t count);  // AH=09h
    void SetBlink(bool blink);                     // AX=1003h
    DisplayCombination ReadDisplayCombination();   // AX=1A00h
    EgaInformation GetEgaInformation();            // AH=12h, BL=10h

    // --- BIOS keyboard services, interrupt 16h ---
    KeyWord ReadKey();                 // AH=00h: waits for a key and removes it
    std::optional<KeyWord> PeekKey();  // AH=01h: the waiting key, left in place
    // Empties the type-ahead, the keys the host holds back for it included.
    void FlushKeyboard();

    // Interrupt 2Fh AX=1680h: give up the processor until the next timer tick or input.
    void ReleaseTimeSlice();
    // The same from a timed pause, which reads no input until the tick has come.
    void ReleaseTimeSliceInPause();

    // --- Mouse driver services, interrupt 33h ---
    Mouse& MouseDriver() { return mouse_; }

    // --- DOS services, interrupt 21h ---
    uint8_t DosVersionMajor() const { return config_.dosMajor; }  // 30h
    uint16_t GetPsp() const { return pspSegment_; }               // 62h
    DosFiles& Files() { return files_; }
    struct DosDate {
        uint16_t year = 1991;
        uint8_t month = 5;
        uint8_t day = 5;
        uint8_t weekday = 0;
    };
    struct DosTime {
        uint8_t hour = 0;
        uint8_t minute = 0;
        uint8_t second = 0;
        uint8_t hundredths = 0;
    };
    DosDate GetDate();  // 2Ah
    DosTime GetTime();  // 2Ch
    // 35h/25h on vector 24h: the critical-error handler gets the error number and
    // answers 0 ignore, 1 retry, 2 abort, 3 fail.
    using CriticalErrorHandler = std::function<uint8_t(uint8_t errorNumber)>;
    CriticalErrorHandler SetCriticalErrorHandler(CriticalErrorHandler handler);
    // What DOS does on a device error: calls the handler (no handler: fail).
    uint8_t RaiseCriticalError(uint8_t errorNumber);
    // 4Ch: the program ends with `exitCode`: the screen is shown as it was left
    // and the code kept. The call returns; the program then returns to whoever
    // started it, leaving the keyboard buffer to the command interpreter.
    void Exit(int exitCode);
    std::optional<int> ExitCode() const { return exitCode_; }

    // --- Host side ---
    // The keyboard interrupt: stores a key word; false when the buffer is full.
    bool KeyboardInterrupt(KeyWord key);
    // Whether the keyboard interrupt would find room for a key.
    bool KeyboardHasRoom() const;
    void SetShiftFlags(uint8_t flags, uint8_t extendedFlags);
    // The mouse's interrupt: where the pointer is and what its buttons and wheel did.
    void MouseInterrupt(const Mouse::Report& report) { mouse_.Interrupt(report); }
    // The host has seen the program's own file replaced or rewritten (another
    // instance saved, an import, a new build): the program may read its menu again.
    void ProgramFileChanged() { ++programFileChanges_; }
    // How many such changes the host has told; the program compares it with the
    // count it last saw.
    uint32_t ProgramFileChanges() const { return programFileChanges_; }
    // The cell at 0-based (row, column) of the active display page.
    Cell ScreenCell(int row, int column) const;
    // The active display page as the adapter reads it: character and attribute bytes
    // of the 80 x 25 cells, row by row; empty if the page lies outside video memory.
    std::span<const uint8_t> ActivePageBytes() const;
    // Moves on whenever what the screen shows may have changed: a changed byte of
    // video memory or of the BIOS video state (cursor, shape, page), or the blink
    // setting. A host may skip drawing while it stays the same.
    uint64_t ScreenVersion() const { return screenVersion_; }
    uint16_t ScreenSegment() const;
    bool BlinkEnabled() const { return blinkEnabled_; }
    CursorState ActiveCursor() const;
    int Columns() const { return 80; }
    int Rows() const { return 25; }
    // Ticks since local midnight, refreshed from the host clock into 0040:006C.
    uint32_t TimerTicks();

private:
    // B000:0000 .. B000:FFFF, both adapters' screen memory.
    static constexpr uint32_t kVideoBase = 0xB0000;
    static constexpr uint32_t kVideoSize = 0x10000;
    // Where segment:offset is in video_; kVideoSize or more outside screen memory.
    static uint32_t VideoIndex(uint16_t segment, uint16_t offset) {
        return (static_cast<uint32_t>(segment) << 4) + offset - kVideoBase;
    }
    uint8_t ReadOtherByte(uint16_t segment, uint16_t offset);
    void WriteOtherByte(uint16_t segment, uint16_t offset, uint8_t value);
    uint8_t* Address(uint16_t segment, uint16_t offset);
    uint16_t Bda(uint16_t offset) const;
    void SetBda(uint16_t offset, uint16_t value);
    void StoreByte(uint8_t* cell, uint32_t linear, uint8_t value);
    void Present();
    void BuildEnvironment();
    // What a poll for a key compares with the previous poll's to tell an idle one.
    struct PollState {
        uint64_t screenVersion = 0;
        uint16_t shiftFlags = 0;
        uint32_t programFileChanges = 0;
        bool operator==(const PollState&) const = default;
    };
    PollState CurrentPollState() const;

    Host& host_;
    MachineConfig config_;
    DosFiles files_;
    Mouse mouse_;
    std::array<uint8_t, 0x100> bda_{};
    std::array<uint8_t, 0x100> psp_{};
    std::vector<uint8_t> environment_;
    uint16_t pspSegment_ = 0;
    // B000:0000 .. B000:FFFF, both adapters' memory. It holds blanks from the start,
    // but each 4 KiB block is filled where it is first read or written: a program
    // uses a page or two of it, and memory never touched costs neither time nor room.
    static constexpr uint32_t kVideoBlock = 0x1000;
    void FillVideo(uint32_t from, uint32_t length) const;
    void FillVideoAt(uint32_t at) const {
        if (((uint32_t{videoBlocksFilled_} >> (at / kVideoBlock)) & 1u) == 0) FillVideo(at, 1);
    }
    std::unique_ptr<uint8_t[]> video_;
    mutable uint16_t videoBlocksFilled_ = 0;  // bit n: block n holds its blanks
    bool interruptsEnabled_ = true;
    bool blinkEnabled_ = true;
    bool retraceBit_ = false;
    bool herculesBit_ = false;
    CriticalErrorHandler criticalErrorHandler_;
    uint64_t screenVersion_ = 0;
    uint32_t programFileChanges_ = 0;
    std::optional<int> exitCode_;
    std::optional<PollState> lastIdlePoll_;  // as the previous poll that found no key left it
};

}  // namespace fkmenu::pc
