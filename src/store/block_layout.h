// The layout of the menu data block: where every field lies, how long it is and
// what it holds as first built. Every read and write of the block takes its
// offsets from here, and the default image that the executable carries is built
// from the same description at compile time.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "store/security_records.h"

namespace fkmenu::store::layout {

inline constexpr uint32_t kBlockBytes = 29066;
inline constexpr uint32_t kGapBytes = 4;    // before every field but the reserved bytes
inline constexpr uint32_t kTextBytes = 28;  // a page title or a description
inline constexpr uint32_t kStepBytes = 40;
inline constexpr int kPages = 4;
inline constexpr int kRows = 12;  // description rows, one per function key
inline constexpr int kKeys = 55;
inline constexpr int kSteps = 12;
inline constexpr int kStepsPerHalf = 6;
inline constexpr int kEscapeKey = 48;
inline constexpr uint32_t kHalfBytes = kStepsPerHalf * kStepBytes;
inline constexpr uint32_t kFirstKeyRecord = 1630;
inline constexpr uint32_t kKeyRecordBytes = 2 * (kHalfBytes + kGapBytes);  // 488

// The widths of the texts the block holds, as the screens edit and show them.
inline constexpr int kTextWidth = static_cast<int>(kTextBytes);
inline constexpr int kStepWidth = static_cast<int>(kStepBytes);
inline constexpr int kCodeWidth = security::kCodeLength;

// Where KeyRecord k (0..54) begins in the block, its first step. The menu
// names a programmable key by this offset (SelectedKey).
constexpr int KeyRecordOffset(int k) {
    return static_cast<int>(kFirstKeyRecord + kKeyRecordBytes * static_cast<uint32_t>(k));
}
// The key whose KeyRecord begins at `offset`.
constexpr int KeyNumberAt(int offset) {
    return (offset - static_cast<int>(kFirstKeyRecord)) / static_cast<int>(kKeyRecordBytes);
}

enum class Content : uint8_t { Texts, SecurityRecord };

// One field: a row of fixed-width text slots, each blank-padded.
struct Field {
    uint32_t offset = 0;  // from the block's first byte
    uint32_t length = 0;
    uint32_t slotBytes = 0;                      // width of one text slot
    std::array<std::string_view, 4> defaults{};  // default texts of the first slots
    Content content = Content::Texts;

