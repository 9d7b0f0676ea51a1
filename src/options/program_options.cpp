#include "options/program_options.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "host/run_log.h"
#include "host/shell/handover.h"
#include "options/option_table.h"

namespace fkmenu::options {

namespace {

constexpr std::string_view kAbout =
    "fkmenu - a full-screen menu of function keys\n"
    "\n"
    "Shows four pages (plain, Alt, Ctrl and Shift) of twelve function keys, each with\n"
    "a short description. Pressing a programmed key ends the menu and runs the key's\n"
    "command lines in your shell. Tab, behind an access code, opens programming mode.\n"
    "\n"
    "Usage: fkmenu [/CMD ][PAGE][S]\n"
    "  /CMD   optional prefix; only the 12 characters after it count\n"
    "  PAGE   start page: 1 Primary, 2 Alternate, 3 Control, 4 Shift\n"
    "  S      (last character) ask for an access code before the menu is shown\n"
    "\n"
    "The menu is stored inside this very executable file, which must be writable\n"
    "for changes to be kept.\n";

// Where the text of an option or a setting begins, counted from the line's start.
constexpr size_t kOptionTextColumn = 18;
constexpr size_t kSettingTextColumn = 23;
constexpr size_t kIndent = 2;

// `label` and then `text`, whose lines all begin at `column`; a label too wide
// for the space before it has a line of its own.
void AddEntry(std::string& out, std::string_view label, std::string_view text, size_t column) {
    out.append(kIndent, ' ');
    out += label;
    // At least one space must remain after the label. With column 18 and indent 2, a 15-character
    // label gets one space, while one of 16 moves the text to the next line.
    if (kIndent + label.size() < column) {
        out.append(column - kIndent - label.size(), ' ');
    } else {
        out += '\n';
        out.append(column, ' ');
    }
    // The bound includes the end, so an empty text still ends its line. The first piece needs no
    // padding because the label step already reached the column.
    for (size_t at = 0; at <= text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        if (at != 0) out.append(column, ' ');
        out += text.substr(at, end - at);
        out += '\n';
        at = end + 1;
    }
}

}  // namespace

std::string HelpText() {
    std::string out(kAbout);
    out += "\nOptions:\n";
    for (const Option& option : kOptions) {
        std::string label;
        if (!option.shortName.empty()) label = std::string(option.shortName) + ", ";
        label += option.name;
        // Brackets mark an operand that may be left out; a required one stands bare, and an option
        // without an operand name adds nothing.
        if (option.operand == Operand::Optional) {
            label += " [" + std::string(option.operandName) + "]";
        } else if (!option.operandName.empty()) {
            label += " " + std::string(option.operandName);
        }
        AddEntry(out, label, option.help, kOptionTextColumn);
    }
    out += "\nEnvironment:\n";
    for (const EnvironmentSetting& setting : kEnvironment) {
        AddEntry(out, setting.name, setting.help, kSettingTextColumn);
    }
    return out;
}

// Only prints: the caller still has to return a failing status.
void Fail(const std::string& message) {
    std::fprintf(stderr, "fkmenu: %s\n", message.c_str());
}

std::string HostText(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '\\') {
            out += c;
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        out += escaped;
    }
    return out;
}

int Logged(common::LogEvent event, const std::string& source, int status) {
    const std::unique_ptr<host::RunLog> log =
        host::RunLog::ForThisProcess(std::getenv("FKMENU_LOG"), std::getenv("SSH_CONNECTION"));
    log->Record(common::Event(event).Text("source", HostText(source)).Number("status", status));
    if (const std::optional<std::string> problem = log->TakeProblem()) Fail(*problem);
    return status;
}

int RunHelp(const OptionCall&) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
}

int RunVersion(const OptionCall&) {
    std::printf("fkmenu %s\n", FKMENU_VERSION);
    return 0;
}

int RunInit(const OptionCall& call) {
    const std::optional<std::string> script = host::shell::InitScript(call.operand);
    if (!script) {
        Fail("--init knows bash, zsh and fish, not \"" + call.operand + "\"");
        return kUsageError;
    }
    // Written with fputs, since a percent sign in the script would be read as a format by printf.
    std::fputs(script->c_str(), stdout);
    return 0;
}

}  // namespace fkmenu::options
