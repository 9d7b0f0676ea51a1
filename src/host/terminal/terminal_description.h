// What the terminal host reads from its terminal's entry: the capabilities its traits
// come from and the key strings of terminfo_keys.h. Read straight from the compiled
// bytes, which it keeps, without building the whole entry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/terminal/terminfo.h"
#include "host/terminal/terminfo_keys.h"

namespace fkmenu::host::terminal {

class TerminalDescription {
public:
    // The string capabilities held: cup, smcup and rmcup, then the keys.
    static constexpr size_t kCursorAddress = 0;
    static constexpr size_t kEnterAlternate = 1;
    static constexpr size_t kLeaveAlternate = 2;
    static constexpr size_t kTraitStrings = 3;
    static constexpr size_t kStrings = kTraitStrings + key_capabilities::kAll.size();

    // Empty when the bytes are not a valid entry.
    static std::optional<TerminalDescription> Read(std::string compiled);
    // The same taken from an entry read whole.
    static TerminalDescription Of(const TerminfoEntry& entry);

    std::optional<int> Colours() const { return colours_; }  // colors
    bool XtermFlag() const { return xtermFlag_; }            // XT
    bool CursorAddressing() const { return strings_[kCursorAddress].held; }
    bool AlternateScreen() const {
        return strings_[kEnterAlternate].held && strings_[kLeaveAlternate].held;
    }
    // The string of key_capabilities::kAll[index], when the entry has it.
    std::optional<std::string_view> Key(size_t index) const {
        return String(kTraitStrings + index);
    }

    // Whether both give the terminal host the same.
    bool operator==(const TerminalDescription& other) const;

private:
    // Where a held string is in text_.
    struct Piece {
        uint32_t offset = 0;
        uint32_t size = 0;
        bool held = false;
    };

    std::optional<std::string_view> String(size_t slot) const;

    std::string text_;  // the compiled bytes, or the strings one after the other
    std::array<Piece, kStrings> strings_{};
    std::optional<int> colours_;
    bool xtermFlag_ = false;
};

// The description of `term` from the first directory with a valid entry of it.
std::optional<TerminalDescription> LoadDescription(std::string_view term,
                                                   const std::vector<std::string>& directories);

// The description of $TERM, searched for as this process's environment says.
std::optional<TerminalDescription> LoadDescriptionFromEnvironment();

}  // namespace fkmenu::host::terminal
