/*
 * Reduces a terminfo entry to a colour count, one flag and a fixed table of string slots, each
 * slot an offset and size into a single text buffer. Tables built at compile time tie each slot to
 * its capability name and its standard index, and let a name be looked up by binary search. A
 * description is filled either from compiled bytes, standard section first and extended section
 * over it, or from an entry already read. Loading by terminal name hands each candidate's bytes to
 * the first of these ways.
 */
#include "host/terminal/terminal_description.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "host/terminal/compiled_terminfo.h"
#include "host/terminal/terminfo_names.h"

namespace fkmenu::host::terminal {
namespace {

using key_capabilities::kAll;
constexpr size_t kStrings = TerminalDescription::kStrings;

// The names of the strings held, in their order.
constexpr auto kHeldNames = [] {
    std::array<std::string_view, kStrings> names{};
    names[TerminalDescription::kCursorAddress] = "cup";
    names[TerminalDescription::kEnterAlternate] = "smcup";
    names[TerminalDescription::kLeaveAlternate] = "rmcup";
    // Key i goes to slot kTraitStrings + i, the same sum Key() uses, so key 0 is in slot 3.
    for (size_t i = 0; i < kAll.size(); ++i) {
        names[TerminalDescription::kTraitStrings + i] = kAll[i].name;
    }
    return names;
}();

// Where each is among the standard strings; -1 for one only an extended section has.
constexpr auto kStandardIndex = [] {
    std::array<int, kStrings> index{};
    for (size_t slot = 0; slot < kStrings; ++slot) {
        index[slot] = NameIndex(kStringNames, kHeldNames[slot]);
    }
    return index;
}();

// The held strings by name, for the names of an extended section.
struct NamedSlot {
    std::string_view name;
    size_t slot = 0;
};
constexpr auto kSlotsByName = [] {
    std::array<NamedSlot, kStrings> slots{};
    for (size_t slot = 0; slot < kStrings; ++slot) slots[slot] = {kHeldNames[slot], slot};
    // SlotNamed's binary search relies on this order; each slot number travels with its name
    // through the sort.
    std::sort(slots.begin(), slots.end(),
              [](const NamedSlot& a, const NamedSlot& b) { return a.name < b.name; });
    return slots;
}();

std::optional<size_t> SlotNamed(std::string_view name) {
    const auto found = std::lower_bound(
        kSlotsByName.begin(), kSlotsByName.end(), name,
        [](const NamedSlot& held, std::string_view key) { return held.name < key; });
    if (found == kSlotsByName.end() || found->name != name) return std::nullopt;
    return found->slot;
}

constexpr int kColoursIndex = NameIndex(kNumberNames, "colors");
// Read passes kColoursIndex on without checking it, so a name missing from the standard table has
// to stop the build here.
static_assert(kColoursIndex >= 0 && kStandardIndex[TerminalDescription::kCursorAddress] >= 0);

}  // namespace

std::optional<TerminalDescription> TerminalDescription::Read(std::string compiled) {
    const auto entry = CompiledTerminfo::Open(compiled);
    if (!entry) return std::nullopt;
    TerminalDescription description;
    // Keeps an offset instead of a view, because moving a short string can change where its
    // characters are. The value must lie inside `compiled`: one of 4 bytes starting at byte 120
    // becomes {120, 4, true}.
    auto hold = [&](size_t slot, std::string_view value) {
        description.strings_[slot] = {static_cast<uint32_t>(value.data() - compiled.data()),
                                      static_cast<uint32_t>(value.size()), true};
    };
    description.colours_ = entry->Number(kColoursIndex);
    for (size_t slot = 0; slot < kStrings; ++slot) {
        if (kStandardIndex[slot] < 0) continue;
        if (const auto value = entry->String(kStandardIndex[slot])) hold(slot, *value);
    }
    // What an extended section has under the same names takes the place of the above,
    // as it does when the entry is read whole.
    for (int i = 0; i < entry->ExtendedFlagCount(); ++i) {
        if (entry->ExtendedFlagName(i) == "XT") {
            description.xtermFlag_ = entry->ExtendedFlagByte(i) == 1;
        }
    }
    for (int i = 0; i < entry->ExtendedNumberCount(); ++i) {
        const auto value = entry->ExtendedNumber(i);
        // An extended number without a value leaves the standard colour count in place.
        if (value && entry->ExtendedNumberName(i) == "colors") description.colours_ = value;
    }
    for (int i = 0; i < entry->ExtendedStringCount(); ++i) {
        const auto name = entry->ExtendedStringName(i);
        const auto slot = name ? SlotNamed(*name) : std::nullopt;
        if (!slot) continue;
        if (const auto value = entry->ExtendedString(i)) hold(*slot, *value);
    }
    // This comes last because hold measures offsets from compiled.data(); the offsets stay right
    // in text_, which has the same bytes.
    description.text_ = std::move(compiled);
    return description;
}

TerminalDescription TerminalDescription::Of(const TerminfoEntry& entry) {
    TerminalDescription description;
    description.colours_ = entry.Number("colors");
    description.xtermFlag_ = entry.Flag("XT");
    for (size_t slot = 0; slot < kStrings; ++slot) {
        if (const auto value = entry.String(kHeldNames[slot])) {
            // The offset is the text's length before the append: strings of 10 and 8 bytes get
            // offsets 0 and 10.
            description.strings_[slot] = {static_cast<uint32_t>(description.text_.size()),
                                          static_cast<uint32_t>(value->size()), true};
            description.text_ += *value;
        }
    }
    return description;
}

// The view points into text_, so it must not outlive the description. A held string of size 0
// comes back as an empty view, distinct from nullopt.
std::optional<std::string_view> TerminalDescription::String(size_t slot) const {
    const Piece& piece = strings_[slot];
    if (!piece.held) return std::nullopt;
    return std::string_view(text_).substr(piece.offset, piece.size);
}

bool TerminalDescription::operator==(const TerminalDescription& other) const {
    if (colours_ != other.colours_ || xtermFlag_ != other.xtermFlag_) return false;
    for (size_t slot = 0; slot < kStrings; ++slot) {
        // Compares contents, not offsets, since Read and Of lay out text_ differently for the same
        // strings.
        if (String(slot) != other.String(slot)) return false;
    }
    return true;
}

std::optional<TerminalDescription> LoadDescription(std::string_view term,
                                                   const std::vector<std::string>& directories) {
    std::optional<TerminalDescription> description;
    SearchTerminfo(term, directories, [&description](std::string bytes) {
        description = TerminalDescription::Read(std::move(bytes));
        // The result tells the search whether these bytes were a valid entry.
        return description.has_value();
    });
    return description;
}

std::optional<TerminalDescription> LoadDescriptionFromEnvironment() {
    const char* term = std::getenv("TERM");
    // A string_view must not be built from a null pointer, so an unset TERM becomes an empty name.
    return LoadDescription(term != nullptr ? term : "", ProcessTerminfoSearchPath());
}

}  // namespace fkmenu::host::terminal
