#include "console/screen.h"

#include <algorithm>
#include <array>
#include <span>

#include "pc/bios_data_area.h"

namespace fkmenu::console {

namespace {

namespace bda = pc::bda;
using pc::Cell;

constexpr uint8_t kMonochromeCrtBase = 0xB4;
constexpr uint16_t kMonochromeStatusPort = 0x3BA;
constexpr uint16_t kColourStatusPort = 0x3DA;
constexpr uint16_t kMonochromeModeControl = 0x3B8;
constexpr uint16_t kColourModeControl = 0x3D8;
constexpr uint8_t kHerculesStatusBit = 0x80;
constexpr int kHerculesProbeReads = 32768;
constexpr uint8_t kRetraceBit = 0x01;
// 80 x 25 text, video on, attribute bit 7 a bright background.
constexpr uint8_t kTextModeNoBlink = 0x09;
// Bit 5 of the cursor's start line hides it. CursorOff sets the bit and CursorOn masks it away, so
// the shape itself survives.
constexpr uint8_t kCursorHiddenBit = 0x20;
constexpr uint8_t kDisplayCombinationAnswer = 0x1A;
constexpr uint8_t kEgaInformationRequest = 0x10;  // BL going in; changed by an EGA-class BIOS
constexpr uint8_t kEgaSwitchBits = 0x06;
constexpr uint16_t kEquipmentMonochrome = 0x0030;
constexpr uint8_t kBlank = 0x20;
// Reserved in PrintAt and FillBox to mean that the colours on the screen stay. An attribute of -1
// comes to the same, as its low byte is FFh.
constexpr uint8_t kKeepAttribute = 0xFF;

uint8_t LowByte(int value) {
    return static_cast<uint8_t>(value & 0xFF);
}

// A cell as a word of screen memory: the character in the low byte.
uint16_t WordOf(Cell cell) {
    return static_cast<uint16_t>(cell.character | (cell.attribute << 8));
}

// The reverse of WordOf: 4F41h is the character 41h ("A") with attribute 4Fh.
Cell CellOf(uint16_t word) {
    return {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
}

Screen::SameCells SameCellsOf(Cell cell) {
    Screen::SameCells cells;
    cells.fill(WordOf(cell));
    return cells;
}

}  // namespace

Screen::Screen(pc::Machine& machine) : machine_(machine) {}

// The steps run in order and the first that recognises the adapter ends the search. The segment is
// set before any of them, so later calls return the stored class without probing again.
uint16_t Screen::DetectVideo() {
    if (video_.segment != 0) return video_.AdapterClass;
    auto found = [this](uint16_t adapterClass) {
        video_.AdapterClass = adapterClass;
        return adapterClass;
    };

    // Step 1: the controller base tells monochrome; a moving status bit 7 tells Hercules.
    video_.segment = pc::kColourSegment;
    const bool monochromeBase =
        machine_.ReadByte(bda::kSegment, bda::kCrtBase) == kMonochromeCrtBase;
    if (monochromeBase) {
        video_.segment = pc::kMonochromeSegment;
        const uint8_t first = machine_.In(kMonochromeStatusPort) & kHerculesStatusBit;
        // One changed reading is enough to decide. If bit 7 holds still through all the reads, the
        // search goes on with the monochrome segment kept.
        for (int i = 0; i < kHerculesProbeReads; ++i) {
            if ((machine_.In(kMonochromeStatusPort) & kHerculesStatusBit) != first) {
                return found(2);
            }
        }
    }

    // Step 2: the display-combination code of a VGA-class BIOS.
    const pc::Machine::DisplayCombination combination = machine_.ReadDisplayCombination();
    // The service returns its own number, 1Ah, in AL when the BIOS has it; only then does BL mean
    // anything. 07h is a VGA with a monochrome display, 08h one with a colour display.
    if (combination.al == kDisplayCombinationAnswer) {
        if (combination.bl == 0x07) return found(monochromeBase ? 6 : 11);
        if (combination.bl == 0x08) return found(monochromeBase ? 6 : 7);
    }

    // Step 3: an EGA-class BIOS changes BL of its information service.
    const pc::Machine::EgaInformation ega = machine_.GetEgaInformation();
    // A BIOS without this service leaves BL at the 10h that was sent, and detection moves on.
    if (ega.bl != kEgaInformationRequest) {
        if ((ega.cl & kEgaSwitchBits) == kEgaSwitchBits) {
            // With both switch bits set but BH not 0 nothing is decided here, and the later steps
            // choose.
            if (ega.bh == 0) return found(10);
        } else {
            return found(ega.bh == 0 ? 5 : 4);
        }
    }

    // Step 4.
    if (monochromeBase) return found(1);

    // Step 5: without the display-combination service this is a plain colour
    // graphics adapter, the only one that needs the retrace wait.
    const pc::Machine::DisplayCombination again = machine_.ReadDisplayCombination();
    if (again.al == 0) {
        // Detection sets the port on this path alone. A port of 0 is what lets Synchronised and
        // PutWords skip the waiting.
        video_.retracePort = kColourStatusPort;
        return found(3);
    }
    return found(again.bl == 0x0B ? 8 : 9);
}

// Needs a port other than 0, and returns with interrupts disabled: the caller must enable them
// again after its access, as Synchronised does.
void Screen::AwaitRetrace() {
    const uint16_t port = video_.retracePort;
    // Let a running retrace end, then catch the start of the next one.
    while ((machine_.In(port) & kRetraceBit) != 0) {
    }
    // An interrupt between seeing the retrace begin and touching the memory could use up the short
    // gap, so they go off before the second wait.
    machine_.DisableInterrupts();
    while ((machine_.In(port) & kRetraceBit) == 0) {
    }
}

template <typename Access>
auto Screen::Synchronised(Access access) {
    if (video_.retracePort == 0) return access();
    AwaitRetrace();
    // The destructor runs after the access has produced its result, so interrupts come back on
    // along every way out, and a value read can still be returned.
    struct Enable {
        pc::Machine& machine;
        ~Enable() { machine.EnableInterrupts(); }
    } enable{machine_};
    return access();
}

uint16_t Screen::PutByteInRetrace(uint16_t segment, uint16_t offset, uint8_t value) {
    Synchronised([&] { machine_.WriteByte(segment, offset, value); });
    return static_cast<uint16_t>(offset + 1);
}

uint16_t Screen::PutCell(uint16_t segment, uint16_t offset, Cell cell) {
    Synchronised([&] { machine_.WriteWord(segment, offset, WordOf(cell)); });
    return static_cast<uint16_t>(offset + 2);
}

uint16_t Screen::PutWords(uint16_t segment, uint16_t offset, std::span<const uint16_t> words) {
    // Each word waits for a retrace of its own here, since one gap is not counted on to last for a
    // whole run.
    if (video_.retracePort != 0) {
        for (const uint16_t word : words) offset = PutCell(segment, offset, CellOf(word));
        return offset;
    }
    machine_.WriteWords(segment, offset, words);
    return static_cast<uint16_t>(offset + 2 * words.size());
}

// Sends the run in pieces of at most kRowCells, so a fixed array suffices for a run of any length.
// `cellAt` gets the index within the whole run, not within the piece. A count of 0 or less writes
// nothing and returns the offset unchanged.
template <typename CellAt>
uint16_t Screen::PutRun(uint16_t segment, uint16_t offset, int count, CellAt cellAt) {
    std::array<uint16_t, kRowCells> words{};
    for (int done = 0; done < count;) {
        const int chunk = std::min(count - done, static_cast<int>(words.size()));
        for (int i = 0; i < chunk; ++i) words[static_cast<size_t>(i)] = WordOf(cellAt(done + i));
        offset = PutWords(segment, offset, std::span(words.data(), static_cast<size_t>(chunk)));
        done += chunk;
    }
    return offset;
}

uint16_t Screen::PutCopies(uint16_t segment, uint16_t offset, const SameCells& cells, int count) {
    for (int done = 0; done < count;) {
        const int chunk = std::min(count - done, static_cast<int>(cells.size()));
        // Every piece starts again at the front of the array, which is right only because all its
        // cells are equal.
        offset = PutWords(segment, offset, std::span(cells.data(), static_cast<size_t>(chunk)));
        done += chunk;
    }
    return offset;
}

uint16_t Screen::FillCells(uint16_t segment, uint16_t offset, Cell cell, int count) {
    return PutCopies(segment, offset, SameCellsOf(cell), count);
}

void Screen::MoveCells(uint16_t segment, uint16_t from, uint16_t to, int count) {
    if (count <= 0 || from == to) return;
    auto copy = [&](int i) {
        const auto source = static_cast<uint16_t>(from + 2 * i);
        const auto target = static_cast<uint16_t>(to + 2 * i);
        Synchronised(
            [&] { machine_.WriteWord(segment, target, machine_.ReadWord(segment, source)); });
    };
    // The ranges may overlap, so the copy starts at the end that would be overwritten first.
    // Moving A B C from offset 0 to 2 writes C, B, A in turn; starting with A would leave A in all
    // three places.
    if (to > from) {
        for (int i = count - 1; i >= 0; --i) copy(i);
    } else {
        for (int i = 0; i < count; ++i) copy(i);
    }
}

uint8_t Screen::GetByte(uint16_t segment, uint16_t offset) {
    return Synchronised([&] { return machine_.ReadByte(segment, offset); });
}

Cell Screen::GetCell(uint16_t segment, uint16_t offset) {
    return CellOf(Synchronised([&] { return machine_.ReadWord(segment, offset); }));
}

Screen::Walk Screen::StartWalk(int row, int column) {
    if (video_.segment == 0) DetectVideo();
    // Asked anew on every call: the mode may have changed under the program.
    const int rowBytes = 2 * machine_.GetVideoMode().columns;
    // Two bytes to a cell: with 80 columns, row 25 column 1 is 24 * 160 = 3840.
    return {static_cast<uint16_t>((row - 1) * rowBytes + 2 * (column - 1)), rowBytes};
}

// Both corners are included, and `perCell` gets the offset of the character byte. Reversed corners
// visit nothing.
template <typename PerCell>
void Screen::ForEachCell(int top, int left, int bottom, int right, PerCell perCell) {
    const Walk walk = StartWalk(top, left);
    uint16_t rowStart = walk.offset;
    for (int row = top; row <= bottom; ++row) {
        uint16_t offset = rowStart;
        for (int column = left; column <= right; ++column) {
            perCell(offset);
            offset = static_cast<uint16_t>(offset + 2);
        }
        rowStart = static_cast<uint16_t>(rowStart + walk.rowBytes);
    }
}

void Screen::PrintAt(std::string_view text, int row, int column, int attribute) {
    // Comes before any use of video_.segment, because StartWalk is what fills it in. Text is not
    // cut at the right edge: in 80 columns, four characters from column 79 put the last two on the
    // next row.
    uint16_t offset = StartWalk(row, column).offset;
    const uint8_t colour = LowByte(attribute);
    if (colour != kKeepAttribute) {
        PutRun(video_.segment, offset, static_cast<int>(text.size()), [&](int i) {
            return Cell{static_cast<uint8_t>(text[static_cast<size_t>(i)]), colour};
        });
        return;
    }
    // Only the character bytes are written; stepping by 2 passes over the attributes.
    for (const char c : text) {
        PutByte(video_.segment, offset, static_cast<uint8_t>(c));
        offset = static_cast<uint16_t>(offset + 2);
    }
}

void Screen::FillBox(int top, int left, int bottom, int right, int attribute) {
    const uint8_t colour = LowByte(attribute);
    if (colour != kKeepAttribute && right >= left) {
        const Walk walk = StartWalk(top, left);
        // Built once and reused for every row of the box.
        const SameCells blanks = SameCellsOf({kBlank, colour});
        uint16_t rowStart = walk.offset;
        for (int row = top; row <= bottom; ++row) {
            PutCopies(video_.segment, rowStart, blanks, right - left + 1);
            rowStart = static_cast<uint16_t>(rowStart + walk.rowBytes);
        }
        return;
    }
    ForEachCell(top, left, bottom, right, [&](uint16_t offset) {
        if (colour == kKeepAttribute) {
            PutByte(video_.segment, offset, kBlank);
        } else {
            PutCell(video_.segment, offset, {kBlank, colour});
        }
    });
}

void Screen::PaintBox(int top, int left, int bottom, int right, int attribute) {
    const uint8_t colour = LowByte(attribute);
    ForEachCell(top, left, bottom, right, [&](uint16_t offset) {
        // The attribute is the second byte of a cell. FFh has no special meaning here and is
        // written like any other colour.
        PutByte(video_.segment, static_cast<uint16_t>(offset + 1), colour);
    });
}

void Screen::SaveRegion(int top, int left, int bottom, int right, std::vector<Cell>& buffer) {
    size_t next = 0;
    ForEachCell(top, left, bottom, right, [&](uint16_t offset) {
        const Cell cell = GetCell(video_.segment, offset);
        // A buffer used before is overwritten from the front and grows only if it is too short;
        // cells beyond this rectangle stay in it.
        if (next < buffer.size()) {
            buffer[next] = cell;
        } else {
            buffer.push_back(cell);
        }
        ++next;
    });
}

void Screen::RestoreRegion(int top, int left, int bottom, int right,
                           const std::vector<Cell>& buffer) {
    if (right < left) return;
    const Walk walk = StartWalk(top, left);
    uint16_t rowStart = walk.offset;
    size_t next = 0;
    for (int row = top; row <= bottom; ++row) {
        // A buffer shorter than the rectangle restores what it holds.
        const size_t width = static_cast<size_t>(right - left + 1);
        // The inner minimum keeps the unsigned subtraction from wrapping once `next` has passed
        // the end. With a width of 10 and 25 cells held, the rows get 10, 10, 5 and then 0.
        const size_t count = std::min(width, buffer.size() - std::min(next, buffer.size()));
        PutRun(video_.segment, rowStart, static_cast<int>(count),
               [&](int i) { return buffer[next + static_cast<size_t>(i)]; });
        next += width;
        rowStart = static_cast<uint16_t>(rowStart + walk.rowBytes);
    }
}

void Screen::CursorOn() {
    const pc::Machine::CursorState cursor = machine_.GetCursor(machine_.GetVideoMode().activePage);
    // A hidden start line of 26h becomes 6 again.
    machine_.SetCursorShape(cursor.startLine & 0x1F, cursor.endLine);
}

void Screen::CursorOff() {
    const pc::Machine::CursorState cursor = machine_.GetCursor(machine_.GetVideoMode().activePage);
    machine_.SetCursorShape(cursor.startLine | kCursorHiddenBit, cursor.endLine);
}

void Screen::PlaceCursor(int row, int column) {
    machine_.SetCursorPosition(machine_.GetVideoMode().activePage, static_cast<uint8_t>(row - 1),
                               static_cast<uint8_t>(column - 1));
}

void Screen::BlinkOff() {
    // The display type is looked up on the first call and kept, separately from DetectVideo.
    if (!blinkDetected_) {
        const uint16_t equipment = machine_.ReadWord(bda::kSegment, bda::kEquipment);
        blinkMonochrome_ = (equipment & kEquipmentMonochrome) == kEquipmentMonochrome;
        // The EGA service is asked only when the equipment word does not say monochrome.
        blinkEga_ = !blinkMonochrome_ && machine_.GetEgaInformation().bl != kEgaInformationRequest;
        blinkDetected_ = true;
    }
    if (blinkMonochrome_) {
        machine_.Out(kMonochromeModeControl, kTextModeNoBlink);
    } else if (blinkEga_) {
        machine_.SetBlink(false);
    } else {
        machine_.Out(kColourModeControl, kTextModeNoBlink);
    }
}

}  // namespace fkmenu::console
