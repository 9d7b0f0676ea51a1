// The schema of the menu text against the importer, with the real executable: for
// a set of texts made from the tables (key names in every case, lengths and counts
// at their bounds and one past, wrong types, unknown settings, the [kiosk] table) the schema and
// --import --check give the same verdict, and every export is valid. The schema's
// verdict is Debian's python3-jsonschema's, on the text as python3's tomllib reads it.
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "console/menu_keys.h"
#include "e2e/menu_test.h"
#include "e2e/process.h"
#include "store/block_layout.h"
#include "support/file_bytes.h"
#include "support/full_menu.h"

namespace fkmenu::e2e {
namespace {

namespace fs = std::filesystem;
namespace layout = store::layout;
using EndToEndMenuSchema = MenuTest;

constexpr int kSkipped = 77;

struct Sample {
    std::string name;
    std::string text;
};

std::string Repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

std::string List(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
    return out + "]";
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

bool Described(int keyNumber) {
    return keyNumber < layout::kEscapeKey + 3;
}

std::string Cased(std::string_view name, bool upper) {
    std::string out(name);
    for (char& c : out) {
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Texts the importer takes, and texts it refuses, each with one thing at a bound or
// past it.
std::vector<Sample> Samples() {
    const std::string header = "format = 1\n";
    const auto title = [](int length, std::string_view piece = "t") {
        return Quoted(Repeat(piece, length));
    };
    const auto key = [&](const std::string& name, const std::string& body) {
        return header + "[keys." + name + "]\n" + body;
    };
    const int text = static_cast<int>(layout::kTextBytes);
    const int step = static_cast<int>(layout::kStepBytes);
    std::vector<Sample> samples = {
        {"just the format", header},
        {"no format", "titles = []\n"},
        {"format 2", "format = 2\n"},
        {"format as a string", "format = \"1\"\n"},
        {"format as a boolean", "format = true\n"},
        {"an unknown setting", header + "colour = \"blue\"\n"},
        {"titles as a string", header + "titles = \"Ops\"\n"},
        {"a title as a number", header + "titles = [1]\n"},
        {"a title as a date", header + "titles = [1979-05-27]\n"},
        {"no titles", header + "titles = []\n"},
        {"four titles",
         header + "titles = " + List({title(1), title(2), title(3), title(4)}) + "\n"},
        {"five titles",
         header + "titles = " + List({title(1), title(1), title(1), title(1), title(1)}) + "\n"},
        {"a title at the length", header + "titles = [" + title(text) + "]\n"},
        {"a title one past it", header + "titles = [" + title(text + 1) + "]\n"},
        {"two-byte letters at the length", header + "titles = [" + title(text, "\xC3\xA9") + "]\n"},
        {"two-byte letters one past it",
         header + "titles = [" + title(text + 1, "\xC3\xA9") + "]\n"},
        {"box drawing", header + "titles = [\"\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\"]\n"},
        {"a glyph of a control byte", header + "titles = [\"\xE2\x98\xBA\"]\n"},
        {"a control character", header + "titles = [\"a\\u0001\"]\n"},
        {"no code page 437 form", header + "titles = [\"\xE2\x82\xAC\"]\n"},
        {"keys as a number", header + "keys = 1\n"},
        {"a key as a number", header + "[keys]\nF1 = 1\n"},
        {"an empty key", key("F1", "")},
        {"an unknown field", key("F1", "colour = \"red\"\n")},
        {"a table in a key", key("F1.more", "steps = []\n")},
        {"a description at the length", key("F1", "description = " + title(text) + "\n")},
        {"a description one past it", key("F1", "description = " + title(text + 1) + "\n")},
        {"a description as a number", key("F1", "description = 1\n")},
        {"steps as a string", key("F1", "steps = \"ls\"\n")},
        {"a step as a boolean", key("F1", "steps = [true]\n")},
        {"a step at the length", key("F1", "steps = [" + title(step) + "]\n")},
        {"a step one past it", key("F1", "steps = [" + title(step + 1) + "]\n")},
        {"blank steps between others", key("F1", "steps = [\"a\", \"\", \"b\"]\n")},
        {"twelve steps",
         key("F1", "steps = " + List(std::vector<std::string>(12, "\"s\"")) + "\n")},
        {"thirteen steps",
         key("F1", "steps = " + List(std::vector<std::string>(13, "\"s\"")) + "\n")},
    };
    const auto kiosk = [&](const std::string& body) { return header + "[kiosk]\n" + body; };
    const std::vector<Sample> kioskSamples = {
        {"an empty kiosk table", kiosk("")},
        {"kiosk as a number", header + "kiosk = 1\n"},
        {"an unknown kiosk setting", kiosk("shell = \"/bin/sh\"\n")},
        {"no idle logout", kiosk("idle_logout = 0\n")},
        {"the longest idle logout", kiosk("idle_logout = 999999999\n")},
        {"an idle logout too long", kiosk("idle_logout = 1000000000\n")},
        {"a negative idle logout", kiosk("idle_logout = -1\n")},
        {"an idle logout as a string", kiosk("idle_logout = \"5\"\n")},
        {"the log to syslog", kiosk("log = \"syslog\"\n")},
        {"the log to a file", kiosk("log = \"/var/log/kiosk.log\"\n")},
        {"the log to a relative file", kiosk("log = \"kiosk.log\"\n")},
        {"the log as a number", kiosk("log = 1\n")},
        {"drive C: as syslog", kiosk("drive_c = \"syslog\"\n")},
        {"drive C: with a control character", kiosk("drive_c = \"/srv/a\\u0001\"\n")},
        {"drive C: at the length", kiosk("drive_c = \"/" + Repeat("d", 1023) + "\"\n")},
        {"drive C: one past it", kiosk("drive_c = \"/" + Repeat("d", 1024) + "\"\n")},
        {"master codes as a string", kiosk("master_codes = \"KV39\"\n")},
        {"sixteen master codes",
         kiosk("master_codes = " + List(std::vector<std::string>(16, "\"c\"")) + "\n")},
        {"seventeen master codes",
         kiosk("master_codes = " + List(std::vector<std::string>(17, "\"c\"")) + "\n")},
        {"a master code at the length", kiosk("master_codes = [" + title(64) + "]\n")},
        {"a master code one past it", kiosk("master_codes = [" + title(65) + "]\n")},
        {"a blank master code", kiosk("master_codes = [\"  \"]\n")},
        {"an empty master code", kiosk("master_codes = [\"\"]\n")},
        {"a master code without code page 437 form", kiosk("master_codes = [\"\xE2\x82\xAC\"]\n")},
    };
    samples.insert(samples.end(), kioskSamples.begin(), kioskSamples.end());
    for (const char* unknown :
         {"F13", "F0", "F01", "Alt-F13", "Meta-F1", "Tab", "Shift-Up", "F1 ", "AltF1", "Escape2"}) {
        samples.push_back(
            {std::string("unknown key ") + unknown, key(Quoted(unknown), "steps = [\"ls\"]\n")});
    }
    // Every key in each spelling, and each key alone with what it may hold.
    for (const int spelling : {0, 1, 2}) {
        std::string all = header;
        for (const console::MenuKey& k : console::kMenuKeys) {
            const std::string name =
                spelling == 0 ? std::string(k.name) : Cased(k.name, spelling == 1);
            all += "[keys." + name + "]\n";
            if (Described(k.number)) all += "description = \"d\"\n";
            all += "steps = [\"s\"]\n";
        }
        samples.push_back({"every key, spelling " + std::to_string(spelling), all});
    }
    for (const console::MenuKey& k : console::kMenuKeys) {
        samples.push_back({"a description of " + std::string(k.name),
                           key(std::string(k.name), "description = \"d\"\nsteps = [\"s\"]\n")});
    }
    return samples;
}

// The schema's verdict on each file: "valid", "invalid" or "unreadable"; empty
// and `why` when the validator could not run.
std::map<std::string, std::string> SchemaVerdicts(const std::vector<fs::path>& files,
                                                  std::string& why, bool& skipped) {
    std::vector<std::string> argv = {
        "/usr/bin/python3", std::string(FKMENU_SOURCE_DIR) + "/tests/e2e/schema_verdicts.py",
        std::string(FKMENU_SOURCE_DIR) + "/docs/fkmenu-menu.schema.json"};
    for (const fs::path& file : files) argv.push_back(file.string());
    const ProcessResult result = RunProcess(argv, {"LANG=C.UTF-8"});
    skipped = result.status == kSkipped;
    std::map<std::string, std::string> verdicts;
    if (result.status != 0) {
        why = result.output;
        return verdicts;
    }
    std::istringstream lines(result.output);
    for (std::string verdict, path; lines >> verdict >> path;) verdicts[path] = verdict;
    return verdicts;
}

TEST_F(EndToEndMenuSchema, TheSchemaAndTheImporterAgreeAndEveryExportIsValid) {
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "/usr/bin/python3 is not installed";
    const std::vector<Sample> samples = Samples();
    std::vector<fs::path> files;
    std::vector<int> statuses;
    for (size_t i = 0; i < samples.size(); ++i) {
        const fs::path file = copy.Dir() / ("sample-" + std::to_string(i) + ".toml");
        testing::WriteFile(file, samples[i].text);
        files.push_back(file);
        statuses.push_back(
            RunProcess({copy.Binary().string(), "--import", file.string(), "--check"},
                       copy.Environment())
                .status);
    }
    // The exports: of a new build's menu, of a full one, of each text taken.
    std::vector<fs::path> exports;
    const auto exportTo = [&](const std::string& name) {
        const fs::path file = copy.Dir() / (name + ".export.toml");
        EXPECT_EQ(
            RunProcess({copy.Binary().string(), "--export", file.string()}, copy.Environment())
                .status,
            0);
        exports.push_back(file);
    };
    exportTo("new");
    std::string why;
    const std::optional<uint32_t> base = copy.MenuDataBase(why);
    ASSERT_TRUE(base) << why;
    {
        const layout::Image full = testing::FullMenuBlock();
        std::string bytes = testing::ReadFile(copy.Binary());
        bytes.replace(*base, full.size(), std::string(full.begin(), full.end()));
        testing::WriteFile(copy.Binary(), bytes);
        exportTo("full");
    }
    for (size_t i = 0; i < samples.size(); ++i) {
        if (statuses[i] > 1) continue;
        ASSERT_EQ(
            RunProcess({copy.Binary().string(), "--import", files[i].string()}, copy.Environment())
                .status,
            0);
        exportTo("sample-" + std::to_string(i));
    }

    std::vector<fs::path> all = files;
    all.insert(all.end(), exports.begin(), exports.end());
    bool skipped = false;
    const std::map<std::string, std::string> verdicts = SchemaVerdicts(all, why, skipped);
    if (skipped) GTEST_SKIP() << "the schema's validator cannot run: " << why;
    ASSERT_FALSE(verdicts.empty()) << why;
    int agreed = 0;
    int accepted = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(samples[i].name);
        ASSERT_LE(statuses[i], 2);
        const std::string expected = statuses[i] <= 1 ? "valid" : "invalid";
        const std::string verdict =
            verdicts.count(files[i].string()) ? verdicts.at(files[i].string()) : "none";
        EXPECT_EQ(verdict, expected) << samples[i].text;
        if (verdict == expected) ++agreed;
        if (statuses[i] <= 1) ++accepted;
    }
    for (const fs::path& file : exports) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_EQ(verdicts.count(file.string()) ? verdicts.at(file.string()) : "none", "valid");
    }
    RecordProperty("samples", static_cast<int>(samples.size()));
    RecordProperty("agreed", agreed);
    RecordProperty("taken_by_the_importer", accepted);
    RecordProperty("exports_validated", static_cast<int>(exports.size()));
}

}  // namespace
}  // namespace fkmenu::e2e
