/*
 * Finds the programs that a list of shell steps would start and reports those that could take a
 * visitor out of the kiosk. Reader cuts the text of the steps into simple commands made of Words,
 * and Examine then judges these commands one at a time. Between commands it carries a set of
 * variable names whose values come from the visitor, filled by `read` and by assignments from such
 * variables. The commands must therefore be examined in the order they were read, with those
 * inside a substitution ahead of the command around it. Nothing is run, and the value of a
 * variable is not known here.
 */
#include "options/kiosk_steps.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include "options/private/shell_escapes.h"

namespace fkmenu::kiosk_check {
namespace {

// A word of a command as the shell would pass it, with the variables it expands.
struct Word {
    // Quotes are taken off and a variable leaves only a '$', so "$name" has the text $ and the
    // variable name; what $(...) prints leaves nothing.
    std::string text;
    std::set<std::string> variables;
};
using Command = std::vector<Word>;

// Digits pass in any position, so $1 counts as a variable named 1; IsAssignment rules out a
// leading digit itself.
bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Splits a command line into simple commands; what $(...) and `...` run is a
// command of its own, and the word it stands in takes its variables.
class Reader {
public:
    // The commands are appended to the caller's vector, which has to outlive the reader.
    explicit Reader(std::vector<Command>& commands) : commands_(commands) {}

    // Ends with EndCommand, so no half-read word or redirection reaches the next call and one
    // reader can take several lines in turn.
    void Read(std::string_view line) {
        for (size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (c == ' ' || c == '\t') {
                EndWord();
            } else if (c == '#' && !inWord_) {
                // Only a # that begins a word starts a comment; in a#b it is an ordinary
                // character.
                break;
            } else if (c == ';' || c == '|' || c == '(' || c == ')' || c == '\n' || c == '{' ||
                       c == '}') {
                EndCommand();
            } else if (c == '&') {
                if (i + 1 < line.size() && line[i + 1] == '>') {
                    EndWord();
                    redirection_ = true;
                    // Steps over the '>' of "&>", which together with the '&' is one redirection
                    // and does not end the command.
                    ++i;
                } else {
                    EndCommand();
                }
            } else if (c == '<' || c == '>') {
                // "2>" names a descriptor, not a word; ">&1" another descriptor.
                if (inWord_ && word_.variables.empty() && !word_.text.empty() &&
                    std::all_of(word_.text.begin(), word_.text.end(),
                                [](char d) { return d >= '0' && d <= '9'; }))
                    Discard();
                // After a Discard this does nothing, while in "out>file" it keeps out as an
                // argument. From "cmd 2>&1 x" the words cmd and x remain: 2 is discarded, and 1 is
                // dropped as the target.
                EndWord();
                while (i + 1 < line.size() && (line[i + 1] == '>' || line[i + 1] == '&')) ++i;
                redirection_ = true;
            } else if (c == '\'') {
                // Set before anything is added, so that '' still counts as a word, though an empty
                // one.
                inWord_ = true;
                const size_t end = line.find('\'', i + 1);
                word_.text += line.substr(i + 1, end - (i + 1));
                // Without a closing quote the rest of the line belongs to the word, and the index
                // at the end stops the loop.
                i = end == std::string_view::npos ? line.size() : end;
            } else if (c == '"') {
                inWord_ = true;
                i = ReadDoubleQuoted(line, i + 1);
            } else if (c == '\\') {
                inWord_ = true;
                if (++i < line.size()) word_.text += line[i];
            } else if (c == '$' || c == '`') {
                inWord_ = true;
                i = ReadExpansion(line, i);
            } else {
                inWord_ = true;
                word_.text += c;
            }
        }
        EndCommand();
    }

private:
    size_t ReadDoubleQuoted(std::string_view line, size_t i) {
        for (; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                // The escaped character is taken as it is, so "\$x" gives the text $x and no
                // variable.
                word_.text += line[++i];
            } else if (line[i] == '$' || line[i] == '`') {
                i = ReadExpansion(line, i);
            } else {
                word_.text += line[i];
            }
        }
        return i;
    }

    // From a '$' or '`' at `i`; gives the index of its last character.
    size_t ReadExpansion(std::string_view line, size_t i) {
        if (line[i] == '`') {
            const size_t end = line.find('`', i + 1);
            Nested(line.substr(i + 1, end - (i + 1)));
            return end == std::string_view::npos ? line.size() : end;
        }
        if (i + 1 >= line.size()) {
            word_.text += '$';
            return i;
        }
        if (line[i + 1] == '(') {
            int depth = 0;
            size_t end = i + 1;
            for (; end < line.size(); ++end) {
                if (line[end] == '(') ++depth;
                if (line[end] == ')' && --depth == 0) break;
            }
            const bool arithmetic = i + 2 < line.size() && line[i + 2] == '(';
            // The depth count finds the matching bracket: in "$(a $(b))" it goes 1, 2, 1, 0 and
            // the inner text is "a $(b)", which the nested reader takes apart in turn. Text that
            // begins with "$((" is arithmetic and is not read as commands.
            if (!arithmetic) Nested(line.substr(i + 2, end - (i + 2)));
            return std::min(end, line.size());
        }
        const bool braced = line[i + 1] == '{';
        size_t end = i + (braced ? 2 : 1);
        const size_t start = end;
        while (end < line.size() && IsNameCharacter(line[end])) ++end;
        if (end == start) {
            word_.text += '$';
            // No name follows, as in "$?", so the '$' is plain text and the caller goes on with
            // the character after it.
            return i;
        }
        word_.variables.insert(std::string(line.substr(start, end - start)));
        word_.text += '$';
        if (braced) end = std::min(line.find('}', end), line.size());
        // The callers add one to this index. For "$name/x" at 0 the name ends before 5, so 4 is
        // returned and '/' comes next; for "${x:-y}" it is the index of '}', and the default is
        // skipped.
        return braced ? end : end - 1;
    }

