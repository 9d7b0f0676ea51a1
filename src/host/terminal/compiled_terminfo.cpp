/*
 * Walks the bytes of a compiled entry once, front to back, keeping only offsets, counts and views
 * into them. Open checks the header and lets ReadSection bound each part of a section against the
 * bytes left; ReadExtended does the same for the optional second section, then finds where its
 * names begin. The later lookups check an index, and a string's offset, but otherwise read
 * straight from the recorded positions, so they rely on those steps having succeeded. Nothing is
 * copied: the result is valid only as long as the caller's bytes.
 */
#include "host/terminal/compiled_terminfo.h"

#include <algorithm>

namespace fkmenu::host::terminal {

namespace {

constexpr int kLegacyMagic = 0432;     // numbers as 16-bit words
constexpr int kExtendedMagic = 01036;  // numbers as 32-bit words

// Reads both bytes unchecked, so at + 1 must be in range. The sign matters: FF FF gives -1, which
// the number and string lookups take as absent.
int LittleShort(std::string_view bytes, size_t at) {
    const auto low = static_cast<uint8_t>(bytes[at]);
    const auto high = static_cast<uint8_t>(bytes[at + 1]);
    return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
}

// The NUL-terminated string at `offset` of a string table; empty when out of range.
std::optional<std::string_view> TableView(std::string_view table, int offset) {
    if (offset < 0 || static_cast<size_t>(offset) >= table.size()) return std::nullopt;
    const auto rest = table.substr(static_cast<size_t>(offset));
    // An offset that points at a NUL gives an empty string, which counts as present; a tail with
    // no NUL counts as absent, since its end is unknown.
    const auto end = rest.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    return rest.substr(0, end);
}

// The bound keeps later sums and products small: three counts of at most 4095 add up to 12285
// names.
bool ValidCount(int count) {
    return count >= 0 && count < 4096;
}

}  // namespace

// Bounds-checked steps through the sections in the order they follow each other;
// once a step goes beyond the bytes, every later one fails too.
class CompiledTerminfo::Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    // position_ never passes the end, so the subtraction can't wrap around.
    bool Has(size_t count) const { return ok_ && count <= bytes_.size() - position_; }
    bool Ok() const { return ok_; }

    int Short() {
        // A failed read gives 0, so a caller may read several fields in a row and ask Ok once.
        if (!Has(2)) return Fail();
        const int value = LittleShort(bytes_, position_);
        position_ += 2;
        return value;
    }
    // Passes over `count` bytes; where they start.
    size_t Skip(size_t count) {
        const size_t start = position_;
        if (Has(count)) {
            position_ += count;
        } else {
            Fail();
        }
        return start;
    }
    std::string_view Take(size_t count) {
        const size_t start = Skip(count);
        return ok_ ? bytes_.substr(start, count) : std::string_view();
    }
    void AlignEven() {
        // Evenness is counted from the entry's first byte: after a 12-byte header, 5 bytes of
        // names and 2 flags, position 19 moves to 20.
        if (position_ % 2 != 0) Skip(1);
    }

private:
    int Fail() {
        ok_ = false;
        return 0;
    }

    std::string_view bytes_;
    size_t position_ = 0;
    bool ok_ = true;
};

// Flags, numbers, string offsets, `nameCount` name offsets and the string table, as
// both sections lay them out.
bool CompiledTerminfo::ReadSection(Reader& reader, bool wide, int tableBytes, int nameCount,
                                   Section& section) {
    section.flagsAt = reader.Skip(static_cast<size_t>(section.flags));
    reader.AlignEven();
    section.numbersAt = reader.Skip(static_cast<size_t>(section.numbers) * (wide ? 4 : 2));
    section.offsetsAt = reader.Skip(static_cast<size_t>(section.strings) * 2);
    section.nameOffsetsAt = reader.Skip(static_cast<size_t>(nameCount) * 2);
    section.table = reader.Take(static_cast<size_t>(tableBytes));
    return reader.Ok();
}

