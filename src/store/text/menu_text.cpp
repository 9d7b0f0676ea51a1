#include "store/text/menu_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/cp437.h"
#include "common/shared_state.h"
#include "console/menu_keys.h"
#include "store/text/private/kiosk_table.h"
#include "store/text/private/text_values.h"
#include "store/text/private/toml_reading.h"

namespace fkmenu::store {
namespace {

using detail::ArrayLine;
using detail::Cp437Text;
using detail::Faults;
using detail::OneLine;
using detail::Quoted;
using layout::Image;

// Key numbers index both this table and the arrays of kKeys entries below, so the two sizes must
// agree.
static_assert(console::kMenuKeys.size() == layout::kKeys);

// Function keys are numbered page by page, the rows of one page after those of the page before.
constexpr int kFunctionKeys = layout::kPages * layout::kRows;  // 0..47

constexpr std::string_view kHeading =
    "# fkmenu menu. A step of 40 characters whose last is 1, 2 or 3 asks for that level's "
    "access code.\n";

// Pages count from 0 here, unlike in the shared state, where they count from 1.
constexpr uint32_t TitleOffset(int page) {  // page 0..3
    return layout::kTitles.offset + layout::kTextBytes * static_cast<uint32_t>(page);
}

// The description slot of key k, or none (the arrows have none).
constexpr std::optional<uint32_t> DescriptionOffset(int k) {
    // With 12 rows to a page, key 15 is page 15 / 12 = 1 and row 15 % 12 + 1 = 4; the 1 is added
    // because DescriptionRow counts rows from 1.
    if (k < kFunctionKeys) {
        const int page = k / layout::kRows;
        const int row = k % layout::kRows + 1;
        return layout::DescriptionRow(row).offset +
               layout::kTextBytes * static_cast<uint32_t>(page);
    }
    common::Special special = common::Special::Escape;
    // The keys run Escape, End, Home from kEscapeKey on, while the slots follow the values of
    // common::Special, so each key is matched to its slot by name and not by arithmetic.
    switch (k) {
        case layout::kEscapeKey:
            special = common::Special::Escape;
            break;
        case layout::kEscapeKey + 1:
            special = common::Special::End;
            break;
        case layout::kEscapeKey + 2:
            special = common::Special::Home;
            break;
        default:
            return std::nullopt;
    }
    return layout::kSpecialDescriptions.offset +
           layout::kTextBytes * static_cast<uint32_t>(special);
}

// The twelve steps are split over two record halves: step 7 is in half 7 / 6 = 1, at place 7 % 6 =
// 1.
constexpr uint32_t StepOffset(int k, int step) {  // step 0..11
    return layout::KeyRecordHalf(k, step / layout::kStepsPerHalf).offset +
           layout::kStepBytes * static_cast<uint32_t>(step % layout::kStepsPerHalf);
}

// NUL counts as padding too, so a zeroed slot reads as empty just as a blank one does.
bool IsPadding(uint8_t byte) {
    return byte == ' ' || byte == 0;
}

// A slot's text as UTF-8, without its trailing padding.
std::string SlotText(const Image& block, uint32_t offset, uint32_t length) {
    // Only the end is trimmed: blanks before or inside the text may matter and are exported. A
    // slot of nothing but padding gives an empty string.
    uint32_t end = length;
    while (end > 0 && IsPadding(block[offset + end - 1])) --end;
    std::string text;
    for (uint32_t i = 0; i < end; ++i) text += common::Cp437ToUtf8(block[offset + i]);
    return text;
}

// --- Reading ---

std::optional<int> KeyNumberOfName(std::string_view name) {
    // Folds only A to Z, whatever the locale. Names are compared without regard to case, so f1 and
    // F1 are the same key; ReadKeys has to watch for both being present.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const console::MenuKey& key : console::kMenuKeys) {
        const std::string_view known = key.name;
        if (known.size() == name.size() &&
            std::equal(known.begin(), known.end(), name.begin(),
                       [&](char a, char b) { return lower(a) == lower(b); })) {
            return key.number;
        }
    }
    return std::nullopt;
}

// What the text says, in code page 437, before anything is placed.
struct MenuTexts {
    // A text that is not given stays an empty string here, and PlaceTexts turns it into a blank
    // slot.
    std::array<std::string, layout::kPages> titles;
    // Counts list entries, empty strings included: a title given as "" is not reported as missing.
    int titlesGiven = 0;
    std::array<std::string, layout::kKeys> descriptions;
    std::array<std::array<std::string, layout::kSteps>, layout::kKeys> steps;
};

void ReadTitles(const toml::node& node, MenuTexts& texts, Faults& faults) {
    const toml::array* titles = node.as_array();
    if (titles == nullptr) {
        faults.Add(node.source(), "titles must be a list of up to 4 strings");
        return;
    }
    for (size_t i = 0; i < titles->size(); ++i) {
        const toml::node& title = *titles->get(i);
        // One fault stands for all surplus titles, and it points at the first of them.
        if (i >= static_cast<size_t>(layout::kPages)) {
            faults.Add(title.source(), "there are 4 pages, so at most 4 titles");
            return;
        }
        if (auto bytes = Cp437Text(title, "title", layout::kTextBytes, faults)) {
            texts.titles[i] = std::move(*bytes);
        }
        texts.titlesGiven = static_cast<int>(i) + 1;
    }
}

void ReadKey(int k, const toml::key& name, const toml::node& node, MenuTexts& texts,
             Faults& faults) {
    const toml::table* key = node.as_table();
    if (key == nullptr) {
        faults.Add(name.source(),
                   "keys." + std::string(name.str()) + " must be a table of description and steps");
        return;
    }
    for (const auto& [field, value] : *key) {
        if (field.str() == "description") {
            // Refused even when the description is empty, because an arrow key has no slot to put
            // it in.
            if (!DescriptionOffset(k)) {
                faults.Add(field.source(), std::string(console::MenuKeyOf(k).name) +
                                               " is an arrow key: the arrows have no description");
            } else if (auto bytes = Cp437Text(value, "description", layout::kTextBytes, faults)) {
                texts.descriptions[static_cast<size_t>(k)] = std::move(*bytes);
            }
        } else if (field.str() == "steps") {
            const toml::array* steps = value.as_array();
            if (steps == nullptr) {
                faults.Add(value.source(), "steps must be a list of up to 12 strings");
                // Leaves only this field; the key's other field is still read, so its faults are
                // found too.
                continue;
            }
            for (size_t i = 0; i < steps->size(); ++i) {
                const toml::node& step = *steps->get(i);
                if (i >= static_cast<size_t>(layout::kSteps)) {
                    faults.Add(step.source(), "a key has at most 12 steps");
                    break;
                }
                if (auto bytes = Cp437Text(step, "step", layout::kStepBytes, faults)) {
                    // The place in the list is the step number, so an empty string between two
                    // steps keeps the later ones where they are.
                    texts.steps[static_cast<size_t>(k)][i] = std::move(*bytes);
                }
            }
        } else {
            faults.Add(field.source(), "unknown field \"" + std::string(field.str()) +
                                           "\" (a key has description and steps)");
        }
    }
}

void ReadKeys(const toml::node& node, MenuTexts& texts, Faults& faults) {
    const toml::table* keys = node.as_table();
    if (keys == nullptr) {
        faults.Add(node.source(), "keys must be a table of keys such as [keys.F1]");
        return;
    }
    // Points at the names inside the parsed table, indexed by key number, to tell where a key was
    // first met.
    std::array<const toml::key*, layout::kKeys> seen{};
    for (const auto& [name, value] : *keys) {
        const std::optional<int> k = KeyNumberOfName(name.str());
        if (!k) {
            faults.Add(name.source(), "unknown key \"" + std::string(name.str()) +
                                          "\" (F1 to F12, Alt-, Ctrl- and Shift-F1 to F12, "
                                          "Escape, End, Home, Up, Down, Left, Right)");
            continue;
        }
        const toml::key*& earlier = seen[static_cast<size_t>(*k)];
        if (earlier != nullptr) {
            // The later of the two in the text is the one given twice.
            const bool thisIsLater =
                name.source().begin.line != earlier->source().begin.line
                    ? name.source().begin.line > earlier->source().begin.line
                    : name.source().begin.column > earlier->source().begin.column;
            const toml::key& later = thisIsLater ? name : *earlier;
            const toml::key& first = thisIsLater ? *earlier : name;
            faults.Add(later.source(), "key " + std::string(console::MenuKeyOf(*k).name) +
                                           " is given twice (also at line " +
                                           std::to_string(first.source().begin.line) + ")");
            continue;
        }
        // `earlier` refers to the entry in `seen`, so this marks the key as met.
        earlier = &name;
        ReadKey(*k, name, value, texts, faults);
    }
}

void Place(Image& block, uint32_t offset, uint32_t length, std::string_view bytes) {
    // Writes the full length, with blanks after the text, so nothing of the slot's former content
    // remains.
    for (uint32_t i = 0; i < length; ++i) {
        block[offset + i] = i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : uint8_t{' '};
    }
}

// Every title, description and step slot is written, given or not, so an import replaces the whole
// menu instead of merging into it. The other bytes of the block, such as the flag and the security
// records, are left alone.
void PlaceTexts(const MenuTexts& texts, Image& block) {
    for (int page = 0; page < layout::kPages; ++page) {
        Place(block, TitleOffset(page), layout::kTextBytes,
              texts.titles[static_cast<size_t>(page)]);
    }
    for (int k = 0; k < layout::kKeys; ++k) {
        const auto key = static_cast<size_t>(k);
        if (const std::optional<uint32_t> at = DescriptionOffset(k)) {
            Place(block, *at, layout::kTextBytes, texts.descriptions[key]);
        }
        for (int step = 0; step < layout::kSteps; ++step) {
            Place(block, StepOffset(k, step), layout::kStepBytes,
                  texts.steps[key][static_cast<size_t>(step)]);
        }
    }
}

}  // namespace

