// The format of the ten security records at the end of the menu data block:
// where each code character hides in its record, how it is raised, and how the
// filler around it is made from the date and time. Pure and constexpr, so that
// the block's default image can carry records built the same way at compile time.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace fkmenu::store::security {

inline constexpr int kRecords = 10;
inline constexpr int kCodes = 3;
inline constexpr int kCodeLength = kRecords;  // record j holds character j + 1 of each code
inline constexpr int kRecordBytes = 56;
inline constexpr int kDateBytes = 10;  // mm-dd-yyyy
inline constexpr int kTimeBytes = 8;   // hh:mm:ss
inline constexpr int kPiecesPerOrder = 10;
inline constexpr int kFillerOrders = 4;

// Code k's character in record j lies kCodeSpacing places after code k - 1's.
inline constexpr int kCodeSpacing = 17;

enum class Piece : uint8_t { Date, Time };

// clang-format off
// 1-based position of code 1's character in record j.
inline constexpr std::array<int, kRecords> kFirstPosition = {
//  j:  0   1   2   3   4   5   6   7   8   9
        9,  3, 17, 12,  5, 20,  1, 14,  7, 22,
};

// Added to each code character of record j when it is written.
inline constexpr std::array<uint8_t, kRecords> kAddend = {
        3,  7,  2,  9,  5, 11,  4,  8,  6, 10,
};

// Which filler order each record is made with.
inline constexpr std::array<int, kRecords> kOrderOfRecord = {
        2,  0,  3,  1,  1,  3,  0,  2,  3,  0,
};

inline constexpr Piece D = Piece::Date;
inline constexpr Piece T = Piece::Time;
inline constexpr std::array<std::array<Piece, kPiecesPerOrder>, kFillerOrders> kOrders = {{
    {T, D, T, D, T, D, T, D, T, D},
    {D, D, T, T, D, D, T, T, D, D},
    {T, T, D, T, T, D, T, T, D, T},
    {D, T, T, T, D, T, T, T, D, T},
}};
// clang-format on

static_assert(kFirstPosition.size() == kRecords && kAddend.size() == kRecords &&
              kOrderOfRecord.size() == kRecords);

constexpr int Position(int record, int code) {
    return kFirstPosition[static_cast<size_t>(record)] + (code - 1) * kCodeSpacing;
}

// How much filler character i (1..56) is raised above its date or time character.
constexpr int FillerShift(int i) {
    return 8 + i;
}

constexpr int OrderTextBytes(int order) {
    int bytes = 0;
    for (const Piece piece : kOrders[static_cast<size_t>(order)]) {
        bytes += piece == Piece::Date ? kDateBytes : kTimeBytes;
    }
    return bytes;
}

constexpr uint8_t FillerCharacter(int i, char textCharacter) {
    return static_cast<uint8_t>(static_cast<uint8_t>(textCharacter) + FillerShift(i));
}

// A code character c is stored as c plus the record's addend a. The field editor
// stores characters 32 to 255, so this gives bytes from 32 + a to 255, except
// for the a highest characters, where c + a would pass 255: those are stored as
// c + a - 256 + a instead, which lands on a to 2a - 1, a range no other
// character uses (every addend is at most 16, so 2a <= 32). Loading undoes the
// right step for each range. A byte below a, or from 2a to 31 + a, comes from no
// character: the record is damaged there (a record that could not be read holds
// blanks, one that was zeroed NULs, and both land there) and the place loads as
// a blank.
constexpr uint8_t EncodeCharacter(int record, uint8_t character) {
    const int addend = kAddend[static_cast<size_t>(record)];
    const int raised = character + addend;
    return static_cast<uint8_t>(raised <= 255 ? raised : raised - 256 + addend);
}

constexpr uint8_t DecodeCharacter(int record, uint8_t stored) {
    const int addend = kAddend[static_cast<size_t>(record)];
    if (stored < addend) return ' ';
    if (stored < 2 * addend) return static_cast<uint8_t>(stored - 2 * addend + 256);
    const int character = stored - addend;
    return character < 32 ? uint8_t{' '} : static_cast<uint8_t>(character);
}

constexpr bool TablesKeepTheRules() {
    for (int j = 0; j < kRecords; ++j) {
        if (Position(j, 1) < 1 || Position(j, kCodes) > kRecordBytes) return false;
        const uint8_t addend = kAddend[static_cast<size_t>(j)];
        if (addend < 1 || addend > 16) return false;
        const int order = kOrderOfRecord[static_cast<size_t>(j)];
        if (order < 0 || order >= kFillerOrders) return false;
    }
    for (int order = 0; order < kFillerOrders; ++order) {
        if (OrderTextBytes(order) < kRecordBytes) return false;
        // The first 56 characters must hold a whole time, so records change every second.
        bool timeInFiller = false;
        int at = 0;
        for (const Piece piece : kOrders[static_cast<size_t>(order)]) {
            const int bytes = piece == Piece::Date ? kDateBytes : kTimeBytes;
            if (piece == Piece::Time && at + bytes <= kRecordBytes) timeInFiller = true;
            at += bytes;
        }
        if (!timeInFiller) return false;
    }
    // Date and time texts hold '-' (45) to ':' (58); fillers must stay printable.
    if (FillerCharacter(1, '-') < 33 || FillerCharacter(kRecordBytes, ':') > 126) return false;
    for (int c = 32; c <= 255; ++c) {
        for (int j = 0; j < kRecords; ++j) {
            const auto character = static_cast<uint8_t>(c);
            if (DecodeCharacter(j, EncodeCharacter(j, character)) != character) return false;
        }
    }
    return true;
}
static_assert(TablesKeepTheRules());

// The filler of a record: the first 56 characters of the order's date and time
// text, each raised by its shift.
template <typename Text>
constexpr std::array<uint8_t, kRecordBytes> ShiftFiller(const Text& text) {
    std::array<uint8_t, kRecordBytes> filler{};
    for (int i = 1; i <= kRecordBytes; ++i) {
        filler[static_cast<size_t>(i - 1)] = FillerCharacter(i, text[static_cast<size_t>(i - 1)]);
    }
    return filler;
}

// Puts record j's character of each code, raised, over the record's filler.
template <typename Bytes>
constexpr void PutCodeCharacters(Bytes& record, int j,
                                 const std::array<uint8_t, kCodes>& characters) {
    for (int k = 1; k <= kCodes; ++k) {
        record[static_cast<size_t>(Position(j, k) - 1)] = static_cast<typename Bytes::value_type>(
            EncodeCharacter(j, characters[static_cast<size_t>(k - 1)]));
    }
}

// The record that the block carries as first built: all three codes blank, the
// filler made from a date and time of 01-01-1980 00:00:00.
constexpr std::array<uint8_t, kRecordBytes> InitialRecord(int record) {
    constexpr std::string_view kDate = "01-01-1980";
    constexpr std::string_view kTime = "00:00:00";
    std::array<char, kPiecesPerOrder * kDateBytes> text{};
    size_t at = 0;
    for (const Piece piece :
         kOrders[static_cast<size_t>(kOrderOfRecord[static_cast<size_t>(record)])]) {
        for (const char c : piece == Piece::Date ? kDate : kTime) text[at++] = c;
    }
    auto bytes = ShiftFiller(text);
    PutCodeCharacters(bytes, record, {' ', ' ', ' '});
    return bytes;
}

}  // namespace fkmenu::store::security
