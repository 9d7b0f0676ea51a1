// Reading the typed command and its batch file, and turning the batch file's
// lines into one shell script. Nothing here runs anything.

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "host/shell/handover.h"
#include "pc/bios_data_area.h"
#include "pc/machine.h"

namespace fkmenu::host::shell {
namespace {

namespace fs = std::filesystem;

constexpr char kEndOfFile = 26;
constexpr char kCarriageReturn = 13;

// Blanks around the interpreter's own commands; NUL pads like a blank.
bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\0';
}

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Upper(x) == Upper(y); });
}

std::string_view TrimSeparators(std::string_view text) {
    while (!text.empty() && IsSeparator(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSeparator(text.back())) text.remove_suffix(1);
    return text;
}

BatchLine Classify(std::string_view line) {
    const std::string_view word = TrimSeparators(line);
    if (EqualIgnoringCase(word, "CLS")) return {BatchLine::Kind::Cls, std::string(line)};
    if (word.size() > 4 && EqualIgnoringCase(word.substr(0, 4), "ECHO") && IsSeparator(word[4])) {
        const std::string_view argument = TrimSeparators(word.substr(4));
        if (EqualIgnoringCase(argument, "OFF"))
            return {BatchLine::Kind::EchoOff, std::string(line)};
        if (EqualIgnoringCase(argument, "ON")) return {BatchLine::Kind::EchoOn, std::string(line)};
    }
    return {BatchLine::Kind::Command, std::string(line)};
}

// Single-quoted for the dialect, every byte kept.
std::string Quote(std::string_view text, ShellDialect dialect) {
    std::string quoted = "'";
    for (char c : text) {
        if (dialect != ShellDialect::Fish) {
            if (c == '\'') {
                quoted += "'\\''";
                continue;
            }
        } else if (c == '\'' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '\'';
    return quoted;
}

// A helper command that leaves $? as the last step left it, so that a clear or
// an echoed line after the steps does not change their status.
std::string KeepingStatus(const std::string& body, ShellDialect dialect) {
    if (dialect != ShellDialect::Fish) {
        return "__fkmenu_step_status=$?; " + body +
               "; eval \"unset __fkmenu_step_status; (exit $__fkmenu_step_status)\"\n";
    }
    return "begin; set -l __fkmenu_step_status $status; " + body +
           "; sh -c \"exit $__fkmenu_step_status\"; end\n";
}

// The command that reads one step as a command line of its own. `command` takes
// from `eval` the right to end a POSIX shell on a syntax error (dash uses it);
// zsh's `command` runs no built-in commands, and its `eval` ends nothing.
std::string StepCommand(ShellDialect dialect) {
    return dialect == ShellDialect::Posix ? "command eval " : "eval ";
}

// The file's bytes read through the DOS file layer, which opens names on drive
// C: relative to the directory it checked at the start: what another user may
// have put under the directory's name since is not read.
std::optional<std::string> ReadThroughDos(pc::DosFiles& files, std::string_view name) {
    const pc::DosResult opened = files.Open(name, pc::AccessMode::Read);
    if (opened.Failed()) return std::nullopt;
    std::string bytes;
    std::array<uint8_t, 4096> chunk{};
    for (;;) {
        const pc::DosResult got = files.Read(opened.value, chunk);
        if (got.Failed()) {
            files.Close(opened.value);
            return std::nullopt;
        }
        bytes.append(reinterpret_cast<const char*>(chunk.data()), got.value);
        // As in DOS, a read that comes back short has met the end of the file.
        if (got.value < chunk.size()) break;
    }
    files.Close(opened.value);
    return bytes;
}

// The DOS name of the batch file a command names: ".BAT" added where it has no extension.
std::string BatchFileName(std::string_view command) {
    std::string name(command);
    const size_t separator = name.find_last_of("\\/:");
    const std::string_view last =
        std::string_view(name).substr(separator == std::string::npos ? 0 : separator + 1);
    if (last.find('.') == std::string_view::npos) name += ".BAT";
    return name;
}

}  // namespace

std::string DrainTypeAhead(pc::Machine& machine) {
    std::string characters;
    uint16_t head = machine.ReadWord(pc::bda::kSegment, pc::bda::kKeyboardHead);
    const uint16_t tail = machine.ReadWord(pc::bda::kSegment, pc::bda::kKeyboardTail);
    // Bounded by the buffer's size, so that damaged pointers cannot loop forever.
    for (int i = 0; head != tail && i < 16; ++i) {
        if (head < pc::bda::kKeyboardBuffer || head >= pc::bda::kKeyboardBufferEnd) break;
        const pc::KeyWord key = pc::KeyWord::FromWord(machine.ReadWord(pc::bda::kSegment, head));
        if (key.character != 0) characters += static_cast<char>(key.character);
        head = static_cast<uint16_t>(head + 2);
        if (head >= pc::bda::kKeyboardBufferEnd) head = pc::bda::kKeyboardBuffer;
    }
    machine.WriteWord(pc::bda::kSegment, pc::bda::kKeyboardHead, tail);
    return characters;
}

std::vector<BatchLine> ParseBatch(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find(kEndOfFile));
    std::vector<BatchLine> lines;
    std::string line;
    auto finish = [&] {
        if (!TrimSeparators(line).empty()) lines.push_back(Classify(line));
        line.clear();
    };
    for (char c : bytes) {
        if (c == '\n') {
            finish();
        } else if (c != kCarriageReturn) {
            line += c;
        }
    }
    finish();
    return lines;
}

std::string ComposeScript(const std::vector<BatchLine>& lines, ShellDialect dialect) {
    std::string script;
    bool echo = true;
    bool afterStep = false;
    auto helper = [&](const std::string& body) {
        script += afterStep ? KeepingStatus(body, dialect) : body + "\n";
    };
    for (const BatchLine& line : lines) {
        if (echo) helper("printf '%s\\n' " + Quote("$ " + line.text, dialect));
        switch (line.kind) {
            case BatchLine::Kind::EchoOff:
                echo = false;
                break;
            case BatchLine::Kind::EchoOn:
                echo = true;
                break;
            case BatchLine::Kind::Cls:
                helper("printf '\\033[H\\033[2J'");
                break;
            case BatchLine::Kind::Command:
                script += StepCommand(dialect) + Quote(line.text, dialect) + '\n';
                afterStep = true;
                break;
        }
    }
    return script;
}

namespace {

// The host path of the batch file a command names, not yet looked at.
std::optional<fs::path> NameBatchFile(std::string_view command, const pc::DosFiles& files,
                                      std::string& error) {
    const std::string typed(command);
    // A DOS name: a host path is no command the interpreter would take.
    if (command.empty() || command.front() == '/') {
        error = typed + ": not a batch file";
        return std::nullopt;
    }
    std::string name = typed;
    const size_t separator = name.find_last_of("\\/:");
    const std::string_view last =
        std::string_view(name).substr(separator == std::string::npos ? 0 : separator + 1);
    const size_t dot = last.rfind('.');
    if (last.empty() ||
        (dot != std::string_view::npos && !EqualIgnoringCase(last.substr(dot), ".BAT"))) {
        error = typed + ": not a batch file";
        return std::nullopt;
    }
    if (dot == std::string_view::npos) name += ".BAT";
    // The file layer's own rule names the host file, so this reads exactly the
    // file that the menu wrote under the same DOS name.
    const fs::path path = files.HostPath(name);
    if (path.empty()) {
        const bool otherDrive = name.size() >= 2 && name[1] == ':' && Upper(name[0]) != 'C';
        error = otherDrive
                    ? typed + ": drive " + std::string(1, Upper(name[0])) + ": is not available"
                    : typed + ": no such batch file on drive C:";
        return std::nullopt;
    }
    return path;
}

}  // namespace

std::optional<fs::path> FindBatchFile(std::string_view command, const pc::DosFiles& files,
                                      std::string& error) {
    std::optional<fs::path> path = NameBatchFile(command, files, error);
    std::error_code ec;
    if (path && !fs::is_regular_file(*path, ec)) {
        error = std::string(command) + ": no such batch file (" + path->string() + ")";
        return std::nullopt;
    }
    return path;
}

BatchScript ReadBatchForKeystrokes(std::string_view keystrokes, pc::DosFiles& files) {
    BatchScript batch;
    // Nothing runs until Enter has been typed.
    const size_t enter = keystrokes.find(kCarriageReturn);
    if (enter == std::string_view::npos) return batch;
    std::string_view command = keystrokes.substr(0, enter);
    while (!command.empty() && IsSeparator(command.front())) command.remove_prefix(1);
    command = command.substr(0, std::min(command.find_first_of(" \t"), command.size()));
    if (command.empty()) return batch;

    const std::optional<fs::path> path = NameBatchFile(command, files, batch.error);
    if (!path) return batch;
    // Read first: why it could not be is looked into only when it could not.
    const std::optional<std::string> bytes = ReadThroughDos(files, BatchFileName(command));
    if (!bytes) {
        if (FindBatchFile(command, files, batch.error)) {
            batch.error = std::string(command) + ": cannot read " + path->string();
        }
        return batch;
    }
    batch.found = true;
    batch.path = *path;
    batch.lines = ParseBatch(*bytes);
    batch.script = ComposeScript(batch.lines, ShellDialect::Posix);
    return batch;
}

}  // namespace fkmenu::host::shell