    constexpr uint32_t End() const { return offset + length; }
};

// clang-format off
inline constexpr Field kClearFlag{0, 1, 1};  // "X": clear the whole block at the next start
inline constexpr Field kReserved{1, 29, 29};
inline constexpr Field kTitles{34, 112, kTextBytes,
                               {"Primary Menu", "Alternate Menu", "Control Menu", "Shift Menu"}};
// Home, End and Escape, in the order of common::Special.
inline constexpr Field kSpecialDescriptions{150, 84, kTextBytes, {"", "", "Exit to DOS"}};
// clang-format on

// The flag and the reserved bytes, which clearing blanks in one write.
inline constexpr Field kFlagAndReserved{kClearFlag.offset, kReserved.End() - kClearFlag.offset, 1};

// Descriptions of function key n (1..12) on pages 1 to 4.
constexpr Field DescriptionRow(int n) {
    return {static_cast<uint32_t>(122 + 116 * n), 112, kTextBytes};
}

// Steps 1 to 6 (half 0) or 7 to 12 (half 1) of key k (0..54).
constexpr Field KeyRecordHalf(int k, int half) {
    Field field{static_cast<uint32_t>(KeyRecordOffset(k)) +
                    static_cast<uint32_t>(half) * (kHalfBytes + kGapBytes),
                kHalfBytes, kStepBytes};
    if (k == kEscapeKey && half == 0) field.defaults[0] = "CLS";
    return field;
}

// Slot `slot` (0-based) of a field of text slots: one title, one description.
constexpr Field SlotOf(const Field& field, int slot) {
    const uint32_t offset = field.offset + static_cast<uint32_t>(slot) * field.slotBytes;
    return {offset, field.slotBytes, field.slotBytes};
}

// Security record j (0..9).
constexpr Field SecurityRecord(int j) {
    return {static_cast<uint32_t>(28470 + 60 * j),
            security::kRecordBytes,
            security::kRecordBytes,
            {},
            Content::SecurityRecord};
}

inline constexpr size_t kFieldCount = 4 + kRows + 2 * kKeys + security::kRecords;

// Every field in block order.
constexpr std::array<Field, kFieldCount> AllFields() {
    std::array<Field, kFieldCount> fields{};
    size_t at = 0;
    fields[at++] = kClearFlag;
    fields[at++] = kReserved;
    fields[at++] = kTitles;
    fields[at++] = kSpecialDescriptions;
    for (int n = 1; n <= kRows; ++n) fields[at++] = DescriptionRow(n);
    for (int h = 0; h < 2 * kKeys; ++h) fields[at++] = KeyRecordHalf(h / 2, h % 2);
    for (int j = 0; j < security::kRecords; ++j) fields[at++] = SecurityRecord(j);
    return fields;
}

constexpr bool FieldsAreContiguous() {
    constexpr auto fields = AllFields();
    if (fields[0].offset != 0) return false;
    for (size_t i = 1; i < fields.size(); ++i) {
        const uint32_t gap = i == 1 ? 0 : kGapBytes;  // the reserved bytes follow the flag at once
        if (fields[i].offset != fields[i - 1].End() + gap) return false;
        if (fields[i].length % fields[i].slotBytes != 0) return false;
    }
    return fields.back().End() == kBlockBytes;
}

static_assert(FieldsAreContiguous());
static_assert(kTitles.length == kPages * kTextBytes && DescriptionRow(1).length == kTitles.length);
static_assert(kSpecialDescriptions.length == 3 * kTextBytes);
static_assert(KeyRecordHalf(0, 0).length == kStepsPerHalf * kStepBytes);
static_assert(KeyRecordHalf(1, 0).offset - KeyRecordHalf(0, 0).offset == kKeyRecordBytes);
static_assert(KeyRecordHalf(0, 1).offset == KeyRecordHalf(0, 0).End() + kGapBytes);
static_assert(KeyRecordHalf(54, 0).offset == 27982 && KeyRecordHalf(54, 1).End() == 28466);
static_assert(SecurityRecord(0).offset == KeyRecordHalf(kKeys - 1, 0).offset + kKeyRecordBytes);
static_assert(kFlagAndReserved.length == 30);
static_assert(kKeyRecordBytes == 488 && KeyNumberAt(KeyRecordOffset(kKeys - 1)) == kKeys - 1);

using Image = std::array<uint8_t, kBlockBytes>;

// The gap before a field (every field after the reserved bytes): the field's
// length as a 16-bit little-endian number and a zero word.
constexpr std::array<uint8_t, kGapBytes> GapBefore(const Field& field) {
    return {static_cast<uint8_t>(field.length & 0xFF), static_cast<uint8_t>(field.length >> 8), 0,
            0};
}

// The block as first built: the gaps as GapBefore makes them, the reserved bytes
// blank.
constexpr Image BuildDefaultImage() {
    Image image{};
    for (uint8_t& byte : image) byte = ' ';
    constexpr auto fields = AllFields();
    for (size_t i = 0; i < fields.size(); ++i) {
        const Field& field = fields[i];
        if (i > 1) {
            const auto gap = GapBefore(field);
            for (uint32_t b = 0; b < kGapBytes; ++b) image[field.offset - kGapBytes + b] = gap[b];
        }
        if (field.content == Content::SecurityRecord) {
            int j = 0;
            while (SecurityRecord(j).offset != field.offset) ++j;
            const auto record = security::InitialRecord(j);
            for (size_t b = 0; b < record.size(); ++b) image[field.offset + b] = record[b];
            continue;
        }
        for (size_t slot = 0; slot < field.defaults.size(); ++slot) {
            const std::string_view text = field.defaults[slot];
            for (size_t c = 0; c < text.size() && c < field.slotBytes; ++c) {
                image[field.offset + slot * field.slotBytes + c] = static_cast<uint8_t>(text[c]);
            }
        }
    }
    return image;
}

}  // namespace fkmenu::store::layout
