/*
 * Moves menu texts and key steps between the shared in-memory state and fixed-width fields of the
 * block in the program's file. A load reads a whole field and cuts it into slots; a save starts
 * from blanks of the field's full length, places the texts at their columns and writes the result
 * over the old bytes. A save records its outcome only after its file is closed. A load that finds
 * the clear flag turns into a clearing, which ends by loading once more with clearing barred.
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
    // The start must not lie past the end of `bytes`, or substr throws, so `bytes` has to be the
    // whole field as read. With slots of 40 bytes, slot 2 is bytes 80 to 119.
    return bytes.substr(static_cast<size_t>(slot) * field.slotBytes, field.slotBytes);
}

// PlaceAt counts columns from 1 while slots count from 0: with slots of 40 bytes, slot 0 starts at
// column 1 and slot 2 at column 81.
int SlotColumn(const Field& field, int slot) {
    return slot * static_cast<int>(field.slotBytes) + 1;
}

bool IsKeyNumber(int k) {
    return k >= 0 && k < layout::kKeys;
}

}  // namespace

MenuStore::MenuStore(files::FileServices& files, common::SharedState& shared)
    : files_(files), shared_(shared) {}

void MenuStore::LoadMenuData(LoadHooks& hooks) {
    Load(hooks, true);
}

void MenuStore::Load(LoadHooks& hooks, bool mayClear) {
    BlockFile file(files_, shared_);
    // The flag is looked at before any shared text is changed. With `mayClear` false an "X" is
    // ignored, which keeps Load and ClearMenuData from calling each other without end.
    if (file.Read(layout::kClearFlag) == "X" && mayClear) {
        // ClearMenuData closes this file and does the loading itself, so nothing is left to do
        // here.
        ClearMenuData(file, hooks);
        return;
    }
    const std::string titles = file.Read(layout::kTitles);
    for (int p = 1; p <= layout::kPages; ++p) {
        // The shared arrays count pages from 1, the slots from 0.
        shared_.PageTitle[static_cast<size_t>(p)] = Slot(titles, layout::kTitles, p - 1);
    }
    const std::string specials = file.Read(layout::kSpecialDescriptions);
    // The value of each Special is also its slot number in the field, so renumbering the enum
    // would move the texts in the file.
    for (const auto which :
         {common::Special::Home, common::Special::End, common::Special::Escape}) {
        shared_.Description(which) =
            Slot(specials, layout::kSpecialDescriptions, static_cast<int>(which));
    }
    // The file keeps one field per row, with that row's text for each page side by side, so one
    // read serves every page.
    for (int n = 1; n <= layout::kRows; ++n) {
        const Field row = layout::DescriptionRow(n);
        const std::string descriptions = file.Read(row);
        for (int p = 1; p <= layout::kPages; ++p) {
            shared_.KeyDescription[static_cast<size_t>(p)][static_cast<size_t>(n)] =
                Slot(descriptions, row, p - 1);
        }
    }
    file.Close();
    hooks.PrepareClockTexts();
}

void MenuStore::ClearMenuData(BlockFile& file, LoadHooks& hooks) {
    const auto blanks = [](const Field& field) { return std::string(field.length, ' '); };
    file.Write(layout::kFlagAndReserved, blanks(layout::kFlagAndReserved));
    file.Write(layout::kTitles, blanks(layout::kTitles));
    file.Write(layout::kSpecialDescriptions, blanks(layout::kSpecialDescriptions));
    for (int n = 1; n <= layout::kRows; ++n) {
        file.Write(layout::DescriptionRow(n), blanks(layout::DescriptionRow(n)));
    }
    // h counts record halves over all keys: h = 7 is key 3 (7 / 2), second half (7 % 2).
    for (int h = 0; h < 2 * layout::kKeys; ++h) {
        const Field half = layout::KeyRecordHalf(h / 2, h % 2);
        file.Write(half, blanks(half));
    }
    file.Close();
    // The clearing and the saving of the blank codes count as one save.
    file.RecordSaveOutcome();
    hooks.SaveBlankSecurityCodes();
    // Saving the codes may leave its own outcome in the shared state, so an error of the clearing
    // is recorded again to be the one that stays. Without such an error, the outcome of the code
    // saving is kept.
    if (file.FirstError() != 0) file.RecordSaveOutcome();
    // Where the clearing did not reach the file (a full disk, say), clearing
    // again would fail the same way for ever; the block is loaded as it stands.
    Load(hooks, false);
}

void MenuStore::LoadKeyRecord(int keyNumber) {
    // Emptied before the number is checked, so an unknown key shows no steps left over from the
    // key loaded before.
    for (std::string& step : shared_.KeySteps) step.clear();
    if (!IsKeyNumber(keyNumber)) return;
    BlockFile file(files_, shared_);
    const std::string first = file.Read(layout::KeyRecordHalf(keyNumber, 0));
    const std::string second = file.Read(layout::KeyRecordHalf(keyNumber, 1));
    file.Close();
    for (int i = 1; i <= layout::kSteps; ++i) {
        // With six steps to a half, step 8 lies in the second half at slot (8 - 1) % 6 = 1.
        const bool inFirst = i <= layout::kStepsPerHalf;
        const Field half = layout::KeyRecordHalf(keyNumber, inFirst ? 0 : 1);
        const int slot = (i - 1) % layout::kStepsPerHalf;
        shared_.KeySteps[static_cast<size_t>(i)] =
            common::Trim(Slot(inFirst ? first : second, half, slot));
    }
}

void MenuStore::LoadText(const Field& slot, std::string& text) {
    BlockFile file(files_, shared_);
    const std::string bytes = file.Read(slot);
    file.Close();
    // A failed read gives blanks, which would wipe the text in memory, so the bytes are taken over
    // only when the reads succeeded.
    if (file.ReadsWentThrough()) text = bytes;
}

void MenuStore::LoadTitle(int page) {
    if (page < 1 || page > layout::kPages) return;
    LoadText(layout::SlotOf(layout::kTitles, page - 1),
             shared_.PageTitle[static_cast<size_t>(page)]);
}

void MenuStore::LoadDescription(int page, int row) {
    if (page < 1 || page > layout::kPages || row < 1 || row > layout::kRows) return;
    LoadText(layout::SlotOf(layout::DescriptionRow(row), page - 1),
             shared_.KeyDescription[static_cast<size_t>(page)][static_cast<size_t>(row)]);
}

void MenuStore::LoadSpecialDescription(common::Special which) {
    LoadText(layout::SlotOf(layout::kSpecialDescriptions, static_cast<int>(which)),
             shared_.Description(which));
}

// Writes the titles of all pages as they stand in memory, also over one that another instance has
// saved since; SaveTitle leaves the other slots alone.
void MenuStore::SaveTitles() {
    std::string titles(layout::kTitles.length, ' ');
    for (int p = 1; p <= layout::kPages; ++p) {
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

void MenuStore::SaveText(const Field& slot, const std::string& text) {
    // Blanks fill the whole slot first, so a shorter text leaves no tail of the longer one it
    // replaces.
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

void MenuStore::SaveKeyRecord(int keyNumber) {
    if (!IsKeyNumber(keyNumber)) return;
    std::string halves[2];
    for (int half = 0; half < 2; ++half) {
        const Field field = layout::KeyRecordHalf(keyNumber, half);
        halves[half].assign(field.length, ' ');
        for (int slot = 0; slot < layout::kStepsPerHalf; ++slot) {
            // The reverse of the split in LoadKeyRecord: half 1, slot 1 gives step 1 * 6 + 1 + 1 =
            // 8.
            const int step = half * layout::kStepsPerHalf + slot + 1;
            PlaceAt(halves[half], SlotColumn(field, slot),
                    shared_.KeySteps[static_cast<size_t>(step)]);
        }
    }
    BlockFile file(files_, shared_);
    file.Write(layout::KeyRecordHalf(keyNumber, 0), halves[0]);
    file.Write(layout::KeyRecordHalf(keyNumber, 1), halves[1]);
    file.Close();
    // The halves are two separate writes, but one outcome is recorded for both.
    file.RecordSaveOutcome();
}

}  // namespace fkmenu::store
