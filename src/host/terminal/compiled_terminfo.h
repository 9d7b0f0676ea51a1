// The layout of a compiled terminal description (the binary terminfo format, with
// 16-bit or 32-bit numbers and the extended section), checked once, with its
// capabilities read in place by their index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace fkmenu::host::terminal {

class CompiledTerminfo {
public:
    // The most bytes an entry may have.
    static constexpr size_t kMaxBytes = 1 << 20;

    // Empty when the bytes are not a valid entry. The bytes must outlive the layout.
    static std::optional<CompiledTerminfo> Open(std::string_view compiled);

    // The names line: primary name, aliases and description, separated by '|'.
    std::string_view Names() const { return names_; }

    // The standard capabilities, by their index in the compiled order. A flag is set
    // when its byte is 1; a negative number and a string offset outside the table
    // stand for an absent capability.
    int FlagCount() const { return standard_.flags; }
    int NumberCount() const { return standard_.numbers; }
    int StringCount() const { return standard_.strings; }
    bool Flag(int index) const { return FlagByte(standard_, index) == 1; }
    std::optional<int> Number(int index) const { return NumberAt(standard_, index); }
    std::optional<std::string_view> String(int index) const { return StringAt(standard_, index); }

    // The extended capabilities, named in the entry itself: the flags, then the
    // numbers, then the strings, each kind indexed from 0.
    int ExtendedFlagCount() const { return extended_.flags; }
    int ExtendedNumberCount() const { return extended_.numbers; }
    int ExtendedStringCount() const { return extended_.strings; }
    std::optional<std::string_view> ExtendedFlagName(int index) const { return NameAt(index); }
    std::optional<std::string_view> ExtendedNumberName(int index) const {
        return NameAt(extended_.flags + index);
    }
    std::optional<std::string_view> ExtendedStringName(int index) const {
        return NameAt(extended_.flags + extended_.numbers + index);
    }
    // The byte of an extended flag as stored; 1 sets it.
    int ExtendedFlagByte(int index) const { return FlagByte(extended_, index); }
    std::optional<int> ExtendedNumber(int index) const { return NumberAt(extended_, index); }
    std::optional<std::string_view> ExtendedString(int index) const {
        return StringAt(extended_, index);
    }

private:
    // Where one section's parts start in the compiled bytes, and its counts.
    struct Section {
        int flags = 0;
        int numbers = 0;
        int strings = 0;
        size_t flagsAt = 0;
        size_t numbersAt = 0;
        size_t offsetsAt = 0;      // the string offsets
        size_t nameOffsetsAt = 0;  // the names' offsets, in the extended section only
        std::string_view table;
    };

    class Reader;  // steps through the sections in order

    explicit CompiledTerminfo(std::string_view bytes) : bytes_(bytes) {}
    static bool ReadSection(Reader& reader, bool wide, int tableBytes, int nameCount,
                            Section& section);
    bool ReadExtended(Reader& reader);
    int Short(size_t at) const;
    int FlagByte(const Section& section, int index) const;
    std::optional<int> NumberAt(const Section& section, int index) const;
    std::optional<std::string_view> StringAt(const Section& section, int index) const;
    std::optional<std::string_view> NameAt(int index) const;

    std::string_view bytes_;
    bool wide_ = false;  // numbers as 32-bit words
    std::string_view names_;
    Section standard_;
    Section extended_;
    std::string_view nameTable_;  // the extended names: the table after the last value
};

}  // namespace fkmenu::host::terminal
