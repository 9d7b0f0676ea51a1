// The command interpreter that takes over once the menu has ended: it reads the
// command line left in the type-ahead buffer, finds the batch file it names on
// drive C:, and runs the batch file's lines in the user's shell, either in a child
// shell on the same terminal or, with shell integration, inside the user's
// interactive shell through a script file that a shell function sources.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos_files.h"

namespace fkmenu::pc {
class Machine;
}  // namespace fkmenu::pc

namespace fkmenu::host::shell {

// One line of a batch file as the interpreter sees it.
struct BatchLine {
    enum class Kind { EchoOff, EchoOn, Cls, Command };
    Kind kind = Kind::Command;
    std::string text;  // the line as stored, carriage returns dropped
    bool operator==(const BatchLine&) const = default;
};

// The language the generated script is written in: POSIX shells; zsh, whose
// `command` finds no built-in commands; or fish, which runs the steps as fish
// commands.
enum class ShellDialect { Posix, Zsh, Fish };

struct BatchScript {
    std::string script;  // the lines as a POSIX shell script
    bool found = false;  // a batch file was found and read
    std::string error;   // why nothing can run; empty when nothing was typed
    std::vector<BatchLine> lines;
    std::filesystem::path path;  // the host file that was read
};

// The characters of the key words waiting in the emulated type-ahead buffer, in
// order; the buffer is left empty.
std::string DrainTypeAhead(pc::Machine& machine);

// The lines of a batch file: everything before the end-of-file mark 26, carriage
// returns dropped, split at line feeds; blank lines are left out.
std::vector<BatchLine> ParseBatch(std::string_view bytes);

// The lines as one script for a single shell process, so that a "cd" or a
// variable holds for the later steps. Each step is one command line, read by the
// shell on its own (an `eval` of the quoted line): a step the shell cannot parse
// fails alone and the next one runs. The interpreter starts with echo on, as DOS
// does: while it is on, each line is shown before it runs.
std::string ComposeScript(const std::vector<BatchLine>& lines, ShellDialect dialect);

// The host file that a typed command names, "C:\TEMP" standing for C:\TEMP.BAT,
// found by the DOS file layer's own rule for names; nullopt with `error` set
// when there is none.
std::optional<std::filesystem::path> FindBatchFile(std::string_view command,
                                                   const pc::DosFiles& files, std::string& error);

// Takes the keystrokes as a command line up to the first carriage return, finds
// the batch file it names and reads it.
BatchScript ReadBatchForKeystrokes(std::string_view keystrokes, pc::DosFiles& files);

// The shell that runs the steps: $SHELL when it names an executable of a known
// kind, else /bin/sh.
struct ShellChoice {
    std::string path;
    ShellDialect dialect = ShellDialect::Posix;
    bool operator==(const ShellChoice&) const = default;
};
ShellChoice ChooseShell(const char* shellVariable);

// Runs the batch file's lines in a child shell on this terminal and waits for it,
// their text in the character set `codeset` (by default the locale's). Returns
// the status of the last command (128 + n when a signal n ended it); an error is
// reported on standard error and gives 1 (127 when the shell cannot run).
int RunHandover(const BatchScript& batch);
int RunHandover(const BatchScript& batch, const ShellChoice& shell);
int RunHandover(const BatchScript& batch, const ShellChoice& shell, std::string_view codeset);

// Writes the script into the file that the shell function made for it. The file
// must exist, be a regular file of this user that nobody else may write, and not
// be a symbolic link; otherwise nothing is written and `error` says why.
bool WriteHandoverScript(const std::filesystem::path& path, std::string_view script,
                         std::string& error);

// What the program does once the menu has ended: when FKMENU_HANDOVER names a
// file, the shell function is waiting for the script there (for fish or zsh when
// FKMENU_HANDOVER_SHELL says so); otherwise the steps run at once. Either way the
// text is in the locale's character set. Returns the program's exit status.
int HandOver(const BatchScript& batch);

// The code for the rc file of "bash", "zsh" or "fish" that defines the shell
// function `fkmenu`; nullopt for any other shell.
std::optional<std::string> InitScript(std::string_view shell);

}  // namespace fkmenu::host::shell
