// The manual page, the three completions and the README against the table of
// options: each names every option and setting of the table and no other, and
// offers files or shells after the options that take them.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "options/option_table.h"

namespace fkmenu::options {
namespace {

// A file that cannot be opened gives an empty text and no error here; the test that asked for it
// then fails where it misses its section or its names.
std::string ReadSource(const std::string& path) {
    std::ifstream in(std::string(FKMENU_SOURCE_DIR) + "/" + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The line feeds are dropped, and a last line without one still counts as a line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every match of the regular expression's first group.
std::set<std::string> Found(const std::string& text, const std::string& pattern) {
    std::set<std::string> found;
    const std::regex expression(pattern);
    // The iterator refers to the text and to the expression without copying them, so both have to
    // outlive the loop. A pattern needs a group, since the first group is what is kept, and a name
    // matched twice is kept once.
    for (auto match = std::sregex_iterator(text.begin(), text.end(), expression);
         match != std::sregex_iterator(); ++match) {
        found.insert((*match)[1].str());
    }
    return found;
}

// An option may not follow a letter, a digit, an underscore or another dash. So "command-line"
// yields no "-line", and "--export" is read whole and not a second time as "-export".
constexpr const char* kOptionName = R"((?:^|[^-\w])(--?[a-z][a-z-]*))";

// Long and short names go into one set, so a document has to name both forms to be equal to it.
std::set<std::string> TableNames() {
    std::set<std::string> names;
    for (const Option& option : kOptions) {
        names.emplace(option.name);
        if (!option.shortName.empty()) names.emplace(option.shortName);
    }
    return names;
}

// Gives long names only, unlike TableNames.
std::set<std::string> TableNamesCompleting(Completion completion) {
    std::set<std::string> names;
    for (const Option& option : kOptions) {
        if (option.completes == completion) names.emplace(option.name);
    }
    return names;
}

std::set<std::string> SettingNames() {
    std::set<std::string> names;
    for (const EnvironmentSetting& setting : kEnvironment) names.emplace(setting.name);
    return names;
}

// The manual page's sections, by heading, with "\-" read as the "-" it prints.
std::map<std::string, std::vector<std::string>> ManPageSections() {
    std::string page = ReadSource("docs/fkmenu.1.in");
    page = std::regex_replace(page, std::regex(R"(\\-)"), "-");
    std::map<std::string, std::vector<std::string>> sections;
    // Lines before the first .SH are filed under the empty heading. A heading loses its quotes, so
    // that `.SH "X Y"` is looked up as `X Y`.
    std::string heading;
    for (const std::string& line : Lines(page)) {
        if (line.rfind(".SH ", 0) == 0) {
            heading = std::regex_replace(line.substr(4), std::regex("\""), "");
            continue;
        }
        sections[heading].push_back(line);
    }
    return sections;
}

// The lines that a .TP paragraph begins with: the tags of a list.
std::vector<std::string> Tags(const std::vector<std::string>& section) {
    std::vector<std::string> tags;
    // Written as i + 1 < size() so that an empty section ends the loop at once, where size() - 1
    // would wrap round, and so that a .TP on the last line is not read past.
    for (size_t i = 0; i + 1 < section.size(); ++i) {
        if (section[i] == ".TP") tags.push_back(section[i + 1]);
    }
    return tags;
}

TEST(OptionDocs, TheManualPageDescribesEveryOptionAndSetting) {
    const auto sections = ManPageSections();
    // Asserted, because at() on a missing section would throw.
    ASSERT_TRUE(sections.count("OPTIONS"));
    const std::vector<std::string> tags = Tags(sections.at("OPTIONS"));
    std::string tagged;
    for (const std::string& tag : tags) tagged += tag + "\n";
    EXPECT_EQ(Found(tagged, kOptionName), TableNames());
    for (const Option& option : kOptions) {
        if (option.operandName.empty()) continue;
        SCOPED_TRACE(std::string(option.name));
        // The tag has to show the operand by the same name as the table does, on the same line as
        // the option.
        const auto tag = std::find_if(tags.begin(), tags.end(), [&](const std::string& line) {
            return line.find(option.name) != std::string::npos;
        });
        ASSERT_NE(tag, tags.end());
        EXPECT_NE(tag->find(option.operandName), std::string::npos) << *tag;
    }
    std::string synopsis;
    for (const std::string& line : sections.at("SYNOPSIS")) {
        // Only the lines set in bold by .B count as the synopsis; they too must name the full
        // table, short forms included.
        if (line.rfind(".B ", 0) == 0) synopsis += line + "\n";
    }
    EXPECT_EQ(Found(synopsis, kOptionName), TableNames());

    std::set<std::string> settings;
    for (const std::string& tag : Tags(sections.at("ENVIRONMENT"))) {
        // Strips the macro to leave the bare name: ".B NAME" becomes "NAME". A tag set with
        // another macro would keep it and match no setting.
        settings.insert(std::regex_replace(tag, std::regex(R"(^\.B +)"), ""));
    }
    EXPECT_EQ(settings, SettingNames());
}

TEST(OptionDocs, TheReadmeListsEveryOptionAndSetting) {
    const std::string readme = ReadSource("README.md");
    const size_t section = readme.find("\n## Options and settings\n");
    ASSERT_NE(section, std::string::npos);
    // Searching from section + 1 steps past this heading's own line feed, so that it does not find
    // itself. When no heading follows, end is npos and substr stops at the end of the text.
    const size_t end = readme.find("\n## ", section + 1);
    std::string options;
    std::string settings;
    bool inSettings = false;
    for (const std::string& line : Lines(readme.substr(section, end - section))) {
        // The options' table comes first; the header with "variable" in it switches the rows after
        // it over to the settings.
        if (line.find("| variable |") != std::string::npos) inSettings = true;
        if (line.rfind("| `", 0) != 0) continue;
        // Keeps the first cell, so that an option mentioned in a description is not taken for a
        // row of its own: "| `--check` | with `--import` |" is cut to "| `--check`".
        const std::string first = line.substr(0, line.find(" |", 2));
        (inSettings ? settings : options) += first + "\n";
    }
    EXPECT_EQ(Found(options, kOptionName), TableNames());
    EXPECT_EQ(Found(settings, R"(`([A-Z_]+)`)"), SettingNames());
}

const std::set<std::string> kShells{"bash", "zsh", "fish"};

TEST(OptionDocs, BashCompletesEveryOption) {
    const std::string script = ReadSource("completions/fkmenu.bash");
    std::set<std::string> offered;
    for (const std::string& words : Found(script, R"(compgen -W \$'([^']*)')")) {
        std::set<std::string> list;
        // The script separates words by a backslash and an n, two characters. One more separator
        // at each end lets the first and last word match like the others, and the lookahead leaves
        // the closing separator to open the next match: `\nbash\nzsh\nfish\n` gives three words.
        for (const std::string& word : Found("\\n" + words + "\\n", R"(\\n([^\\]+)(?=\\n))")) {
            list.insert(word);
        }
        // The list of shells completes an operand and is no list of options. One other list may
        // remain; a second, different one fails the test.
        if (list == kShells) continue;
        EXPECT_TRUE(offered.empty()) << "one list of the options";
        offered = list;
    }
    EXPECT_EQ(offered, TableNames());

    // Each arm of the case on the word before: the options it names, and what it offers.
    std::set<std::string> files;
    std::set<std::string> shells;
    // An arm must start on a line of its own, and its body may not contain a single semicolon: the
    // body's pattern stops there, and without ";;" at that point the arm is not matched.
    const std::regex arm(R"(\n\s*(--[a-z-]+(?:\s*\|\s*--[a-z-]+)*)\)([^;]*);;)");
    for (auto match = std::sregex_iterator(script.begin(), script.end(), arm);
         match != std::sregex_iterator(); ++match) {
        const std::string body = (*match)[2].str();
        for (const std::string& name : Found((*match)[1].str(), kOptionName)) {
            if (body.find("compgen -f") != std::string::npos) files.insert(name);
            if (body.find("bash\\nzsh\\nfish") != std::string::npos) shells.insert(name);
        }
    }
    EXPECT_EQ(files, TableNamesCompleting(Completion::Files));
    EXPECT_EQ(shells, TableNamesCompleting(Completion::Shells));
}

TEST(OptionDocs, ZshCompletesEveryOption) {
    std::set<std::string> names;
    std::set<std::string> files;
    std::set<std::string> shells;
    for (const std::string& line : Lines(ReadSource("completions/_fkmenu"))) {
        // Each option's rule begins with what it excludes: "'(- *)" all else.
        if (line.find("'(") == std::string::npos) continue;
        // The names come before the description in brackets.
        const std::string argumentRule = line.substr(line.find(')') + 1);
        // Cutting at the bracket keeps options that the description mentions out of the names.
        const std::set<std::string> named =
            Found(argumentRule.substr(0, argumentRule.find('[')), kOptionName);
        names.insert(named.begin(), named.end());
        for (const std::string& name : named) {
            if (line.find(":_files") != std::string::npos) files.insert(name);
            if (line.find(":(bash zsh fish)") != std::string::npos) shells.insert(name);
        }
    }
    EXPECT_EQ(names, TableNames());
    EXPECT_EQ(files, TableNamesCompleting(Completion::Files));
    EXPECT_EQ(shells, TableNamesCompleting(Completion::Shells));
}

TEST(OptionDocs, FishCompletesEveryOption) {
    std::set<std::string> names;
    std::set<std::string> files;
    std::set<std::string> shells;
    for (const std::string& line : Lines(ReadSource("completions/fkmenu.fish"))) {
        std::set<std::string> named;
        // Fish takes the names without their dashes, so these are put back before comparing: `-l
        // help -s h` becomes "--help" and "-h".
        for (const std::string& name : Found(line, R"( -l ([a-z-]+))")) named.insert("--" + name);
        for (const std::string& name : Found(line, R"( -s ([a-z]))")) named.insert("-" + name);
        names.insert(named.begin(), named.end());
        const std::set<std::string> longNames = Found(line, R"( -l ([a-z-]+))");
        // Goes through the long names alone, because TableNamesCompleting holds no short ones.
        for (const std::string& name : longNames) {
            if (line.find(" -F") != std::string::npos) files.insert("--" + name);
            if (line.find("-a 'bash zsh fish'") != std::string::npos) shells.insert("--" + name);
        }
    }
    EXPECT_EQ(names, TableNames());
    EXPECT_EQ(files, TableNamesCompleting(Completion::Files));
    EXPECT_EQ(shells, TableNamesCompleting(Completion::Shells));
}

}  // namespace
}  // namespace fkmenu::options
