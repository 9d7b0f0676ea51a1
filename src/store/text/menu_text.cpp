#include "store/text/menu_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/cp437.h"
#include "common/shared_state.h"
#include "console/menu_keys.h"
#include "store/text/private/toml_reading.h"

namespace fkmenu::store {
namespace {

using layout::Image;

static_assert(console::kMenuKeys.size() == layout::kKeys);

constexpr int kFunctionKeys = layout::kPages * layout::kRows;  // 0..47

constexpr std::string_view kHeading =
    "# fkmenu menu. A step of 40 characters whose last is 1, 2 or 3 asks for that level's "
    "access code.\n";
// An array written on one line while the line stays this short.
constexpr size_t kInlineArrayBytes = 100;

constexpr uint32_t TitleOffset(int page) {  // page 0..3
    return layout::kTitles.offset + layout::kTextBytes * static_cast<uint32_t>(page);
}

// The description slot of key k, or none (the arrows have none).
constexpr std::optional<uint32_t> DescriptionOffset(int k) {
    if (k < kFunctionKeys) {
        const int page = k / layout::kRows;
        const int row = k % layout::kRows + 1;
        return layout::DescriptionRow(row).offset +
               layout::kTextBytes * static_cast<uint32_t>(page);
    }
    common::Special special = common::Special::Escape;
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

constexpr uint32_t StepOffset(int k, int step) {  // step 0..11
    return layout::KeyRecordHalf(k, step / layout::kStepsPerHalf).offset +
           layout::kStepBytes * static_cast<uint32_t>(step % layout::kStepsPerHalf);
}

bool IsPadding(uint8_t byte) {
    return byte == ' ' || byte == 0;
}

// A slot's text as UTF-8, without its trailing padding.
std::string SlotText(const Image& block, uint32_t offset, uint32_t length) {
    uint32_t end = length;
    while (end > 0 && IsPadding(block[offset + end - 1])) --end;
    std::string text;
    for (uint32_t i = 0; i < end; ++i) text += common::Cp437ToUtf8(block[offset + i]);
    return text;
}

std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') quoted.push_back('\\');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::string ArrayLine(std::string_view name, const std::vector<std::string>& texts) {
    std::string line = std::string(name) + " = [";
    for (size_t i = 0; i < texts.size(); ++i) line += (i == 0 ? "" : ", ") + Quoted(texts[i]);
    line += "]\n";
    if (line.size() <= kInlineArrayBytes) return line;
    line = std::string(name) + " = [\n";
    for (const std::string& text : texts) line += "    " + Quoted(text) + ",\n";
    return line + "]\n";
}

// --- Reading ---

struct Faults {
    std::vector<MenuTextError> found;

