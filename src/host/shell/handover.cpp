// Running the steps: in a child shell on this terminal, or by handing the script
// to the shell function of the shell integration.
#include "host/shell/handover.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/locale_codeset.h"
#include "host/shell/shell_text.h"

namespace fkmenu::host::shell {
namespace {

// ChooseShell returns this path without testing it; a missing /bin/sh shows up only when
// posix_spawn fails and RunHandover gives 127.
constexpr const char* kFallbackShell = "/bin/sh";

// clang-format off
struct KnownShell {
    // Compared whole with the last part of the path in $SHELL: "/opt/bin/bash" matches "bash",
    // while "rbash" matches nothing.
    std::string_view name;
    ShellDialect dialect;
};
// A shell that is not listed here, such as csh, makes ChooseShell fall back to /bin/sh. A new row
// needs the count raised here and in the assertion below.
static constexpr std::array<KnownShell, 13> kKnownShells = {{
    { "sh",    ShellDialect::Posix },
    { "bash",  ShellDialect::Posix },
    { "zsh",   ShellDialect::Zsh   },
    { "dash",  ShellDialect::Posix },
    { "ash",   ShellDialect::Posix },
    { "ksh",   ShellDialect::Posix },
    { "ksh93", ShellDialect::Posix },
    { "mksh",  ShellDialect::Posix },
    { "lksh",  ShellDialect::Posix },
    { "oksh",  ShellDialect::Posix },
    { "posh",  ShellDialect::Posix },
    { "yash",  ShellDialect::Posix },
    { "fish",  ShellDialect::Fish  },
}};
static_assert(kKnownShells.size() == 13);
// clang-format on

// The code for bash and zsh (which names itself in FKMENU_HANDOVER_SHELL,
// inserted at kShellNameAt). The script is read and removed before it runs, so
// that a step that ends the shell leaves no file behind.
constexpr std::string_view kPosixFunction = R"(fkmenu() {
    local __fkmenu_file __fkmenu_steps __fkmenu_rc
    __fkmenu_file=$(command mktemp) || return
    FKMENU_HANDOVER=$__fkmenu_file command fkmenu "$@"
    __fkmenu_rc=$?
    __fkmenu_steps=$(command cat -- "$__fkmenu_file")
    command rm -f -- "$__fkmenu_file"
    if [ "$__fkmenu_rc" -eq 0 ] && [ -n "$__fkmenu_steps" ]; then
        eval "$__fkmenu_steps"
        __fkmenu_rc=$?
    fi
    return "$__fkmenu_rc"
}
)";

// InitScript searches kPosixFunction for this text, so the two must change together: if it were
// not found, the insert at npos would throw std::out_of_range.
constexpr std::string_view kShellNameAt = "command fkmenu \"$@\"";

// fish runs the steps as fish commands.
constexpr std::string_view kFishFunction =
    R"(function fkmenu --description 'Function-key menu whose steps run in this shell'
    set -l __fkmenu_file (command mktemp)
    or return
    FKMENU_HANDOVER=$__fkmenu_file FKMENU_HANDOVER_SHELL=fish command fkmenu $argv
    set -l __fkmenu_rc $status
    set -l __fkmenu_steps (command cat -- $__fkmenu_file | string collect -N)
    command rm -f -- $__fkmenu_file
    if test $__fkmenu_rc -eq 0; and test -n "$__fkmenu_steps"
        eval $__fkmenu_steps
        set __fkmenu_rc $status
    end
    return $__fkmenu_rc
end
)";

void ReportError(const std::string& message) {
    std::fprintf(stderr, "fkmenu: %s\n", message.c_str());
}