bool KeyHasDescription(int keyNumber) {
    return DescriptionOffset(keyNumber).has_value();
}

std::string_view KeyName(int keyNumber) {
    // A number outside the table makes at() throw std::out_of_range; a negative one does too, as
    // it turns into a huge size_t.
    return console::kMenuKeys.at(static_cast<size_t>(keyNumber)).name;
}

std::string ExportMenuText(const Image& block, const std::optional<KioskSettings>& kiosk) {
    std::string text(kHeading);
    text += "format = " + std::to_string(kMenuTextFormat) + "\n";
    std::vector<std::string> titles;
    titles.reserve(layout::kPages);
    for (int page = 0; page < layout::kPages; ++page) {
        titles.push_back(SlotText(block, TitleOffset(page), layout::kTextBytes));
    }
    text += ArrayLine("titles", titles);
    for (int k = 0; k < layout::kKeys; ++k) {
        const std::optional<uint32_t> at = DescriptionOffset(k);
        const std::string description = at ? SlotText(block, *at, layout::kTextBytes) : "";
        std::vector<std::string> steps;
        steps.reserve(layout::kSteps);
        for (int step = 0; step < layout::kSteps; ++step) {
            steps.push_back(SlotText(block, StepOffset(k, step), layout::kStepBytes));
        }
        while (!steps.empty() && steps.back().empty()) steps.pop_back();
        if (description.empty() && steps.empty()) continue;
        text += "\n[keys." + std::string(KeyName(k)) + "]\n";
        if (!description.empty()) text += "description = " + Quoted(description) + "\n";
        if (!steps.empty()) text += ArrayLine("steps", steps);
    }
    if (kiosk) text += detail::KioskTableText(*kiosk);
    return text;
}

