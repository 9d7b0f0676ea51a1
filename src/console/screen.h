// Text screen primitives: texts, filled and recoloured rectangles, saved and
// restored regions, the cursor, bright backgrounds, the adapter detection, and
// the synchronised single accesses to screen memory that the field editor uses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "pc/machine.h"
#include "pc/types.h"

namespace fkmenu::console {

// What DetectVideo found; all 0 until the first screen operation.
struct VideoState {
    uint16_t segment = 0;       // B000h monochrome, B800h otherwise
    uint16_t retracePort = 0;   // 3DAh on a plain colour graphics adapter, else 0
    uint16_t AdapterClass = 0;  // 1..11
};

class Screen {
public:
    // The cells of one screen row, as the words of screen memory.
    static constexpr size_t kRowCells = 80;
    using SameCells = std::array<uint16_t, kRowCells>;  // one cell over and over

    explicit Screen(pc::Machine& machine);

    // Rows and columns are 1-based; attribute 255 (or -1) keeps the colours on screen.
    void PrintAt(std::string_view text, int row, int column, int attribute);
    // `text` centred on the 80 columns: an odd length is centred on column 41, an
    // even one between columns 40 and 41.
    void PrintCentred(std::string_view text, int row, int attribute) {
        PrintAt(text, row, CentredColumn(static_cast<int>(text.size())), attribute);
    }
    static constexpr int CentredColumn(int length) { return 41 - length / 2; }
    void FillBox(int top, int left, int bottom, int right, int attribute);
    void PaintBox(int top, int left, int bottom, int right, int attribute);
    void SaveRegion(int top, int left, int bottom, int right, std::vector<pc::Cell>& buffer);
    void RestoreRegion(int top, int left, int bottom, int right,
                       const std::vector<pc::Cell>& buffer);
    void CursorOn();
    void CursorOff();
    // Puts the cursor (shown or hidden) at a 1-based cell of the active page.
    void PlaceCursor(int row, int column);
    void BlinkOff();
    uint16_t DetectVideo();
    const VideoState& Video() const { return video_; }

    // Synchronised single accesses at a byte offset of screen memory in `segment`;
    // each returns the offset just past what it touched.
    uint16_t PutByte(uint16_t segment, uint16_t offset, uint8_t value) {
        // Painted rectangles and texts come here a byte at a time: the common case,
        // no retrace to wait for, is kept small enough to be inlined.
        if (video_.retracePort != 0) return PutByteInRetrace(segment, offset, value);
        machine_.WriteByte(segment, offset, value);
        return static_cast<uint16_t>(offset + 1);
    }
    uint16_t PutCell(uint16_t segment, uint16_t offset, pc::Cell cell);
    uint16_t FillCells(uint16_t segment, uint16_t offset, pc::Cell cell, int count);
    // Copies `count` cells from `from` to `to`, backwards when the runs overlap so
    // that the copy shifts correctly in either direction.
    void MoveCells(uint16_t segment, uint16_t from, uint16_t to, int count);
    uint8_t GetByte(uint16_t segment, uint16_t offset);
    pc::Cell GetCell(uint16_t segment, uint16_t offset);

private:
    // Where a rectangle or text starts, and the bytes of one screen row.
    struct Walk {
        uint16_t offset = 0;
        int rowBytes = 0;
    };
    Walk StartWalk(int row, int column);
    template <typename PerCell>
    void ForEachCell(int top, int left, int bottom, int right, PerCell perCell);
    // Cells written a row at a time where no retrace wait is needed, else one by one;
    // `cellAt(i)` gives the i-th cell of the run.
    template <typename CellAt>
    uint16_t PutRun(uint16_t segment, uint16_t offset, int count, CellAt cellAt);
    // `count` cells of what `cells` holds, the same way.
    uint16_t PutCopies(uint16_t segment, uint16_t offset, const SameCells& cells, int count);
    uint16_t PutWords(uint16_t segment, uint16_t offset, std::span<const uint16_t> words);
    // One access to screen memory, inside a horizontal retrace when the adapter needs it.
    template <typename Access>
    auto Synchronised(Access access);
    // Waits for the start of a horizontal retrace and turns interrupts off.
    void AwaitRetrace();
    uint16_t PutByteInRetrace(uint16_t segment, uint16_t offset, uint8_t value);

    pc::Machine& machine_;
    VideoState video_;
    // BlinkOff's own look at the adapter, made on its first call.
    bool blinkDetected_ = false;
    bool blinkMonochrome_ = false;
    bool blinkEga_ = false;
};

}  // namespace fkmenu::console
