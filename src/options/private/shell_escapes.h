// The programs that a kiosk's step must not start: each has a way to a shell or
// to commands of its own (an escape, an interpreter, a subshell, a hook, a command
// it runs for the user), so the visitor who reaches it leaves the menu. One table,
// each row with where that way is written down: the program's own manual, or the
// public catalogue of shell escapes of Unix programs (GTFOBins, its "shell" and
// "command" entries).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace fkmenu::kiosk_check {

enum class EscapeKind {
    Shell,
    Multiplexer,
    Editor,
    Pager,
    Interpreter,
    Mail,
    Network,
    VersionControl,
    RunsCommands,
};

struct ShellEscape {
    std::string_view program;  // the file name a step starts it by
    EscapeKind kind;
    std::string_view source;  // where the way out is written down
};

inline constexpr std::string_view KindText(EscapeKind kind) {
    switch (kind) {
        case EscapeKind::Shell:
            return "a shell";
        case EscapeKind::Multiplexer:
            return "a terminal multiplexer with a shell in it";
        case EscapeKind::Editor:
            return "an editor with a shell command";
        case EscapeKind::Pager:
            return "a pager with a ! command";
        case EscapeKind::Interpreter:
            return "an interpreter, which runs any command";
        case EscapeKind::Mail:
            return "a mail client with a shell escape";
        case EscapeKind::Network:
            return "a network client with a shell or a remote login";
        case EscapeKind::VersionControl:
            return "a version-control client that runs hooks";
        case EscapeKind::RunsCommands:
            return "a program that runs commands of its own";
    }
    return "";
}

using enum EscapeKind;

