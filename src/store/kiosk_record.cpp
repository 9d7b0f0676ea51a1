#include "store/kiosk_record.h"

#include <algorithm>

namespace fkmenu::store {
namespace {

// clang-format off
// The layout: the mark, the format, whether a kiosk table is stored, the length of
// the texts that follow, the idle logout, then the texts, each as a 16-bit length
// and its bytes: log, drive_c, the number of master codes and each code. The rest
// is zero. Numbers are little-endian.
constexpr size_t kMarkBytes = 16;
constexpr size_t kFormatAt = 16;
constexpr size_t kPresentAt = 17;
constexpr size_t kTextsLengthAt = 18;
constexpr size_t kIdleLogoutAt = 20;
constexpr size_t kTextsAt = 24;
constexpr uint8_t kFormat = 1;
// clang-format on

// The record as a plain aggregate, so that the executable's copy can be volatile:
// its bytes are what the file held when it was loaded, never what this build
// was compiled with, so no read of them may be folded away.
struct RecordBytes {
    uint8_t bytes[kKioskRecordBytes];  // NOLINT: the one array that must be volatile
};

constexpr RecordBytes BuildEmptyRecord() {
    RecordBytes record{};
    constexpr std::array<uint8_t, kMarkBytes> kMark = {0x8B, 'f', 'k', 'm', 'e', 'n',  'u',  '-',
                                                       'k',  'i', 'o', 's', 'k', 0x1A, 0x93, 0x5C};
    for (size_t i = 0; i < kMarkBytes; ++i) record.bytes[i] = kMark[i];
    record.bytes[kFormatAt] = kFormat;
    return record;
}

// In initialised data so that it lies in the file, where --import rewrites it.
[[gnu::used]] alignas(16) constinit const volatile RecordBytes kOwnRecord = BuildEmptyRecord();

class Writer {
public:
    explicit Writer(KioskRecord& record) : record_(record) {}
    bool Number16(size_t value) {
        if (value > UINT16_MAX || at_ + 2 > record_.size()) return false;
        record_[at_++] = static_cast<uint8_t>(value & 0xFFu);
        record_[at_++] = static_cast<uint8_t>(value >> 8);
        return true;
    }
    bool Text(std::string_view text) {
        if (!Number16(text.size()) || at_ + text.size() > record_.size()) return false;
        for (const char c : text) record_[at_++] = static_cast<uint8_t>(c);
        return true;
    }
    size_t At() const { return at_; }

private:
    KioskRecord& record_;
    size_t at_ = kTextsAt;
};

class Reader {
public:
    Reader(std::string_view bytes, size_t end) : bytes_(bytes), end_(end) {}
    std::optional<size_t> Number16() {
        if (at_ + 2 > end_) return std::nullopt;
        const size_t value = static_cast<uint8_t>(bytes_[at_]) |
                             static_cast<size_t>(static_cast<uint8_t>(bytes_[at_ + 1])) << 8;
        at_ += 2;
        return value;
    }
    std::optional<std::string> Text() {
        const std::optional<size_t> length = Number16();
        if (!length || at_ + *length > end_) return std::nullopt;
        std::string text(bytes_.substr(at_, *length));
        at_ += *length;
        return text;
    }

private:
    std::string_view bytes_;
    size_t end_;
    size_t at_ = kTextsAt;
};

uint32_t Number32At(std::string_view bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    }
    return value;
}

}  // namespace

std::optional<KioskRecord> EncodeKioskRecord(const std::optional<KioskSettings>& settings) {
    KioskRecord record{};
    for (size_t i = 0; i < kTextsAt; ++i) record[i] = kOwnRecord.bytes[i];
    record[kPresentAt] = 0;
    for (size_t i = kTextsLengthAt; i < kTextsAt; ++i) record[i] = 0;
    if (!settings) return record;
    if (settings->idleLogoutSeconds < 0) return std::nullopt;
    record[kPresentAt] = 1;
    const auto seconds = static_cast<uint32_t>(settings->idleLogoutSeconds);
    for (size_t i = 0; i < 4; ++i) {
        record[kIdleLogoutAt + i] = static_cast<uint8_t>((seconds >> (8 * i)) & 0xFFu);
    }
    Writer writer(record);
    bool fits = writer.Text(settings->log) && writer.Text(settings->driveC) &&
                writer.Number16(settings->masterCodes.size());
    for (const std::string& code : settings->masterCodes) fits = fits && writer.Text(code);
    if (!fits) return std::nullopt;
    const size_t length = writer.At() - kTextsAt;
    record[kTextsLengthAt] = static_cast<uint8_t>(length & 0xFFu);
    record[kTextsLengthAt + 1] = static_cast<uint8_t>(length >> 8);
    return record;
}

bool ReadsAsKioskRecord(std::string_view bytes) {
    if (bytes.size() != kKioskRecordBytes) return false;
    for (size_t i = 0; i < kMarkBytes; ++i) {
        if (static_cast<uint8_t>(bytes[i]) != kOwnRecord.bytes[i]) return false;
    }
    return static_cast<uint8_t>(bytes[kFormatAt]) == kFormat;
}

bool MarksKioskCopy(std::string_view bytes) {
    return ReadsAsKioskRecord(bytes) && bytes[kPresentAt] != 0;
}

std::optional<KioskSettings> DecodeKioskRecord(std::string_view bytes) {
    if (!MarksKioskCopy(bytes)) return std::nullopt;
    const size_t length = static_cast<uint8_t>(bytes[kTextsLengthAt]) |
                          static_cast<size_t>(static_cast<uint8_t>(bytes[kTextsLengthAt + 1])) << 8;
    if (kTextsAt + length > bytes.size()) return std::nullopt;
    const uint32_t seconds = Number32At(bytes, kIdleLogoutAt);
    if (seconds > static_cast<uint32_t>(kMostIdleLogoutSeconds)) return std::nullopt;
    KioskSettings settings;
    settings.idleLogoutSeconds = static_cast<int>(seconds);
    Reader reader(bytes, kTextsAt + length);
    std::optional<std::string> log = reader.Text();
    std::optional<std::string> driveC = reader.Text();
    const std::optional<size_t> codes = reader.Number16();
    if (!log || !driveC || !codes) return std::nullopt;
    settings.log = std::move(*log);
    settings.driveC = std::move(*driveC);
    for (size_t i = 0; i < *codes; ++i) {
        std::optional<std::string> code = reader.Text();
        if (!code) return std::nullopt;
        settings.masterCodes.push_back(std::move(*code));
    }
    return settings;
}

std::string KioskRecordMark() {
    std::string mark(kMarkBytes, '\0');
    for (size_t i = 0; i < kMarkBytes; ++i) mark[i] = static_cast<char>(kOwnRecord.bytes[i]);
    return mark;
}

KioskRecord OwnKioskRecord() {
    KioskRecord record{};
    for (size_t i = 0; i < record.size(); ++i) record[i] = kOwnRecord.bytes[i];
    return record;
}

const void* OwnKioskRecordAddress() {
    return const_cast<const RecordBytes*>(&kOwnRecord);
}

bool OwnCopyIsKiosk() {
    const KioskRecord record = OwnKioskRecord();
    return MarksKioskCopy({reinterpret_cast<const char*>(record.data()), record.size()});
}

std::optional<KioskSettings> OwnKioskSettings() {
    const KioskRecord record = OwnKioskRecord();
    return DecodeKioskRecord({reinterpret_cast<const char*>(record.data()), record.size()});
}

}  // namespace fkmenu::store