    void Add(const toml::source_region& where, std::string what) {
        found.push_back({static_cast<int>(std::max<toml::source_index>(where.begin.line, 1)),
                         static_cast<int>(std::max<toml::source_index>(where.begin.column, 1)),
                         std::move(what)});
    }
    // The first in the text: a table iterates its keys in sorted order.
    std::optional<MenuTextError> First() const {
        if (found.empty()) return std::nullopt;
        return *std::min_element(found.begin(), found.end(), [](const auto& a, const auto& b) {
            return a.line != b.line ? a.line < b.line : a.column < b.column;
        });
    }
};

// The parser's words on one line: it quotes what it saw, a line feed included.
std::string OneLine(std::string_view words) {
    static constexpr std::string_view kHex = "0123456789abcdef";
    std::string line;
    for (const char c : words) {
        const auto byte = static_cast<uint8_t>(c);
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if (c == '\t') {
            line += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            line += "\\x";
            line.push_back(kHex[byte >> 4]);
            line.push_back(kHex[byte & 0xFu]);
        } else {
            line.push_back(c);
        }
    }
    return line;
}

// The next code point of valid UTF-8 (the parser has checked it) from `at`.
char32_t NextCodePoint(std::string_view text, size_t& at) {
    const auto lead = static_cast<uint8_t>(text[at++]);
    int more = 0;
    char32_t c = lead;
    if (lead >= 0xF0) {
        c = lead & 0x07u;
        more = 3;
    } else if (lead >= 0xE0) {
        c = lead & 0x0Fu;
        more = 2;
    } else if (lead >= 0xC0) {
        c = lead & 0x1Fu;
        more = 1;
    }
    for (; more > 0 && at < text.size(); --more) {
        c = (c << 6) | (static_cast<uint8_t>(text[at++]) & 0x3Fu);
    }
    return c;
}

std::string CodePointName(char32_t c) {
    static constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string digits;
    for (char32_t rest = c; rest != 0 || digits.size() < 4; rest >>= 4) {
        digits.insert(digits.begin(), kHex[rest & 0xFu]);
    }
    return "U+" + digits;
}

// The node as code page 437 bytes of at most `limit` characters; `what` names
// it in a fault ("title", "description", "step").
std::optional<std::string> Cp437Text(const toml::node& node, std::string_view what, uint32_t limit,
                                     Faults& faults) {
    const std::optional<std::string_view> utf8 = node.value<std::string_view>();
    if (!node.is_string() || !utf8) {
        faults.Add(node.source(),
                   std::string("a ") + std::string(what) + " must be a string in double quotes");
        return std::nullopt;
    }
    std::string bytes;
    for (size_t at = 0; at < utf8->size();) {
        const size_t start = at;
        const char32_t c = NextCodePoint(*utf8, at);
        const std::optional<uint8_t> byte = common::Cp437FromUnicode(c);
        if (!byte) {
            // A control character is named rather than quoted: a line feed or a
            // carriage return in the message would break its one line.
            const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
            const std::string shown =
                control ? std::string("a control character")
                        : "\"" + std::string(utf8->substr(start, at - start)) + "\"";
            faults.Add(node.source(),
                       shown + " (" + CodePointName(c) + ") has no code page 437 form");
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(*byte));
    }
    if (bytes.size() > limit) {
        faults.Add(node.source(), "a " + std::string(what) + " has at most " +
                                      std::to_string(limit) + " characters, this one " +
                                      std::to_string(bytes.size()));
        return std::nullopt;
    }
    return bytes;
}

std::optional<int> KeyNumberOfName(std::string_view name) {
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
    std::array<std::string, layout::kPages> titles;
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
                continue;
            }
            for (size_t i = 0; i < steps->size(); ++i) {
                const toml::node& step = *steps->get(i);
                if (i >= static_cast<size_t>(layout::kSteps)) {
                    faults.Add(step.source(), "a key has at most 12 steps");
                    break;
                }
                if (auto bytes = Cp437Text(step, "step", layout::kStepBytes, faults)) {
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
        earlier = &name;
        ReadKey(*k, name, value, texts, faults);
    }
}

void Place(Image& block, uint32_t offset, uint32_t length, std::string_view bytes) {
    for (uint32_t i = 0; i < length; ++i) {
        block[offset + i] = i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : uint8_t{' '};
    }
}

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

std::string_view KeyName(int keyNumber) {
    return console::kMenuKeys.at(static_cast<size_t>(keyNumber)).name;
}

std::string ExportMenuText(const Image& block) {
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
    return text;
}

std::optional<MenuTextError> ImportMenuText(std::string_view text, Image& block,
                                            ImportNotes* notes) {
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
    for (const auto& [name, value] : root) {
        if (name.str() == "format") continue;
        if (name.str() == "titles") {
            ReadTitles(value, texts, faults);
        } else if (name.str() == "keys") {
            ReadKeys(value, texts, faults);
        } else {
            faults.Add(name.source(), "unknown setting \"" + std::string(name.str()) +
                                          "\" (a menu has format, titles and keys)");
        }
    }
    if (std::optional<MenuTextError> fault = faults.First()) return fault;
    PlaceTexts(texts, block);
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
