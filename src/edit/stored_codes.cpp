#include "edit/stored_codes.h"

#include <array>

#include "common/text.h"
#include "store/block_file.h"
#include "store/block_layout.h"
#include "store/security_records.h"

namespace fkmenu::edit {
namespace security = store::security;

namespace {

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

void StoredCodes::SaveSecurityCodes() {
    std::array<std::string, security::kCodes> codes;
    for (int k = 1; k <= security::kCodes; ++k) {
        codes[static_cast<size_t>(k - 1)] =
            common::PadTo(shared_.SecurityCodes[static_cast<size_t>(k)], security::kCodeLength);
    }
    store::BlockFile file(files_, shared_);
    for (int j = 0; j < security::kRecords; ++j) {
        std::string record = MakeFiller(security::kOrderOfRecord[static_cast<size_t>(j)]);
        std::array<uint8_t, security::kCodes> characters{};
        for (int k = 0; k < security::kCodes; ++k) {
            characters[static_cast<size_t>(k)] =
                static_cast<uint8_t>(codes[static_cast<size_t>(k)][static_cast<size_t>(j)]);
        }
        security::PutCodeCharacters(record, j, characters);
        file.Write(store::layout::SecurityRecord(j), record);
    }
    file.Close();
    file.RecordSaveOutcome();
}

void StoredCodes::LoadSecurityCodes() {
    // Each record holds character j of every code: it is read once for all three.
    std::array<std::string, security::kCodes> codes;
    codes.fill(std::string(security::kCodeLength, ' '));
    store::BlockFile file(files_, shared_);
    for (int j = 0; j < security::kRecords; ++j) {
        const std::string record = file.Read(store::layout::SecurityRecord(j));
        for (int k = 1; k <= security::kCodes; ++k) {
            const auto stored =
                static_cast<uint8_t>(record[static_cast<size_t>(security::Position(j, k) - 1)]);
            codes[static_cast<size_t>(k - 1)][static_cast<size_t>(j)] =
                static_cast<char>(security::DecodeCharacter(j, stored));
        }
    }
    file.Close();
    for (int k = 1; k <= security::kCodes; ++k) {
        shared_.SecurityCodes[static_cast<size_t>(k)] =
            common::Trim(codes[static_cast<size_t>(k - 1)]);
    }
}

}  // namespace fkmenu::edit