    // A reader of its own leaves the outer word and command, still being built, untouched. In
    // `f=$(read n; echo $n)` the two inner commands are stored first, and the word f= takes the
    // variable n, so Examine knows n by the time it reaches f.
    void Nested(std::string_view inner) {
        std::vector<Command> nested;
        Reader(nested).Read(inner);
        for (Command& command : nested) {
            for (const Word& word : command)
                word_.variables.insert(word.variables.begin(), word.variables.end());
            // The variables are copied out above because the move empties the command.
            commands_.push_back(std::move(command));
        }
    }

    void Discard() {
        word_ = {};
        inWord_ = false;
    }
    // The redirection flag is cleared only when a word ends, so the blank in "> file" does not
    // lose it. A target is dropped and is thus no argument.
    void EndWord() {
        if (inWord_) {
            if (!redirection_) command_.push_back(std::move(word_));
            redirection_ = false;
        }
        Discard();
    }
    void EndCommand() {
        EndWord();
        // A redirection without a target must not swallow the first word of the next command.
        redirection_ = false;
        // Empty commands, as between the two characters of "&&", are not stored.
        if (!command_.empty()) commands_.push_back(std::move(command_));
        command_.clear();
    }

    std::vector<Command>& commands_;
    Command command_;
    Word word_;
    bool inWord_ = false;
    bool redirection_ = false;  // the next word names a file to redirect to
};

// Programs that start the command after their own options; the options listed
// take a value as the next word.
struct Wrapper {
    std::string_view program;
    std::string_view optionsWithValue;  // letters, as "-n 5"
    // Also chrt's priority and taskset's mask.
    int operandsBeforeCommand;          // timeout's duration
};
// clang-format off
static constexpr std::array kWrappers = {
    Wrapper{"exec",    "a",   0},
    Wrapper{"command", "",    0},
    Wrapper{"builtin", "",    0},
    Wrapper{"nohup",   "",    0},
    Wrapper{"time",    "fo",  0},
    Wrapper{"nice",    "n",   0},
    Wrapper{"ionice",  "cnp", 0},
    Wrapper{"env",     "uCS", 0},
    Wrapper{"timeout", "sk",  1},
    Wrapper{"stdbuf",  "ioe", 0},
    Wrapper{"setsid",  "",    0},
    Wrapper{"chrt",    "",    1},
    Wrapper{"taskset", "",    1},
};
// Shell words that come before a command and are no program.
static constexpr std::array<std::string_view, 11> kReservedWords = {
    "if", "then", "else", "elif", "fi", "do", "done", "while", "until", "!", "esac",
};
// The shell's own commands, which read no options from what they are given to
// print, test or store.
static constexpr std::array<std::string_view, 21> kOptionFree = {
    "echo", "printf", "test", "[", "[[", "read", "export", "local", "readonly", "unset",
    "cd", ":", "true", "false", "exit", "return", "shift", "set", "wait", "let", "umask",
};
// clang-format on
static_assert(kWrappers.size() == 13 && kReservedWords.size() == 11 && kOptionFree.size() == 21);

template <size_t N>
bool Contains(const std::array<std::string_view, N>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

std::string_view BaseName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool IsAssignment(const std::string& text) {
    const size_t equals = text.find('=');
    // The name before the first '=' must be a valid one, so "=x", "2=x" and "a-b=c" are ordinary
    // words.
    return equals != std::string::npos && equals > 0 && !(text[0] >= '0' && text[0] <= '9') &&
           std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(equals),
                       IsNameCharacter);
}

// The row of a program, also under the names Debian gives its variants
// ("vim.basic", "python3.11").
const ShellEscape* EscapeOf(std::string_view name) {
    // For "python3.11" this gives python3 and the loop below gives python; a row matching any of
    // the three forms is taken, the first in table order.
    const std::string_view beforeDot = name.substr(0, name.find('.'));
    std::string_view noVersion = name;
    while (!noVersion.empty() &&
           ((noVersion.back() >= '0' && noVersion.back() <= '9') || noVersion.back() == '.'))
        noVersion.remove_suffix(1);
    for (const ShellEscape& row : kShellEscapes) {
        if (row.program == name || row.program == beforeDot || row.program == noVersion)
            return &row;
    }
    return nullptr;
}

// The index of the word that names the program a wrapper starts.
size_t SkipWrapper(const Command& command, size_t at, const Wrapper& wrapper) {
    // In "timeout -s KILL 5 vim" the option and its value take at from 1 to 3, the duration to 4,
    // where vim stands. The result can lie past the end when no command follows, so callers must
    // compare it with the size.
    ++at;
    int operands = wrapper.operandsBeforeCommand;
    while (at < command.size()) {
        const std::string& text = command[at].text;
        if (text == "--") {
            ++at;
            continue;
        }
        if (text.size() > 1 && text[0] == '-') {
            const bool takesValue =
                text.size() == 2 && wrapper.optionsWithValue.find(text[1]) != std::string::npos;
            // Only a two-character option takes the next word: "-n 5" is two words, "-n5" is one.
            at += takesValue ? 2 : 1;
        } else if (wrapper.program == "env" && IsAssignment(text)) {
            ++at;
        } else if (operands > 0) {
            --operands;
            ++at;
        } else {
            break;
        }
    }
    return at;
}

// Gives the first such variable with its '$', ready for the message; an empty result means there
// is none.
std::string Typed(const std::set<std::string>& variables, const std::set<std::string>& typed) {
    for (const std::string& name : variables) {
        if (typed.contains(name)) return "$" + name;
    }
    return {};
}

// The names a `read` stores into: its words after its options.
void NoteRead(const Command& command, size_t at, std::set<std::string>& typed) {
    for (++at; at < command.size(); ++at) {
        const std::string& text = command[at].text;
        if (text.size() > 1 && text[0] == '-') {
            if (text.back() == 'a' && at + 1 < command.size()) typed.insert(command[at + 1].text);
            // Skips the option's value, so that in "read -p Name: n" only n is noted.
            if (text.find_first_of("ptnNdua") != std::string::npos && text.size() == 2) ++at;
        } else {
            typed.insert(text);
        }
    }
}

void Examine(const Command& command, std::set<std::string>& typed,
             std::vector<StepFinding>& findings) {
    auto add = [&](std::string program, std::string why) {
        StepFinding finding{std::move(program), std::move(why)};
        if (std::find(findings.begin(), findings.end(), finding) == findings.end())
            findings.push_back(std::move(finding));
    };
    size_t at = 0;
    for (; at < command.size(); ++at) {
        const Word& word = command[at];
        if (IsAssignment(word.text)) {
            // A value built from a typed variable makes the new name typed as well; names are
            // added to the set and not taken out.
            if (!Typed(word.variables, typed).empty())
                typed.insert(word.text.substr(0, word.text.find('=')));
        } else if (!Contains(kReservedWords, word.text)) {
            break;
        }
    }
    // What follows these words is a name or a value, not a program. The body of a loop comes as a
    // command of its own, beginning with "do".
    if (at < command.size() && (command[at].text == "for" || command[at].text == "case")) return;
    for (bool unwrapped = true; unwrapped && at < command.size();) {
        unwrapped = false;
        for (const Wrapper& wrapper : kWrappers) {
            if (BaseName(command[at].text) == wrapper.program) {
                at = SkipWrapper(command, at, wrapper);
                unwrapped = true;
                // Back to the outer loop, which checks the new index before it is used and looks
                // for a further wrapper, as in "nohup nice -n 5 vim".
                break;
            }
        }
    }
    if (at >= command.size()) return;
    const Word& program = command[at];
    const std::string name(BaseName(program.text));
    // Tested before the name is looked up, since the text of such a word is not the program that
    // would run.
    if (const std::string variable = Typed(program.variables, typed); !variable.empty()) {
        add(program.text, "is what the visitor types (" + variable + "), run as a command");
        return;
    }
    // Has to come before the test of kOptionFree, which lists read too and would return without
    // noting the names.
    if (name == "read") return NoteRead(command, at, typed);
    if (const ShellEscape* escape = EscapeOf(name)) {
        // No return here: the same program can also get the finding about options below.
        add(name, std::string(KindText(escape->kind)) + " (" + std::string(escape->source) + ")");
    }
    if (Contains(kOptionFree, name)) return;
    for (size_t i = at + 1; i < command.size(); ++i) {
        // Words after a plain -- are operands. The word `--$(echo $x)` has the same text but
        // carries x, so it does not count as one.
        if (command[i].text == "--" && command[i].variables.empty()) break;
        if (const std::string variable = Typed(command[i].variables, typed); !variable.empty()) {
            add(name, "is given what the visitor types (" + variable +
                          ") without -- before it: a value that begins with - is read as an "
                          "option");
            break;
        }
    }
}

}  // namespace

std::vector<StepFinding> FindingsOfSteps(const std::vector<std::string>& steps) {
    std::vector<Command> commands;
    Reader reader(commands);
    // All steps are read before any is examined, into one list. With the steps "read f" and "lp
    // $f", the first marks f and the second gives lp the finding about options.
    for (const std::string& step : steps) reader.Read(step);
    std::set<std::string> typed;
    std::vector<StepFinding> findings;
    for (const Command& command : commands) Examine(command, typed, findings);
    return findings;
}

}  // namespace fkmenu::kiosk_check