// Reads errno, so it has to be called before any other library call can overwrite the failed
// call's value.
std::string Errno(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Ignores a signal for as long as it lives, as a shell does while it waits for a
// foreground child, and puts the old handling back.
class IgnoredSignal {
public:
    explicit IgnoredSignal(int signal) : signal_(signal) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        // When sigaction fails, previous_ holds no saved handling, so active_ stays false and the
        // destructor leaves the signal alone.
        active_ = sigaction(signal_, &ignore, &previous_) == 0;
    }
    ~IgnoredSignal() {
        if (active_) sigaction(signal_, &previous_, nullptr);
    }
    // A copy would put the old handling back twice, the first time while the original is still
    // meant to ignore the signal.
    IgnoredSignal(const IgnoredSignal&) = delete;
    IgnoredSignal& operator=(const IgnoredSignal&) = delete;

private:
    int signal_;
    struct sigaction previous_ {};
    bool active_ = false;
};

// An exit with 3 gives 3, and an end by SIGINT (2) gives 128 + 2 = 130, the number a shell would
// report.
int StatusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return 1;
}

// One write may take only part of the bytes: if 4 of 10 are taken, the loop goes round with the
// remaining 6. EAGAIN is retried at once because WriteHandoverScript opens its file with
// O_NONBLOCK. On false, part of the text may already be written.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

ShellChoice ChooseShell(const char* shellVariable) {
    // Only an absolute path is accepted, since posix_spawn searches no PATH and a relative one
    // would depend on the current directory.
    if (shellVariable != nullptr && shellVariable[0] == '/' && ::access(shellVariable, X_OK) == 0) {
        const std::string path(shellVariable);
        // For "/usr/bin/fish" the last slash is at 8, so the name starts at 9 and is "fish". A
        // path ending in a slash gives an empty name, which matches no row.
        const std::string name = path.substr(path.rfind('/') + 1);
        for (const KnownShell& known : kKnownShells) {
            if (name == known.name) return {path, known.dialect};
        }
    }
    return {kFallbackShell, ShellDialect::Posix};
}

int RunHandover(const BatchScript& batch) {
    return RunHandover(batch, ChooseShell(std::getenv("SHELL")));
}

int RunHandover(const BatchScript& batch, const ShellChoice& shell) {
    return RunHandover(batch, shell, LocaleCodeset());
}

int RunHandover(const BatchScript& batch, const ShellChoice& shell, std::string_view codeset) {
    // Nothing typed is a normal end with status 0; only a batch file that could not be had carries
    // an error text.
    if (!batch.found) {
        if (batch.error.empty()) return 0;
        ReportError(batch.error);
        return 1;
    }
    // Composed from the lines rather than taken from batch.script, which is in the POSIX dialect
    // only. Conversion comes last and leaves bytes below 80h alone, so the ASCII quoting that
    // ComposeScript added survives it.
    const std::string script = Cp437ToCodeset(ComposeScript(batch.lines, shell.dialect), codeset);
    // argv needs pointers to writable characters, so the arguments are held in local strings,
    // which must stay unchanged until posix_spawn returns.
    std::string program = shell.path;
    std::string dashC = "-c";
    std::string text = script;
    std::array<char*, 4> argv = {program.data(), dashC.data(), text.data(), nullptr};

    // The steps get Ctrl-C and Ctrl-\ as a foreground job does; this process
    // waits through them.
    IgnoredSignal ignoreInterrupt(SIGINT);
    // Both guards stand before the spawn, so no key press can end this process once the child
    // runs, and their destructors restore the handling on every return below.
    IgnoredSignal ignoreQuit(SIGQUIT);
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        ReportError("cannot start " + shell.path);
        return 127;
    }
    // An ignored signal stays ignored across exec. Without this set the shell and its steps would
    // inherit the two ignores above, and Ctrl-C would stop nothing.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, program.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        // posix_spawn returns its error number instead of setting errno, so Errno would not fit
        // here.
        ReportError("cannot run " + shell.path + ": " + std::strerror(spawned));
        return 127;
    }
    int waitStatus = 0;
    // A signal handled during the wait interrupts waitpid with EINTR while the child still runs,
    // so the wait is taken up again.
    while (::waitpid(child, &waitStatus, 0) < 0) {
        if (errno != EINTR) {
            ReportError(Errno("waiting for the shell"));
            return 1;
        }
    }
    return StatusOf(waitStatus);
}

