/*
 * Runs argument lists through ReadOptions and checks which of three outcomes comes back: an error
 * text, an option from the table with its call, or neither, which means that the arguments belong
 * to the menu. The call carries the operand, the modifiers and the arguments after the option, and
 * later tests look at these one by one. The last test splits HelpText into lines and holds them
 * against the same tables of options and settings that the program is built on.
 */
#include "options/option_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"

namespace fkmenu::options {
namespace {

// An option is found behind arguments of the menu too: `3 --version` picks --version. "-1" is left
// to the menu, while a lone "--" is refused as unknown.
TEST(OptionParser, ArgumentsPickAnOptionOrTheMenu) {
    struct Case {
        std::vector<std::string> arguments;
        std::string option;   // empty: the menu, or an error when `error` is set
        // The operand is handed on without a check of its meaning: `--init tcsh` parses, although
        // the error for a missing shell lists only bash, zsh and fish.
        std::string operand;  // the option's operand, or the menu's tail
        // Compared in full, so a change of wording has to be made here as well. An unknown option
        // is reported ahead of a surplus argument: `--reset --force` complains about --force,
        // `--reset now` about the argument.
        std::string error;
    };
    // clang-format off
    const Case cases[] = {
        {{},                                  "",              "",                ""},
        {{"3"},                               "",              "3",               ""},
        {{"3", "S"},                          "",              "3 S",             ""},
        {{"/CMD", "2S"},                      "",              "/CMD 2S",         ""},
        {{"a  b", "c"},                       "",              "a  b c",          ""},
        // No command tail of the menu begins with "-h": it is the short form of --help.
        {{"-h"},                              "--help",        "",                ""},
        {{"-1"},                              "",              "-1",              ""},
        {{"--export"},                        "--export",      "",                ""},
        {{"--export", "-"},                   "--export",      "-",               ""},
        {{"--export", "menu.toml"},           "--export",      "menu.toml",       ""},
        {{"--export", "a", "b"},              "",              "",                "--export takes one file, not also \"b\""},
        {{"--import", "-"},                   "--import",      "-",               ""},
        {{"--import"},                        "",              "",                "--import needs a file (or - for standard input)"},
        {{"--import", "a", "b"},              "",              "",                "--import takes one file, not also \"b\""},
        {{"--import-from", "/usr/bin/fkmenu"}, "--import-from", "/usr/bin/fkmenu", ""},
        {{"--import-from"},                   "",              "",                "--import-from needs an fkmenu executable"},
        {{"--reset"},                         "--reset",       "",                ""},
        {{"--reset", "now"},                  "",              "",                "--reset takes no argument"},
        {{"--help"},                          "--help",        "",                ""},
        {{"--help", "--bogus"},               "--help",        "",                ""},
        {{"3", "--version"},                  "--version",     "",                ""},
        {{"--init", "zsh"},                   "--init",        "zsh",             ""},
        {{"--init", "tcsh"},                  "--init",        "tcsh",            ""},
        {{"--init", "bash", "x"},             "--init",        "bash",            ""},
        {{"--init"},                          "",              "",                "--init needs a shell: bash, zsh or fish"},
        {{"--bogus"},                         "",              "",                "unknown option --bogus (see --help)"},
        {{"4S", "--"},                        "",              "",                "unknown option -- (see --help)"},
        // An operand that looks like an option is none: no file is named "--format=json".
        {{"--export", "--format=json"},       "",              "",                "unknown option --format=json (see --help)"},
        {{"--export", "-o"},                  "",              "",                "unknown option -o (see --help)"},
        {{"--export", "--import"},            "",              "",                "--export takes a file, not the option --import"},
        {{"--import", "--reset"},             "",              "",                "--import takes a file (or - for standard input), not the option --reset"},
        {{"--import", "menu.toml", "--chek"}, "",              "",                "unknown option --chek (see --help)"},
        {{"--import-from", "-x"},             "",              "",                "unknown option -x (see --help)"},
        {{"--check-kiosk", "--help"},         "",              "",                "--check-kiosk takes a user name, not the option --help"},
        {{"--init", "--zsh"},                 "",              "",                "unknown option --zsh (see --help)"},
        {{"--reset", "--force"},              "",              "",                "unknown option --force (see --help)"},
        {{"--digest", "x"},                   "",              "",                "--digest takes no argument"},
        // The modifiers, before or after what they modify.
        {{"--import", "m.toml", "--check"},   "--import",      "m.toml",          ""},
        {{"--check", "--import", "m.toml"},   "--import",      "m.toml",          ""},
        {{"--import", "--diff", "-"},         "--import",      "-",               ""},
        {{"--reset", "--check", "--diff"},    "--reset",       "",                ""},
        {{"--check"},                         "",              "",                "--check goes with --import or --reset"},
        {{"--export", "--diff"},              "",              "",                "--diff goes with --import or --reset, not with --export"},
        {{"--diff", "--import-from", "x"},    "",              "",                "--diff goes with --import or --reset, not with --import-from"},
        // What follows --kiosk is a login shell's "-c command", logged and never run.
        {{"--kiosk", "-c", "--check"},        "--kiosk",       "",                ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The joined arguments name the failing case.
        SCOPED_TRACE(app::JoinCommandTail(c.arguments));
        const ParsedOptions parsed = ReadOptions(c.arguments);
        EXPECT_EQ(parsed.error, c.error);
        if (!c.error.empty()) {
            // An error comes with no option, so a caller never holds both.
            EXPECT_EQ(parsed.option, nullptr);
            continue;
        }
        if (c.option.empty()) {
            EXPECT_EQ(parsed.option, nullptr);
            // For the menu the row checks the joining of the arguments: one space goes between two
            // of them, and spaces inside one are kept, so "a  b" and "c" give "a  b c".
            EXPECT_EQ(app::JoinCommandTail(c.arguments), c.operand);
            continue;
        }
        ASSERT_NE(parsed.option, nullptr);
        EXPECT_EQ(parsed.option->name, c.option);
        EXPECT_EQ(parsed.call.operand, c.operand);
    }
}

// The list in `after` has the modifiers taken out: of `--diff --import - --check` only "-" is
// left, and Has answers for both modifiers whether they stood before or after the option.
TEST(OptionParser, ModifiersReachTheWorkApartFromTheOperand) {
    const ParsedOptions parsed = ReadOptions({"--diff", "--import", "-", "--check"});
    ASSERT_NE(parsed.option, nullptr);
    EXPECT_EQ(parsed.call.operand, "-");
    EXPECT_EQ(parsed.call.after, (std::vector<std::string>{"-"}));
    EXPECT_TRUE(parsed.call.Has("--check"));
    EXPECT_TRUE(parsed.call.Has("--diff"));
    EXPECT_FALSE(ReadOptions({"--reset"}).call.Has("--check"));
}

// The arguments after an option reach its work whole: an option that ignores
// them can still see (or log) them.
TEST(OptionParser, TheArgumentsAfterTheOptionReachItsWork) {
    // The "2" in front of the option is not part of `after`. "--z" is no error here, since it
    // comes after the operand; directly after --init, where the shell is expected, an unknown
    // option is refused.
    const ParsedOptions parsed = ReadOptions({"2", "--init", "fish", "x y", "--z"});
    ASSERT_NE(parsed.option, nullptr);
    EXPECT_EQ(parsed.call.after, (std::vector<std::string>{"fish", "x y", "--z"}));
}

// --help is made from the table: each option's and each setting's first line
// begins at its column, and nothing is wider than a terminal of 80 columns.
TEST(OptionParser, HelpListsEveryOptionAndSettingInItsColumns) {
    const std::string help = HelpText();
    std::vector<std::string> lines;
    for (size_t at = 0; at < help.size();) {
        const size_t end = help.find('\n', at);
        // The assertion also ends the loop: npos + 1 is 0, so without it a last line lacking its
        // line feed would start the split over for ever.
        ASSERT_NE(end, std::string::npos) << "the text ends in a line feed";
        lines.push_back(help.substr(at, end - at));
        at = end + 1;
    }
    // Counts bytes, which equal columns as long as the help is plain ASCII.
    for (const std::string& line : lines) EXPECT_LE(line.size(), 80U) << line;
    // Gives the first line that starts with the text, or lines.size() if there is none, so the
    // comparisons with ASSERT_LT below also catch a missing entry.
    const auto lineOf = [&lines](std::string_view start) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind(start, 0) == 0) return i;
        }
        return lines.size();
    };
    const size_t options = lineOf("Options:");
    const size_t environment = lineOf("Environment:");
    ASSERT_LT(options, environment);
    for (const Option& option : kOptions) {
        SCOPED_TRACE(std::string(option.name));
        // The label is "  -h, --help" with a short form and "  --export" without. It is matched as
        // a prefix, so --import has to be listed before --import-from, and --check before
        // --check-kiosk, or the wrong line would be found.
        const std::string label =
            "  " + (option.shortName.empty() ? "" : std::string(option.shortName) + ", ") +
            std::string(option.name);
        const size_t at = lineOf(label);
        ASSERT_LT(at, environment);
        // The entry must lie between the two headings; a mention in the usage lines above does not
        // count.
        EXPECT_GT(at, options);
        const std::string_view first = option.help.substr(0, option.help.find('\n'));
        // The help starts at index 18, and index 17 is the gap before it. "  -h, --help" has 12
        // characters and leaves room for the help beside it; a label that fills index 17, or a
        // line that ends by then, has its help on the next line. The size is tested first so that
        // index 17 exists when it is read.
        const bool ownLine = lines[at].size() <= 18 || lines[at][17] != ' ';
        const std::string& shown = ownLine ? lines[at + 1] : lines[at];
        EXPECT_EQ(shown.substr(18), first);
    }
    for (const EnvironmentSetting& setting : kEnvironment) {
        SCOPED_TRACE(std::string(setting.name));
        // The space after the name keeps a setting from matching a longer one that begins alike.
        const size_t at = lineOf("  " + std::string(setting.name) + " ");
        ASSERT_LT(at, lines.size());
        EXPECT_GT(at, environment);
        // Settings have a wider label column than options: their help starts at index 23.
        EXPECT_EQ(lines[at].substr(23), setting.help.substr(0, setting.help.find('\n')));
    }
}

}  // namespace
}  // namespace fkmenu::options