std::optional<CompiledTerminfo> CompiledTerminfo::Open(std::string_view compiled) {
    if (compiled.size() > kMaxBytes) return std::nullopt;
    Reader reader(compiled);
    const int magic = reader.Short();
    if (magic != kLegacyMagic && magic != kExtendedMagic) return std::nullopt;
    CompiledTerminfo entry(compiled);
    entry.wide_ = magic == kExtendedMagic;
    Section& standard = entry.standard_;
    const int namesBytes = reader.Short();
    standard.flags = reader.Short();
    standard.numbers = reader.Short();
    standard.strings = reader.Short();
    const int tableBytes = reader.Short();
    if (!reader.Ok() || namesBytes <= 0 || !ValidCount(standard.flags) ||
        !ValidCount(standard.numbers) || !ValidCount(standard.strings) || tableBytes < 0) {
        return std::nullopt;
    }
    entry.names_ = reader.Take(static_cast<size_t>(namesBytes));
    entry.names_ = entry.names_.substr(0, entry.names_.find('\0'));
    if (!ReadSection(reader, entry.wide_, tableBytes, 0, standard)) return std::nullopt;

    // An extended section, when present, follows on an even offset.
    reader.AlignEven();
    // Ten bytes are the five header words. A shorter tail is ignored, as is a failed alignment at
    // the very end, but a section that starts and proves malformed rejects the whole entry.
    if (reader.Has(10) && !entry.ReadExtended(reader)) return std::nullopt;
    return entry;
}

bool CompiledTerminfo::ReadExtended(Reader& reader) {
    Section& extended = extended_;
    extended.flags = reader.Short();
    extended.numbers = reader.Short();
    extended.strings = reader.Short();
    reader.Short();  // items in the string table
    const int tableBytes = reader.Short();
    if (!reader.Ok() || !ValidCount(extended.flags) || !ValidCount(extended.numbers) ||
        !ValidCount(extended.strings) || tableBytes < 0) {
        return false;
    }
    const int nameCount = extended.flags + extended.numbers + extended.strings;
    if (!ReadSection(reader, wide_, tableBytes, nameCount, extended)) return false;

    // The names follow the last value string.
    size_t namesStart = 0;
    for (int i = 0; i < extended.strings; ++i) {
        // Name offsets count from the end of the values, so the furthest end wins. With a value of
        // 4 bytes at 0 and one of 2 bytes at 5, the ends are 5 and 8, and the names start at 8.
        // Absent values are skipped.
        if (const auto value = StringAt(extended, i)) {
            const auto offset = static_cast<size_t>(value->data() - extended.table.data());
            namesStart = std::max(namesStart, offset + value->size() + 1);
        }
    }
    nameTable_ = extended.table.substr(std::min(namesStart, extended.table.size()));
    return true;
}

int CompiledTerminfo::Short(size_t at) const {
    return LittleShort(bytes_, at);
}

int CompiledTerminfo::FlagByte(const Section& section, int index) const {
    if (index < 0 || index >= section.flags) return 0;
    return static_cast<int8_t>(bytes_[section.flagsAt + static_cast<size_t>(index)]);
}

std::optional<int> CompiledTerminfo::NumberAt(const Section& section, int index) const {
    if (index < 0 || index >= section.numbers) return std::nullopt;
    int value = 0;
    if (wide_) {
        const size_t at = section.numbersAt + static_cast<size_t>(index) * 4;
        // The unsigned casts keep the low half's sign from spilling into the high half. The bytes
        // 00 00 01 00 give a low half of 0 and a high half of 1, so 65536.
        const auto high = static_cast<uint32_t>(static_cast<uint16_t>(Short(at + 2)));
        value = static_cast<int32_t>(high << 16 | static_cast<uint16_t>(Short(at)));
    } else {
        value = Short(section.numbersAt + static_cast<size_t>(index) * 2);
    }
    if (value < 0) return std::nullopt;
    return value;
}

std::optional<std::string_view> CompiledTerminfo::StringAt(const Section& section,
                                                           int index) const {
    if (index < 0 || index >= section.strings) return std::nullopt;
    return TableView(section.table, Short(section.offsetsAt + static_cast<size_t>(index) * 2));
}

std::optional<std::string_view> CompiledTerminfo::NameAt(int index) const {
    const Section& extended = extended_;
    // The names form one run, flags first: with 2 flags and 3 numbers, the first string's name has
    // index 5.
    if (index < 0 || index >= extended.flags + extended.numbers + extended.strings) {
        return std::nullopt;
    }
    return TableView(nameTable_, Short(extended.nameOffsetsAt + static_cast<size_t>(index) * 2));
}

}  // namespace fkmenu::host::terminal