// clang-format off
inline constexpr std::array kShellEscapes = {
    //          program        kind            source
    ShellEscape{"sh",          Shell,          "sh(1)"},
    ShellEscape{"ash",         Shell,          "GTFOBins: shell"},
    ShellEscape{"bash",        Shell,          "bash(1)"},
    ShellEscape{"rbash",       Shell,          "bash(1): a restricted shell still runs what PATH offers"},
    ShellEscape{"dash",        Shell,          "dash(1)"},
    ShellEscape{"zsh",         Shell,          "zsh(1)"},
    ShellEscape{"ksh",         Shell,          "ksh(1)"},
    ShellEscape{"mksh",        Shell,          "mksh(1)"},
    ShellEscape{"csh",         Shell,          "csh(1)"},
    ShellEscape{"tcsh",        Shell,          "tcsh(1)"},
    ShellEscape{"fish",        Shell,          "fish(1)"},
    ShellEscape{"yash",        Shell,          "GTFOBins: shell"},
    ShellEscape{"posh",        Shell,          "GTFOBins: shell"},
    ShellEscape{"sash",        Shell,          "GTFOBins: shell"},
    ShellEscape{"elvish",      Shell,          "GTFOBins: shell"},
    ShellEscape{"pwsh",        Shell,          "GTFOBins: shell"},
    ShellEscape{"busybox",     Shell,          "busybox(1): its sh applet"},
    ShellEscape{"eval",        Shell,          "sh(1): runs its arguments as commands"},
    ShellEscape{"su",          Shell,          "su(1): a login shell of another account"},
    ShellEscape{"sudo",        Shell,          "sudo(8): sudo -s"},
    ShellEscape{"login",       Shell,          "login(1)"},
    ShellEscape{"script",      Shell,          "script(1): starts $SHELL or a command"},
    ShellEscape{"screen",      Multiplexer,    "screen(1): C-a c"},
    ShellEscape{"tmux",        Multiplexer,    "tmux(1): C-b c"},
    ShellEscape{"tmate",       Multiplexer,    "GTFOBins: shell"},
    ShellEscape{"byobu",       Multiplexer,    "byobu(1)"},
    ShellEscape{"dtach",       Multiplexer,    "dtach(1): runs the command it is given"},
    ShellEscape{"vi",          Editor,         "vi(1): :!command and :shell"},
    ShellEscape{"vim",         Editor,         "vim(1): :!command and :shell"},
    ShellEscape{"rvim",        Editor,         "GTFOBins: shell (through its scripting languages)"},
    ShellEscape{"view",        Editor,         "vim(1): :!command"},
    ShellEscape{"rview",       Editor,         "GTFOBins: shell"},
    ShellEscape{"vimdiff",     Editor,         "vim(1): :!command"},
    ShellEscape{"nvim",        Editor,         "nvim(1): :!command and :terminal"},
    ShellEscape{"ex",          Editor,         "ex(1): :!command"},
    ShellEscape{"ed",          Editor,         "ed(1): !command"},
    ShellEscape{"red",         Editor,         "GTFOBins: shell"},
    ShellEscape{"emacs",       Editor,         "emacs(1): M-x shell"},
    ShellEscape{"nano",        Editor,         "nano(1): ^R ^X runs a command"},
    ShellEscape{"rnano",       Editor,         "nano(1): its spell checker and linter"},
    ShellEscape{"pico",        Editor,         "GTFOBins: shell"},
    ShellEscape{"joe",         Editor,         "joe(1): ^K ' runs a shell"},
    ShellEscape{"jed",         Editor,         "jed(1): M-! runs a command"},
    ShellEscape{"mcedit",      Editor,         "mc(1): its user menu"},
    ShellEscape{"sensible-editor", Editor,     "sensible-editor(1): the editor of $EDITOR or the system's"},
    ShellEscape{"editor",      Editor,         "Debian's editor alternative: vi, nano or another"},
    ShellEscape{"vipw",        Editor,         "GTFOBins: shell (it starts vi)"},
    ShellEscape{"vigr",        Editor,         "GTFOBins: shell (it starts vi)"},
    ShellEscape{"more",        Pager,          "more(1): !command, which LESSSECURE does not cover"},
    ShellEscape{"pg",          Pager,          "pg(1): !command"},
    ShellEscape{"most",        Pager,          "most(1): its shell escape"},
    ShellEscape{"pager",       Pager,          "Debian's pager alternative: more or another"},
    ShellEscape{"sensible-pager", Pager,       "sensible-pager(1): the pager of $PAGER or the system's"},
    ShellEscape{"w3m",         Pager,          "w3m(1): ! runs a command"},
    ShellEscape{"lynx",        Pager,          "lynx(1): ! runs a shell unless -restrictions"},
    ShellEscape{"links",       Pager,          "links(1): its external handlers"},
    ShellEscape{"info",        Pager,          "info(1): it opens other programs' pages and editors"},
    ShellEscape{"mc",          Pager,          "mc(1): its command line and subshell"},
    ShellEscape{"ncdu",        Pager,          "ncdu(1): b opens a shell"},
    ShellEscape{"python",      Interpreter,    "python(1)"},
    ShellEscape{"python2",     Interpreter,    "python(1)"},
    ShellEscape{"python3",     Interpreter,    "python3(1)"},
    ShellEscape{"ipython",     Interpreter,    "ipython(1): !command"},
    ShellEscape{"perl",        Interpreter,    "perl(1)"},
    ShellEscape{"perlbug",     Interpreter,    "GTFOBins: shell"},
    ShellEscape{"ruby",        Interpreter,    "ruby(1)"},
    ShellEscape{"irb",         Interpreter,    "irb(1)"},
    ShellEscape{"lua",         Interpreter,    "lua(1)"},
    ShellEscape{"tclsh",       Interpreter,    "tclsh(1)"},
    ShellEscape{"wish",        Interpreter,    "wish(1)"},
    ShellEscape{"expect",      Interpreter,    "expect(1)"},
    ShellEscape{"php",         Interpreter,    "php(1)"},
    ShellEscape{"node",        Interpreter,    "node(1)"},
    ShellEscape{"nodejs",      Interpreter,    "node(1)"},
    ShellEscape{"awk",         Interpreter,    "awk(1): system() and | getline"},
    ShellEscape{"gawk",        Interpreter,    "gawk(1): system()"},
    ShellEscape{"mawk",        Interpreter,    "mawk(1): system()"},
    ShellEscape{"nawk",        Interpreter,    "GTFOBins: shell"},
    ShellEscape{"sed",         Interpreter,    "GNU sed(1): the e command"},
    ShellEscape{"dc",          Interpreter,    "dc(1): !command"},
    ShellEscape{"gdb",         Interpreter,    "gdb(1): shell command"},
    ShellEscape{"pdb",         Interpreter,    "GTFOBins: shell"},
    ShellEscape{"octave",      Interpreter,    "GTFOBins: shell"},
    ShellEscape{"julia",       Interpreter,    "GTFOBins: shell"},
    ShellEscape{"guile",       Interpreter,    "guile(1)"},
    ShellEscape{"ghci",        Interpreter,    "GTFOBins: shell"},
    ShellEscape{"sqlite3",     Interpreter,    "sqlite3(1): .shell and .system"},
    ShellEscape{"mysql",       Interpreter,    "mysql(1): \\! command"},
    ShellEscape{"mariadb",     Interpreter,    "mariadb(1): \\! command"},
    ShellEscape{"psql",        Interpreter,    "psql(1): \\! command"},
    ShellEscape{"gnuplot",     Interpreter,    "gnuplot(1): system and !"},
    ShellEscape{"make",        Interpreter,    "make(1): runs the commands of a makefile"},
    ShellEscape{"mail",        Mail,           "mail(1): ~! and !"},
    ShellEscape{"mailx",       Mail,           "mailx(1): ~! and !"},
    ShellEscape{"bsd-mailx",   Mail,           "mailx(1): ~! and !"},
    ShellEscape{"s-nail",      Mail,           "s-nail(1): ~! and !"},
    ShellEscape{"mutt",        Mail,           "mutt(1): ! runs a command"},
    ShellEscape{"neomutt",     Mail,           "neomutt(1): ! runs a command"},
    ShellEscape{"alpine",      Mail,           "alpine(1): its editor and filters"},
    ShellEscape{"pine",        Mail,           "alpine(1): its editor and filters"},
    ShellEscape{"ssh",         Network,        "ssh(1): a login elsewhere, and ~C forwards"},
    ShellEscape{"slogin",      Network,        "ssh(1)"},
    ShellEscape{"sftp",        Network,        "sftp(1): !command"},
    ShellEscape{"scp",         Network,        "GTFOBins: shell (-S runs a program)"},
    ShellEscape{"telnet",      Network,        "telnet(1): ! runs a shell"},
    ShellEscape{"ftp",         Network,        "ftp(1): !command"},
    ShellEscape{"lftp",        Network,        "lftp(1): !command"},
    ShellEscape{"ncftp",       Network,        "ncftp(1): !command"},
    ShellEscape{"tftp",        Network,        "GTFOBins: file upload and download"},
    ShellEscape{"smbclient",   Network,        "smbclient(1): !command"},
    ShellEscape{"nc",          Network,        "GTFOBins: reverse shell (-e)"},
    ShellEscape{"ncat",        Network,        "ncat(1): --exec"},
    ShellEscape{"netcat",      Network,        "GTFOBins: reverse shell (-e)"},
    ShellEscape{"socat",       Network,        "socat(1): EXEC: and SYSTEM: addresses"},
    ShellEscape{"rlogin",      Network,        "rlogin(1)"},
    ShellEscape{"rsh",         Network,        "rsh(1)"},
    ShellEscape{"minicom",     Network,        "minicom(1): its shell escape"},
    ShellEscape{"git",         VersionControl, "git(1): hooks, aliases and core.pager run commands"},
    ShellEscape{"hg",          VersionControl, "hg(1): hooks and aliases run commands"},
    ShellEscape{"svn",         VersionControl, "svn(1): its editor and diff commands"},
    ShellEscape{"cvs",         VersionControl, "GTFOBins: shell"},
    ShellEscape{"find",        RunsCommands,   "find(1): -exec"},
    ShellEscape{"xargs",       RunsCommands,   "xargs(1): runs commands from its input"},
    ShellEscape{"tar",         RunsCommands,   "GTFOBins: shell (--checkpoint-action, --to-command)"},
    ShellEscape{"zip",         RunsCommands,   "GTFOBins: shell (-TT runs a command)"},
    ShellEscape{"rsync",       RunsCommands,   "GTFOBins: shell (-e runs a program)"},
    ShellEscape{"watch",       RunsCommands,   "watch(1): runs its command through sh -c"},
    ShellEscape{"run-parts",   RunsCommands,   "run-parts(8)"},
    ShellEscape{"strace",      RunsCommands,   "GTFOBins: shell"},
    ShellEscape{"ltrace",      RunsCommands,   "GTFOBins: shell"},
    ShellEscape{"valgrind",    RunsCommands,   "GTFOBins: shell"},
    ShellEscape{"nmap",        RunsCommands,   "GTFOBins: shell (--script)"},
    ShellEscape{"dialog",      RunsCommands,   "dialog(1): --prgbox runs a command"},
    ShellEscape{"whiptail",    RunsCommands,   "whiptail(1): its pager box runs $PAGER"},
    ShellEscape{"crontab",     RunsCommands,   "crontab(1): -e starts an editor"},
    ShellEscape{"at",          RunsCommands,   "at(1): runs commands later, outside the session"},
    ShellEscape{"batch",       RunsCommands,   "at(1): runs commands later, outside the session"},
    ShellEscape{"systemd-run", RunsCommands,   "systemd-run(1): runs commands outside the session"},
    ShellEscape{"nsenter",     RunsCommands,   "GTFOBins: shell"},
    ShellEscape{"unshare",     RunsCommands,   "GTFOBins: shell"},
    ShellEscape{"chroot",      RunsCommands,   "GTFOBins: shell"},
    ShellEscape{"flock",       RunsCommands,   "GTFOBins: shell"},
    ShellEscape{"dpkg",        RunsCommands,   "GTFOBins: shell (its pager)"},
    ShellEscape{"apt",         RunsCommands,   "GTFOBins: shell (changelog pager)"},
    ShellEscape{"apt-get",     RunsCommands,   "GTFOBins: shell (changelog pager)"},
    ShellEscape{"aptitude",    RunsCommands,   "aptitude(8): its pager and shell"},
    ShellEscape{"rlwrap",      RunsCommands,   "GTFOBins: shell"},
};
// clang-format on
static_assert(kShellEscapes.size() == 147);

// Every row says where its way out is written down, and names a program no other
// row names.
constexpr bool RowsAreSourcedAndDistinct() {
    for (size_t i = 0; i < kShellEscapes.size(); ++i) {
        if (kShellEscapes[i].program.empty() || kShellEscapes[i].source.empty()) return false;
        for (size_t j = i + 1; j < kShellEscapes.size(); ++j) {
            if (kShellEscapes[i].program == kShellEscapes[j].program) return false;
        }
    }
    return true;
}
static_assert(RowsAreSourcedAndDistinct());

}  // namespace fkmenu::kiosk_check
