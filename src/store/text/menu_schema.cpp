// What the schema cannot say, and the importer does: a key given twice in two
// spellings ("F1" and "f1"), a whole number written with a fraction ("format =
// 1.0", which JSON does not tell from 1), and the kiosk's paths counted in bytes
// rather than characters where they hold characters beyond ASCII.
#include "store/text/menu_schema.h"

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "common/cp437.h"
#include "console/menu_keys.h"
#include "store/block_layout.h"
#include "store/kiosk_settings.h"
#include "store/text/menu_text.h"

namespace fkmenu::store {
namespace {

// A JSON string: the text quoted, with what JSON must escape escaped.
std::string Json(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string CodePoint(char32_t c) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
    return escaped;
}

// A character of code page 437 in regular expressions: the characters a text may
// hold, by the same conversion the importer makes.
std::string Cp437Class() {
    std::vector<char32_t> allowed;
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        if (common::Cp437FromUnicode(c)) allowed.push_back(c);
    }
    std::string ranges;
    for (size_t i = 0; i < allowed.size();) {
        size_t j = i;
        while (j + 1 < allowed.size() && allowed[j + 1] == allowed[j] + 1) ++j;
        ranges += CodePoint(allowed[i]);
        if (j > i) ranges += "-" + CodePoint(allowed[j]);
        i = j + 1;
    }
    return ranges;
}

// A key's name in either case, as the importer takes it.
std::string AnyCase(std::string_view name) {
    std::string pattern;
    for (const char c : name) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!letter) {
            pattern += c;
            continue;
        }
        const char upper = c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c;
        const char lower = static_cast<char>(upper - 'A' + 'a');
        pattern += std::string("[") + upper + lower + "]";
    }
    return pattern;
}

// The names of the keys with a description (or without one) as one pattern.
std::string KeyNames(bool described) {
    std::string pattern;
    for (const console::MenuKey& key : console::kMenuKeys) {
        if (KeyHasDescription(key.number) != described) continue;
        pattern += (pattern.empty() ? "" : "|") + AnyCase(key.name);
    }
    return "^(?:" + pattern + ")$";
}

std::string Text(std::string_view what, uint32_t most) {
    return "{\"type\": \"string\", \"maxLength\": " + std::to_string(most) +
           ", \"$ref\": \"#/$defs/cp437\", \"description\": " +
           Json(std::string(what) + " of up to " + std::to_string(most) +
                " characters of code page 437") +
           "}";
}

}  // namespace

std::string MenuTextSchema() {
    const std::string steps = std::to_string(layout::kSteps);
    std::string out;
    out += "{\n";
    out += "  \"$schema\": \"https://json-schema.org/draft/2020-12/schema\",\n";
    out += "  \"title\": \"fkmenu menu\",\n";
    out += "  \"description\": " +
           Json("The menu text of fkmenu --export and --import (TOML). A step of " +
                std::to_string(layout::kStepBytes) +
                " characters whose last is 1, 2 or 3 asks for that level's access code.") +
           ",\n";
    out += "  \"type\": \"object\",\n";
    out += "  \"required\": [\"format\"],\n";
    out += "  \"additionalProperties\": false,\n";
    out += "  \"properties\": {\n";
    out += "    \"format\": {\"type\": \"integer\", \"const\": " + std::to_string(kMenuTextFormat) +
           ", \"description\": \"The format of the text.\"},\n";
    out += "    \"titles\": {\"type\": \"array\", \"maxItems\": " + std::to_string(layout::kPages) +
           ", \"items\": {\"$ref\": \"#/$defs/title\"}, \"description\": " +
           Json(
               "The titles of the Primary, Alternate, Control and Shift pages; one left out is "
               "blank.") +
           "},\n";
    out += "    \"kiosk\": {\n";
    out += "      \"type\": \"object\",\n";
    out += "      \"description\": \"A kiosk copy's settings, stored beside the menu.\",\n";
    out += "      \"additionalProperties\": false,\n";
    out += "      \"properties\": {\n";
    out += "        \"idle_logout\": {\"type\": \"integer\", \"minimum\": 0, \"maximum\": " +
           std::to_string(kMostIdleLogoutSeconds) +
           ", \"description\": \"Seconds without a key after which the session ends; 0: "
           "never.\"},\n";
    out +=
        "        \"log\": {\"anyOf\": [{\"const\": \"syslog\"}, {\"$ref\": "
        "\"#/$defs/absolutePath\"}], \"description\": \"syslog, or an absolute file for "
        "the run log.\"},\n";
    out +=
        "        \"drive_c\": {\"$ref\": \"#/$defs/absolutePath\", \"description\": "
        "\"The absolute directory that stands for drive C:.\"},\n";
    out += "        \"master_codes\": {\"type\": \"array\", \"maxItems\": " +
           std::to_string(kMostMasterCodes) +
           ", \"items\": {\"type\": \"string\", \"minLength\": 1, \"maxLength\": " +
           std::to_string(kMostMasterCodeBytes) +
           ", \"pattern\": \"[^ ]\", \"$ref\": \"#/$defs/cp437\"}, \"description\": "
           "\"The level-4 codes, none blank.\"}\n";
    out += "      }\n";
    out += "    },\n";
    out += "    \"keys\": {\n";
    out += "      \"type\": \"object\",\n";
    out += "      \"description\": \"The keys, by name; a key left out is blank.\",\n";
    out += "      \"patternProperties\": {\n";
    out += "        " + Json(KeyNames(true)) + ": {\"$ref\": \"#/$defs/key\"},\n";
    out += "        " + Json(KeyNames(false)) + ": {\"$ref\": \"#/$defs/arrowKey\"}\n";
    out += "      },\n";
    out += "      \"additionalProperties\": false\n";
    out += "    }\n";
    out += "  },\n";
    out += "  \"$defs\": {\n";
    out += "    \"absolutePath\": {\"type\": \"string\", \"pattern\": \"^/\", \"maxLength\": " +
           std::to_string(kMostKioskPathBytes) + ", \"not\": {\"pattern\": " +
           Json("[" + CodePoint(0) + "-" + CodePoint(0x1F) + CodePoint(0x7F) + "]") + "}},\n";
    out += "    \"cp437\": {\"not\": {\"pattern\": " + Json("[^" + Cp437Class() + "]") +
           "}, \"description\": \"No character beyond code page 437.\"},\n";
    out += "    \"title\": " + Text("A page title", layout::kTextBytes) + ",\n";
    out += "    \"description\": " + Text("A key's description", layout::kTextBytes) + ",\n";
    out += "    \"step\": " + Text("A step (a command line)", layout::kStepBytes) + ",\n";
    out += "    \"steps\": {\"type\": \"array\", \"maxItems\": " + steps +
           ", \"items\": {\"$ref\": \"#/$defs/step\"}, \"description\": " +
           Json("Up to " + steps + " steps, run up to the first blank one.") + "},\n";
    out +=
        "    \"key\": {\"type\": \"object\", \"additionalProperties\": false, \"properties\": "
        "{\"description\": {\"$ref\": \"#/$defs/description\"}, \"steps\": {\"$ref\": "
        "\"#/$defs/steps\"}}},\n";
    out +=
        "    \"arrowKey\": {\"type\": \"object\", \"additionalProperties\": false, "
        "\"description\": \"An arrow key: steps, and no description.\", \"properties\": "
        "{\"steps\": {\"$ref\": \"#/$defs/steps\"}}}\n";
    out += "  }\n";
    out += "}\n";
    return out;
}

}  // namespace fkmenu::store