std::optional<MenuTextError> ImportMenuText(std::string_view text, Image& block, ImportNotes* notes,
                                            std::optional<KioskSettings>* kiosk) {
    toml::parse_result parsed = ParseToml(text);
    if (!parsed) {
        const toml::parse_error& error = parsed.error();
        Faults faults;
        faults.Add(error.source(), OneLine(error.description()));
        return faults.First();
    }
    const toml::table& root = parsed.table();

    Faults faults;
    const toml::node* format = root.get("format");
    if (format == nullptr) {
        faults.Add({}, "format = " + std::to_string(kMenuTextFormat) +
                           " is missing: the file must say which format it is in");
        return faults.First();
    }
    const std::optional<int64_t> number = format->value_exact<int64_t>();
    if (!format->is_integer() || !number) {
        faults.Add(format->source(),
                   "format must be the number " + std::to_string(kMenuTextFormat));
        return faults.First();
    }
    if (*number != kMenuTextFormat) {
        faults.Add(format->source(), "format " + std::to_string(*number) +
                                         " is not known: this fkmenu reads format " +
                                         std::to_string(kMenuTextFormat));
        return faults.First();
    }

    // 700 strings: on the heap, so that a small stack (ulimit -s) holds them.
    const auto held = std::make_unique<MenuTexts>();
    MenuTexts& texts = *held;
    std::optional<KioskSettings> kioskTable;
    for (const auto& [name, value] : root) {
        if (name.str() == "format") continue;
        if (name.str() == "titles") {
            ReadTitles(value, texts, faults);
        } else if (name.str() == "keys") {
            ReadKeys(value, texts, faults);
        } else if (name.str() == "kiosk") {
            kioskTable = detail::ReadKioskTable(value, faults);
        } else {
            faults.Add(name.source(), "unknown setting \"" + std::string(name.str()) +
                                          "\" (a menu has format, titles, keys and kiosk)");
        }
    }
    if (std::optional<MenuTextError> fault = faults.First()) return fault;
    PlaceTexts(texts, block);
    if (kiosk != nullptr) *kiosk = std::move(kioskTable);
    if (notes != nullptr) {
        notes->untitledPages.clear();
        for (int page = texts.titlesGiven + 1; page <= layout::kPages; ++page) {
            notes->untitledPages.push_back(page);
        }
    }
    return std::nullopt;
}

bool AnyKeyRuns(const Image& block) {
    for (int k = 0; k < layout::kKeys; ++k) {
        // Only the first step counts: a key whose first step is blank does not make the answer
        // true, even when later steps hold text.
        const uint32_t at = StepOffset(k, 0);
        for (uint32_t i = 0; i < layout::kStepBytes; ++i) {
            if (!IsPadding(block[at + i])) return true;
        }
    }
    return false;
}

bool ReadsAsBlock(std::string_view bytes) {
    if (bytes.size() != layout::kBlockBytes) return false;
    static constexpr auto fields = layout::AllFields();
    for (size_t i = 2; i < fields.size(); ++i) {  // the reserved bytes follow the flag at once
        const auto gap = layout::GapBefore(fields[i]);
        const uint32_t at = fields[i].offset - layout::kGapBytes;
        for (uint32_t b = 0; b < layout::kGapBytes; ++b) {
            if (static_cast<uint8_t>(bytes[at + b]) != gap[b]) return false;
        }
    }
    return true;
}

}  // namespace fkmenu::store
