#include "edit/stored_codes.h"

#include <array>

#include "common/text.h"
#include "store/block_file.h"
#include "store/block_layout.h"
#include "store/security_records.h"

namespace fkmenu::edit {
namespace security = store::security;

namespace {

// Keeps the last two decimal digits, with a leading zero: 7 gives "07". Hundreds are dropped, so
// MakeFiller passes a year in two halves, 1991 as 19 and 91.
std::string TwoDigits(int n) {
    return std::string{static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
}

}  // namespace

StoredCodes::StoredCodes(files::FileServices& files, common::SharedState& shared,
                         pc::Machine& machine)
    : files_(files), shared_(shared), machine_(machine) {}

std::string StoredCodes::MakeFiller(int order) {
    if (order < 0 || order >= security::kFillerOrders) return {};
    std::string text;
    for (const security::Piece piece : security::kOrders[static_cast<size_t>(order)]) {
        if (piece == security::Piece::Date) {
            const pc::Machine::DosDate date = machine_.GetDate();
            text += TwoDigits(date.month) + "-" + TwoDigits(date.day) + "-" +
                    TwoDigits(date.year / 100) + TwoDigits(date.year % 100);
        } else {
            const pc::Machine::DosTime time = machine_.GetTime();
            text +=
                TwoDigits(time.hour) + ":" + TwoDigits(time.minute) + ":" + TwoDigits(time.second);
        }
    }
    const auto filler = security::ShiftFiller(text);
    return {filler.begin(), filler.end()};
}

StoredCodes::Codes StoredCodes::ReadCodes(store::BlockFile& file) {
    return DecodeCodes([&file](int j) { return file.Read(store::layout::SecurityRecord(j)); });
}

template <typename Records>
StoredCodes::Codes StoredCodes::DecodeCodes(const Records& records) {
    // Each record holds character j of every code: it is read once for all three.
    Codes codes;
    codes.fill(std::string(security::kCodeLength, ' '));
    for (int j = 0; j < security::kRecords; ++j) {
        const std::string record = records(j);
        for (int k = 1; k <= security::kCodes; ++k) {
            const auto stored =
                static_cast<uint8_t>(record[static_cast<size_t>(security::Position(j, k) - 1)]);
            codes[static_cast<size_t>(k - 1)][static_cast<size_t>(j)] =
                static_cast<char>(security::DecodeCharacter(j, stored));
        }
    }
    return codes;
}

void StoredCodes::WriteCodes(store::BlockFile& file, const Codes& codes) {
    for (int j = 0; j < security::kRecords; ++j) {
        // The filler has to be there first, as the code characters are put into it.
        std::string record = MakeFiller(security::kOrderOfRecord[static_cast<size_t>(j)]);
        std::array<uint8_t, security::kCodes> characters{};
        for (int k = 0; k < security::kCodes; ++k) {
            characters[static_cast<size_t>(k)] =
                static_cast<uint8_t>(codes[static_cast<size_t>(k)][static_cast<size_t>(j)]);
        }
        security::PutCodeCharacters(record, j, characters);
        file.Write(store::layout::SecurityRecord(j), record);
    }
}

void StoredCodes::SaveSecurityCodes() {
    Codes codes;
    for (int k = 1; k <= security::kCodes; ++k) {
        // WriteCodes indexes each code up to its tenth character, so a shorter one must be padded.
        codes[static_cast<size_t>(k - 1)] =
            common::PadTo(shared_.SecurityCodes[static_cast<size_t>(k)], security::kCodeLength);
    }
    store::BlockFile file(files_, shared_);
    WriteCodes(file, codes);
    file.Close();
    file.RecordSaveOutcome();
}

// With only changed[2] set, codes 1 and 3 come from the records and code 2 from SecurityCodes.
// Element 0 is not looked at. True means that a save was attempted, not that it succeeded.
bool StoredCodes::SaveChangedCodes(const std::array<bool, 4>& changed) {
    if (!changed[1] && !changed[2] && !changed[3]) return false;
    store::BlockFile file(files_, shared_);
    Codes codes = ReadCodes(file);
    for (int k = 1; k <= security::kCodes; ++k) {
        // What cannot be read is kept as this instance holds it, never blanked.
        if (changed[static_cast<size_t>(k)] || !file.ReadsWentThrough()) {
            codes[static_cast<size_t>(k - 1)] =
                common::PadTo(shared_.SecurityCodes[static_cast<size_t>(k)], security::kCodeLength);
        }
    }
    WriteCodes(file, codes);
    file.Close();
    file.RecordSaveOutcome();
    for (int k = 1; k <= security::kCodes; ++k) {
        shared_.SecurityCodes[static_cast<size_t>(k)] =
            common::Trim(codes[static_cast<size_t>(k - 1)]);
    }
    return true;
}

void StoredCodes::TakeSecurityCodes(std::string_view block) {
    if (block.size() != store::layout::kBlockBytes) return;
    const Codes codes = DecodeCodes([block](int j) {
        const store::layout::Field field = store::layout::SecurityRecord(j);
        return std::string(block.substr(field.offset, field.length));
    });
    for (int k = 1; k <= security::kCodes; ++k) {
        shared_.SecurityCodes[static_cast<size_t>(k)] =
            common::Trim(codes[static_cast<size_t>(k - 1)]);
    }
}

void StoredCodes::LoadSecurityCodes() {
    store::BlockFile file(files_, shared_);
    const Codes codes = ReadCodes(file);
    file.Close();
    // The test covers the whole read, so the codes are replaced together or not at all.
    if (!file.ReadsWentThrough()) return;
    for (int k = 1; k <= security::kCodes; ++k) {
        shared_.SecurityCodes[static_cast<size_t>(k)] =
            common::Trim(codes[static_cast<size_t>(k - 1)]);
    }
}

}  // namespace fkmenu::edit
