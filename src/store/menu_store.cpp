/*
 * Moves menu texts between the data block inside the program's executable and the shared state
 * that the screens work on. A load reads the whole block once, cuts the titles and descriptions
 * out of it and keeps a copy in loadedBlock_ when the block proves intact. Key steps are fetched
 * for one key at a time, because shared_.KeySteps has room for a single key. Each save lays its
 * texts into a blank buffer first, then opens the file, writes, closes and records the outcome, in
 * that order.
 */
#include "store/menu_store.h"

#include <string>

#include "common/text.h"
#include "store/block_file.h"
#include "store/block_layout.h"

namespace fkmenu::store {
namespace {

using layout::Field;

// Slot `slot` (0-based) of a field's bytes.
std::string Slot(const std::string& bytes, const Field& field, int slot) {
    return bytes.substr(static_cast<size_t>(slot) * field.slotBytes, field.slotBytes);
}

// PlaceAt counts columns from 1, so slot 1 of a field with 28-byte slots begins at column 29.
int SlotColumn(const Field& field, int slot) {
    return slot * static_cast<int>(field.slotBytes) + 1;
}

// KeyRecordOffset does no check of its own: key 55 would give 1630 + 488 * 55 = 28470, the first
// security record.
bool IsKeyNumber(int k) {
    return k >= 0 && k < layout::kKeys;
}

// The whole block as one field, for one read of all of it.
constexpr Field kWholeBlock{0, layout::kBlockBytes, layout::kBlockBytes};

// Whether `bytes` hold a block of this layout: every gap between the fields as the
// block is built with it, which no save writes.
bool ReadsAsBlock(std::string_view bytes) {
    if (bytes.size() != layout::kBlockBytes) return false;
    constexpr auto fields = layout::AllFields();
    for (size_t i = 2; i < fields.size(); ++i) {  // the reserved bytes follow the flag at once
        const auto gap = layout::GapBefore(fields[i]);
        // For the titles at offset 34 this is 30, and the four bytes from there must be 112, 0, 0,
        // 0.
        const uint32_t at = fields[i].offset - layout::kGapBytes;
        for (uint32_t b = 0; b < layout::kGapBytes; ++b) {
            if (static_cast<uint8_t>(bytes[at + b]) != gap[b]) return false;
        }
    }
    return true;
}

std::string FieldOf(std::string_view block, const Field& field) {
    return std::string(block.substr(field.offset, field.length));
}

}  // namespace

// Texts are joined raw, padding included, while the codes are decoded and collected apart from
// them. A block of the wrong size gives empty content.
MenuContent ContentOf(std::string_view block) {
    MenuContent content;
    if (block.size() != layout::kBlockBytes) return content;
    for (const Field& field : layout::AllFields()) {
        if (field.content == layout::Content::SecurityRecord) {
            // A Field does not carry its record number, which decoding needs, so it is found again
            // from the offset. The search ends because AllFields takes these offsets from
            // SecurityRecord.
            int j = 0;
            while (layout::SecurityRecord(j).offset != field.offset) ++j;
            for (int k = 1; k <= security::kCodes; ++k) {
                const auto stored = static_cast<uint8_t>(
                    block[field.offset + static_cast<uint32_t>(security::Position(j, k) - 1)]);
                content.codes += static_cast<char>(security::DecodeCharacter(j, stored));
            }
        } else if (field.offset >= layout::kTitles.offset) {
            // Everything from offset 34 on counts, key steps as well as titles and descriptions;
            // the clear flag and the reserved bytes are left out.
            content.texts += block.substr(field.offset, field.length);
        }
    }
    return content;
}

MenuStore::MenuStore(files::FileServices& files, common::SharedState& shared)
    : files_(files), shared_(shared) {}

void MenuStore::LoadMenuData(LoadHooks& hooks) {
    Load(hooks, true);
}

// With mayClear set, an "X" in the flag leads through ClearMenuData back to here with mayClear
// false, so there is at most one clearing per load and PrepareClockTexts runs once.
void MenuStore::Load(LoadHooks& hooks, bool mayClear) {
    // The whole block in one read, each field taken from it as from its own read
    // into blanks: what the page is drawn from is kept, to tell later whether the
    // file has changed since.
    BlockFile file(files_, shared_);
    const std::string block = file.Read(kWholeBlock);
    if (FieldOf(block, layout::kClearFlag) == "X" && mayClear) {
        loadedBlock_.reset();
        ClearMenuData(file, hooks);
        return;
    }
    // The texts are taken even from a block that fails the checks below; only the copy kept for
    // comparison needs a complete read and intact gaps.
    TakeTexts(block);
    loadedBlock_.reset();
    if (file.ReadsWentThrough() && ReadsAsBlock(block)) loadedBlock_ = block;
    file.Close();
    hooks.PrepareClockTexts();
}

// Blanks the fields one by one and steps over the gaps between them, since ReadsAsBlock would
// reject a block whose gaps were overwritten. The security records are left to the hook.
void MenuStore::ClearMenuData(BlockFile& file, LoadHooks& hooks) {
    const auto blanks = [](const Field& field) { return std::string(field.length, ' '); };
    file.Write(layout::kFlagAndReserved, blanks(layout::kFlagAndReserved));
    file.Write(layout::kTitles, blanks(layout::kTitles));
    file.Write(layout::kSpecialDescriptions, blanks(layout::kSpecialDescriptions));
    for (int n = 1; n <= layout::kRows; ++n) {
        file.Write(layout::DescriptionRow(n), blanks(layout::DescriptionRow(n)));
    }
    for (int h = 0; h < 2 * layout::kKeys; ++h) {
        const Field half = layout::KeyRecordHalf(h / 2, h % 2);
        file.Write(half, blanks(half));
    }
    file.Close();
    // The clearing and the saving of the blank codes count as one save.
    file.RecordSaveOutcome();
    hooks.SaveBlankSecurityCodes();
    // The hook may have recorded an outcome of its own. An error from the clearing came first and
    // is put back over it; otherwise the hook's outcome stands.
    if (file.FirstError() != 0) file.RecordSaveOutcome();
    // Where the clearing did not reach the file (a full disk, say), clearing
    // again would fail the same way for ever; the block is loaded as it stands.
    Load(hooks, false);
}

// The steps are emptied before the number is checked, so an invalid key leaves no steps of the
// previous key behind.
void MenuStore::LoadKeyRecord(int keyNumber) {
    for (std::string& step : shared_.KeySteps) step.clear();
    if (!IsKeyNumber(keyNumber)) return;
    BlockFile file(files_, shared_);
    const std::string first = file.Read(layout::KeyRecordHalf(keyNumber, 0));
    const std::string second = file.Read(layout::KeyRecordHalf(keyNumber, 1));
    file.Close();
    for (int i = 1; i <= layout::kSteps; ++i) {
        const bool inFirst = i <= layout::kStepsPerHalf;
        const Field half = layout::KeyRecordHalf(keyNumber, inFirst ? 0 : 1);
        // Step 7 is slot 0 of the second half, step 12 its slot 5.
        const int slot = (i - 1) % layout::kStepsPerHalf;
        shared_.KeySteps[static_cast<size_t>(i)] =
            common::Trim(Slot(inFirst ? first : second, half, slot));
    }
}

// Uses the caller's opening and leaves it open. A failed read or a wrong gap gives nullopt, never
// a partly blank block.
std::optional<std::string> MenuStore::ReadBlock(BlockFile& file) {
    std::string block = file.Read(kWholeBlock);
    if (!file.ReadsWentThrough() || !ReadsAsBlock(block)) return std::nullopt;
    return block;
}

std::optional<std::string> MenuStore::ReadBlock() {
    BlockFile file(files_, shared_);
    std::optional<std::string> block = ReadBlock(file);
    file.Close();
    return block;
}

// Descriptions and titles keep their padding to 28 characters, unlike key steps, which are
// trimmed. A block of the wrong size leaves the shared texts as they were.
void MenuStore::TakeTexts(std::string_view block) {
    if (block.size() != layout::kBlockBytes) return;
    const std::string titles = FieldOf(block, layout::kTitles);
    for (int p = 1; p <= layout::kPages; ++p) {
        shared_.PageTitle[static_cast<size_t>(p)] = Slot(titles, layout::kTitles, p - 1);
    }
    const std::string specials = FieldOf(block, layout::kSpecialDescriptions);
    for (const auto which :
         {common::Special::Home, common::Special::End, common::Special::Escape}) {
        shared_.Description(which) =
            Slot(specials, layout::kSpecialDescriptions, static_cast<int>(which));
    }
    for (int n = 1; n <= layout::kRows; ++n) {
        const Field row = layout::DescriptionRow(n);
        // One row holds the same function key's descriptions for all four pages; page 3 is slot 2,
        // bytes 56 to 83 of the row.
        const std::string descriptions = FieldOf(block, row);
        for (int p = 1; p <= layout::kPages; ++p) {
            shared_.KeyDescription[static_cast<size_t>(p)][static_cast<size_t>(n)] =
                Slot(descriptions, row, p - 1);
        }
    }
}

// Gives the same result as LoadKeyRecord, but from a block already in memory, without opening the
// file.
void MenuStore::TakeKeySteps(std::string_view block, int keyNumber) {
    for (std::string& step : shared_.KeySteps) step.clear();
    if (!IsKeyNumber(keyNumber) || block.size() != layout::kBlockBytes) return;
    for (int i = 1; i <= layout::kSteps; ++i) {
        const Field half = layout::KeyRecordHalf(keyNumber, i <= layout::kStepsPerHalf ? 0 : 1);
        const int slot = (i - 1) % layout::kStepsPerHalf;
        shared_.KeySteps[static_cast<size_t>(i)] =
            common::Trim(Slot(FieldOf(block, half), half, slot));
    }
}

void MenuStore::LoadText(const Field& slot, std::string& text) {
    BlockFile file(files_, shared_);
    const std::string bytes = file.Read(slot);
    file.Close();
    // After a failed read the buffer may hold blanks, so the text in memory is kept instead.
    if (file.ReadsWentThrough()) text = bytes;
}

void MenuStore::LoadTitle(int page) {
    if (page < 1 || page > layout::kPages) return;
    LoadText(layout::SlotOf(layout::kTitles, page - 1),
             shared_.PageTitle[static_cast<size_t>(page)]);
}

void MenuStore::LoadDescription(int page, int row) {
    if (page < 1 || page > layout::kPages || row < 1 || row > layout::kRows) return;
    // Page 2 of row 3 lies at 122 + 116 * 3 + 28 = 498.
    LoadText(layout::SlotOf(layout::DescriptionRow(row), page - 1),
             shared_.KeyDescription[static_cast<size_t>(page)][static_cast<size_t>(row)]);
}

void MenuStore::LoadSpecialDescription(common::Special which) {
    LoadText(layout::SlotOf(layout::kSpecialDescriptions, static_cast<int>(which)),
             shared_.Description(which));
}

// Writes all four titles from memory, including those not edited; SaveTitle touches just one slot.
void MenuStore::SaveTitles() {
    std::string titles(layout::kTitles.length, ' ');
    for (int p = 1; p <= layout::kPages; ++p) {
        // PlaceAt stops at the end of the buffer, not of the slot, so each title must be at most
        // 28 characters to stay out of the next one.
        PlaceAt(titles, SlotColumn(layout::kTitles, p - 1),
                shared_.PageTitle[static_cast<size_t>(p)]);
    }
    BlockFile file(files_, shared_);
    file.Write(layout::kTitles, titles);
    file.Close();
    file.RecordSaveOutcome();
}

void MenuStore::SaveDescriptionRow(int row) {
    if (row < 1 || row > layout::kRows) return;
    const Field field = layout::DescriptionRow(row);
    std::string descriptions(field.length, ' ');
    for (int p = 1; p <= layout::kPages; ++p) {
        PlaceAt(descriptions, SlotColumn(field, p - 1),
                shared_.KeyDescription[static_cast<size_t>(p)][static_cast<size_t>(row)]);
    }
    BlockFile file(files_, shared_);
    file.Write(field, descriptions);
    file.Close();
    file.RecordSaveOutcome();
}

void MenuStore::SaveSpecialDescriptions() {
    const Field& field = layout::kSpecialDescriptions;
    std::string specials(field.length, ' ');
    for (const auto which :
         {common::Special::Home, common::Special::End, common::Special::Escape}) {
        PlaceAt(specials, SlotColumn(field, static_cast<int>(which)), shared_.Description(which));
    }
    BlockFile file(files_, shared_);
    file.Write(field, specials);
    file.Close();
    file.RecordSaveOutcome();
}

// The buffer is exactly one slot, so a short text is padded with blanks, which also erase the old
// text's tail, and a long one is cut.
void MenuStore::SaveText(const Field& slot, const std::string& text) {
    std::string bytes(slot.length, ' ');
    PlaceAt(bytes, 1, text);
    BlockFile file(files_, shared_);
    file.Write(slot, bytes);
    file.Close();
    file.RecordSaveOutcome();
}

void MenuStore::SaveTitle(int page) {
    if (page < 1 || page > layout::kPages) return;
    SaveText(layout::SlotOf(layout::kTitles, page - 1),
             shared_.PageTitle[static_cast<size_t>(page)]);
}

void MenuStore::SaveDescription(int page, int row) {
    if (page < 1 || page > layout::kPages || row < 1 || row > layout::kRows) return;
    SaveText(layout::SlotOf(layout::DescriptionRow(row), page - 1),
             shared_.KeyDescription[static_cast<size_t>(page)][static_cast<size_t>(row)]);
}

void MenuStore::SaveSpecialDescription(common::Special which) {
    SaveText(layout::SlotOf(layout::kSpecialDescriptions, static_cast<int>(which)),
             shared_.Description(which));
}

// Stores whatever KeySteps holds under the given key, so the steps there must belong to that key.
void MenuStore::SaveKeyRecord(int keyNumber) {
    if (!IsKeyNumber(keyNumber)) return;
    std::string halves[2];
    for (int half = 0; half < 2; ++half) {
        const Field field = layout::KeyRecordHalf(keyNumber, half);
        halves[half].assign(field.length, ' ');
        for (int slot = 0; slot < layout::kStepsPerHalf; ++slot) {
            // Half 1, slot 2 is step 9, placed at column 81 of the second half.
            const int step = half * layout::kStepsPerHalf + slot + 1;
            PlaceAt(halves[half], SlotColumn(field, slot),
                    shared_.KeySteps[static_cast<size_t>(step)]);
        }
    }
    BlockFile file(files_, shared_);
    // Two writes skip the gap between the halves; sharing one opening, they report a single
    // outcome with the first error of either.
    file.Write(layout::KeyRecordHalf(keyNumber, 0), halves[0]);
    file.Write(layout::KeyRecordHalf(keyNumber, 1), halves[1]);
    file.Close();
    file.RecordSaveOutcome();
}

}  // namespace fkmenu::store
