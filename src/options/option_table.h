// The program's options, one row each: the parser, --help, the manual page's and
// the completions' test all read this table, so an option is added by adding its
// row (and its text in the manual page, the completions and the README, which the
// test holds against the table).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "options/kiosk_check.h"
#include "options/menu_options.h"
#include "options/program_options.h"

namespace fkmenu::options {

// What an option does with the arguments after it.
enum class Operand {
    Ignored,   // none; whatever follows is passed over
    Refused,   // none; anything after it is an error
    Optional,  // at most one
    Required,  // exactly one
    Leading,   // one; whatever follows it is passed over
    Modifier,  // none; it changes what another option does (that option's `modifiers`)
};

// What a shell's completion offers after the option.
enum class Completion { Nothing, Files, Shells };

// What an option's work is given.
struct OptionCall {
    std::string operand;                 // empty when there is none
    std::vector<std::string> after;      // every argument after the option but its modifiers
    std::vector<std::string> modifiers;  // "--check", "--diff": the modifiers given with it
    char** envp = nullptr;               // the program's environment

    bool Has(std::string_view modifier) const {
        for (const std::string& given : modifiers) {
            if (given == modifier) return true;
        }
        return false;
    }
};

struct Option {
    std::string_view name;       // "--export"
    std::string_view shortName;  // "-h", or empty
    Operand operand = Operand::Ignored;
    std::string_view operandName;  // in --help: "FILE"
    std::string_view needs;        // in a message: "--import needs <needs>"
    std::string_view noun;         // in a message: "--export takes one <noun>, not also ..."
    Completion completes = Completion::Nothing;
    std::string_view help;  // --help's lines for it, '\n' between them
    // Returns the exit status; none: the option changes how the menu runs, and main
    // runs it so (--kiosk, --plain).
    int (*run)(const OptionCall&) = nullptr;
    // The menu runs as a kiosk session, with the settings of the environment.
    bool startsKiosk = false;
    // The modifiers it takes, blank between them: "--check --diff".
    std::string_view modifiers = {};
};

// What --import and --reset make of --check and --diff.
inline ChangeMode ModeOf(const OptionCall& call) {
    return {call.Has("--check"), call.Has("--diff")};
}

// clang-format off
inline constexpr std::array kOptions{
    Option{"--help", "-h", Operand::Ignored, "", "", "", Completion::Nothing,
           "this text", &RunHelp},
    Option{"--version", "", Operand::Ignored, "", "", "", Completion::Nothing,
           "the version", &RunVersion},
    Option{"--init", "", Operand::Leading, "SHELL", "a shell: bash, zsh or fish", "", Completion::Shells,
           "print the shell integration for bash, zsh or fish, so that\n"
           "steps such as \"cd\" stay in effect in your shell:\n"
           "  eval \"$(fkmenu --init bash)\"     (in ~/.bashrc)\n"
           "  eval \"$(fkmenu --init zsh)\"      (in ~/.zshrc)\n"
           "  fkmenu --init fish | source      (in config.fish)",
           &RunInit},
    Option{"--export", "", Operand::Optional, "FILE", "", "file", Completion::Files,
           "write the menu as TOML text to standard output, or to FILE\n"
           "(mode 0600); the access codes are never written",
           +[](const OptionCall& call) { return Export(call.operand == "-" ? "" : call.operand); }},
    Option{"--import", "", Operand::Required, "FILE", "a file (or - for standard input)", "file",
           Completion::Files,
           "make the menu what the text FILE (- for standard input)\n"
           "says; the access codes stay as they are",
           +[](const OptionCall& call) {
               const ChangeMode mode = ModeOf(call);
               const int status = Import(call.operand, mode);
               return mode.check ? status : Logged(common::LogEvent::Import, call.operand, status);
           },
           false, "--check --diff"},
    Option{"--import-from", "", Operand::Required, "EXECUTABLE", "an fkmenu executable",
           "fkmenu executable", Completion::Files,
           "copy the whole menu, access codes included, from another\n"
           "fkmenu executable (an older build, a copy being replaced)",
           +[](const OptionCall& call) {
               return Logged(common::LogEvent::ImportFrom, call.operand, ImportFrom(call.operand));
           }},
    Option{"--reset", "", Operand::Refused, "", "", "", Completion::Nothing,
           "put back the menu of a new build",
           +[](const OptionCall& call) {
               const ChangeMode mode = ModeOf(call);
               const int status = Reset(mode);
               return mode.check ? status : Logged(common::LogEvent::Reset, "build", status);
           },
           false, "--check --diff"},
    Option{"--check", "", Operand::Modifier, "", "", "", Completion::Nothing,
           "with --import or --reset: write nothing, and answer with the\n"
           "exit status: 0 the menu already is what it would become,\n"
           "1 it would change, 2 the text is refused (or the menu\n"
           "cannot be read)",
           nullptr},
    Option{"--diff", "", Operand::Modifier, "", "", "", Completion::Nothing,
           "with --import or --reset: print a unified diff from the\n"
           "current menu's text to the text it becomes",
           nullptr},
    Option{"--digest", "", Operand::Refused, "", "", "", Completion::Nothing,
           "print the SHA-256 of the menu's text as --export writes it;\n"
           "the access codes are left out, as the text leaves them out",
           +[](const OptionCall&) { return Digest(); }},
    Option{"--plain", "", Operand::Ignored, "", "", "", Completion::Nothing,
           "the menu as plain lines of text, for screen readers and\n"
           "braille displays: type a key's name or number and Enter;\n"
           "also where the terminal cannot place the cursor (TERM=dumb);\n"
           "right before --kiosk, the kiosk so",
           nullptr},
    Option{"--kiosk", "", Operand::Ignored, "", "", "", Completion::Nothing,
           "a menu its user cannot leave: each key's steps run in a\n"
           "clean /bin/sh and the menu comes back; a step EXIT ends\n"
           "the session; arguments after it are logged, never run",
           nullptr, true},
    Option{"--check-kiosk", "", Operand::Required, "USER", "a user name", "user name",
           Completion::Nothing,
           "audit a kiosk deployment for USER: one line per finding\n"
           "(ok, warn, FAIL); exit status 1 when one is FAIL",
           +[](const OptionCall& call) {
               return kiosk_check::CheckKiosk(call.operand, {}, stdout);
           }},
};
// clang-format on

// The settings read from the environment, as --help lists them.
struct EnvironmentSetting {
    std::string_view name;
    std::string_view help;  // '\n' between lines
};

// clang-format off
inline constexpr std::array kEnvironment{
    EnvironmentSetting{"FKMENU_MASTER_CODES", "comma-separated master codes (level 4); set and empty:\n"
                                              "none; unset: the two built-in codes"},
    EnvironmentSetting{"FKMENU_DRIVE_C",      "the directory that stands for drive C:, where the\n"
                                              "batch file of a key is written"},
    EnvironmentSetting{"FKMENU_ANIMATION",    "\"off\": pages and screens change at once, without\n"
                                              "the zoom"},
    EnvironmentSetting{"FKMENU_IDLE_LOGOUT",  "seconds without input after which the menu ends (exit\n"
                                              "status 3), and a kiosk session with it; 0: never;\n"
                                              "anything but 1 to 9 digits is refused"},
    EnvironmentSetting{"FKMENU_LOG",          "\"syslog\" (facility authpriv) or an absolute file that\n"
                                              "gets one JSON line per event: who ran what, refused\n"
                                              "codes, saved changes"},
    EnvironmentSetting{"NO_COLOR",            "set and not empty: draw as on a monochrome display"},
    EnvironmentSetting{"TERM",                "the terminal type, whose terminfo entry gives the\n"
                                              "keys and colours"},
    EnvironmentSetting{"SHELL",               "the shell that runs a key's steps (bash, zsh and fish\n"
                                              "are known; any other runs as sh)"},
};
// clang-format on

}  // namespace fkmenu::options