bool WriteHandoverScript(const std::filesystem::path& path, std::string_view script,
                         std::string& error) {
    // Neither O_CREAT nor O_TRUNC is given: a missing file is an error, and an existing one keeps
    // its content until the checks below have passed. O_NONBLOCK makes opening a pipe without a
    // reader fail instead of hanging.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = path.string() + ": " +
                (errno == ELOOP ? std::string("is a symbolic link")
                                : std::string(std::strerror(errno)));
        return false;
    }
    struct stat st {};
    bool ok = false;
    // The checks look at the open descriptor, not the path, so what is examined is the very file
    // written, even if the name is changed meanwhile. The writing stands last in the chain,
    // reached only when every check has passed.
    if (::fstat(fd, &st) != 0) {
        error = Errno(path.c_str());
    } else if (!S_ISREG(st.st_mode)) {
        error = path.string() + ": not a regular file";
    } else if (st.st_uid != ::geteuid()) {
        error = path.string() + ": belongs to another user";
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        // Mode 0644 passes, as others may only read; 0664 is refused for its group write bit.
        error = path.string() + ": others may write it";
    } else if (st.st_nlink != 1) {
        error = path.string() + ": has other names";
    } else if ((st.st_size != 0 && ::ftruncate(fd, 0) != 0) || !WriteAll(fd, script)) {
        // The shell function hands over an empty file: truncating it anyway would
        // make the file system write its blocks out at the close.
        error = Errno(path.c_str());
    } else {
        ok = true;
    }
    // A delayed write error can first appear at the close, so it counts as a failure too, but it
    // does not replace an earlier message.
    if (::close(fd) != 0 && ok) {
        error = Errno(path.c_str());
        ok = false;
    }
    return ok;
}

int HandOver(const BatchScript& batch) {
    const char* file = std::getenv("FKMENU_HANDOVER");
    if (file == nullptr || file[0] == '\0') return RunHandover(batch);
    // The file is left untouched here. The shell function then reads no steps from it and just
    // returns this status.
    if (!batch.found) {
        if (batch.error.empty()) return 0;
        ReportError(batch.error);
        return 1;
    }
    const char* dialectName = std::getenv("FKMENU_HANDOVER_SHELL");
    const std::string_view name = dialectName != nullptr ? dialectName : "";
    // The calling function names its own shell, which may differ from $SHELL. The bash function
    // sets no name and so gets the POSIX dialect.
    const ShellDialect dialect = name == "fish"  ? ShellDialect::Fish
                                 : name == "zsh" ? ShellDialect::Zsh
                                                 : ShellDialect::Posix;
    const std::string script = Cp437ToCodeset(ComposeScript(batch.lines, dialect), LocaleCodeset());
    std::string error;
    if (!WriteHandoverScript(file, script, error)) {
        ReportError(error);
        return 1;
    }
    // Zero tells the shell function to run the steps, whose own status then replaces it; after any
    // other status it skips them.
    return 0;
}

std::optional<std::string> InitScript(std::string_view shell) {
    if (shell == "bash") return std::string(kPosixFunction);
    if (shell == "zsh") {
        std::string code(kPosixFunction);
        // The trailing space makes this a second assignment before the command:
        // FKMENU_HANDOVER=$__fkmenu_file FKMENU_HANDOVER_SHELL=zsh command fkmenu "$@".
        code.insert(code.find(kShellNameAt), "FKMENU_HANDOVER_SHELL=zsh ");
        return code;
    }
    if (shell == "fish") return std::string(kFishFunction);
    return std::nullopt;
}

}  // namespace fkmenu::host::shell
