// The kiosk's steps: a clean environment, a process group of their own in the
// terminal's foreground, and nothing of theirs left once they are done.
#include "host/shell/kiosk.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>

#include "host/shell/kiosk_reaper.h"
#include "host/shell/shell_text.h"

namespace fkmenu::host::shell {
namespace {

// clang-format off
// The settings a step may take from the kiosk's own environment.
static constexpr std::array<std::string_view, 16> kKeptSettings = {
    "TERM", "LANG", "TZ", "LC_ALL", "LC_CTYPE", "LC_NUMERIC", "LC_TIME", "LC_COLLATE",
    "LC_MONETARY", "LC_MESSAGES", "LC_PAPER", "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE",
    "LC_MEASUREMENT", "LC_IDENTIFICATION",
};
// clang-format on
static_assert(kKeptSettings.size() == 16);

constexpr size_t kLongestKeptValue = 64;

// A terminal type or locale name: letters, digits and . _ @ - + only, so that no
// value names a file elsewhere ("../../tmp/x", "/tmp/x").
bool IsPlainName(std::string_view value) {
    if (value.empty() || value.size() > kLongestKeptValue) return false;
    for (const char c : value) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '@' || c == '-' ||
                           c == '+';
        if (!plain) return false;
    }
    return true;
}

// A zone: a name under the zone directory ("Europe/Berlin") or a rule ("CET-1"),
// never a path of its own or one that climbs out.
bool IsZone(std::string_view value) {
    if (value.empty() || value.size() > kLongestKeptValue) return false;
    if (value.front() == '/' || value.starts_with(":/")) return false;
    if (value.find("..") != std::string_view::npos) return false;
    for (const char c : value) {
        if (c <= ' ' || c == 0x7F) return false;
    }
    return true;
}

bool IsKeptSetting(std::string_view name, std::string_view value) {
    for (const std::string_view kept : kKeptSettings) {
        if (name == kept) return name == "TZ" ? IsZone(value) : IsPlainName(value);
    }
    return false;
}

bool IsExitLine(const BatchLine& line) {
    if (line.kind != BatchLine::Kind::Command) return false;
    std::string_view word = line.text;
    while (!word.empty() && (word.front() == ' ' || word.front() == '\t')) word.remove_prefix(1);
    while (!word.empty() && (word.back() == ' ' || word.back() == '\t')) word.remove_suffix(1);
    if (word.size() != 4) return false;
    constexpr std::string_view kExit = "EXIT";
    for (size_t i = 0; i < 4; ++i) {
        const char c = word[i] >= 'a' && word[i] <= 'z' ? static_cast<char>(word[i] - 32) : word[i];
        if (c != kExit[i]) return false;
    }
    return true;
}

int StatusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return 1;
}

// The terminal that the steps get as their foreground, or -1 when this process has
// none in its foreground.
int ForegroundTerminal() {
    if (::isatty(STDIN_FILENO) == 0) return -1;
    return ::tcgetpgrp(STDIN_FILENO) == ::getpgrp() ? STDIN_FILENO : -1;
}

// Waits until the steps' shell `child` has ended (its wait status), or until the
// terminal has been idle for the idle logout or a hangup or SIGTERM has come
// (nullopt, and `result` says which). Children that detached and ended meanwhile
// are reaped as they end; a stop of the steps from the keyboard ends them.
std::optional<int> AwaitSteps(pid_t child, const sigset_t& watched,
                              std::chrono::system_clock::time_point startedAt,
                              int idleLogoutSeconds, KioskResult& result) {
    for (;;) {
        for (;;) {
            int waitStatus = 0;
            const pid_t got = ::waitpid(-1, &waitStatus, WNOHANG | WUNTRACED);
            if (got <= 0) break;
            if (got != child) continue;
            if (!WIFSTOPPED(waitStatus)) return waitStatus;
            // Ctrl-Z: the steps do not wait in the background; they end.
            result.stopped = true;
            ::kill(-child, SIGKILL);
        }
        timespec left{};
        if (idleLogoutSeconds > 0) {
            const double idle = TerminalIdleSeconds(startedAt);
            if (idle >= idleLogoutSeconds) {
                result.idleLogout = true;
                return std::nullopt;
            }
            const double rest = idleLogoutSeconds - idle;
            left.tv_sec = static_cast<time_t>(rest);
            left.tv_nsec = static_cast<long>((rest - static_cast<double>(left.tv_sec)) * 1e9);
        }
        const int signal =
            ::sigtimedwait(&watched, nullptr, idleLogoutSeconds > 0 ? &left : nullptr);
        if (signal == SIGHUP || signal == SIGTERM) {
            result.endingSignal = signal;
            return std::nullopt;
        }
    }
}

}  // namespace

double TerminalIdleSeconds(std::chrono::system_clock::time_point since) {
    struct stat terminal {};
    if (::isatty(STDIN_FILENO) == 0 || ::fstat(STDIN_FILENO, &terminal) != 0) return 0.0;
    const auto lastInput = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(terminal.st_atim.tv_sec) +
            std::chrono::nanoseconds(terminal.st_atim.tv_nsec)));
    const auto from = std::max(lastInput, since);
    return std::chrono::duration<double>(std::chrono::system_clock::now() - from).count();
}

std::string KioskPager() {
    return ::access(kKioskLess, X_OK) == 0 ? kKioskLess : kKioskCat;
}

std::vector<std::string> KioskEnvironment(const std::vector<std::string>& from,
                                          const Account& account, std::string_view pager) {
    const std::string pagerText(pager);
    std::vector<std::string> environment = {
        "HOME=" + account.home,
        "USER=" + account.name,
        "LOGNAME=" + account.name,
        std::string("PATH=") + kKioskPath,
        std::string("SHELL=") + kKioskRefusingShell,
        "PAGER=" + pagerText,
        "MANPAGER=" + pagerText,
        "GIT_PAGER=" + pagerText,
        "SYSTEMD_PAGER=" + pagerText,
        "LESSSECURE=1",
        "SYSTEMD_PAGERSECURE=1",
        std::string("VISUAL=") + kKioskEditor,
        std::string("EDITOR=") + kKioskEditor,
    };
    for (const std::string& entry : from) {
        const size_t equals = entry.find('=');
        if (equals == std::string::npos) continue;
        const std::string_view name = std::string_view(entry).substr(0, equals);
        const std::string_view value = std::string_view(entry).substr(equals + 1);
        if (!IsKeptSetting(name, value)) continue;
        // The first of a name counts, as getenv finds it.
        bool seen = false;
        for (const std::string& kept : environment) {
            seen = seen || kept.compare(0, equals + 1, entry, 0, equals + 1) == 0;
        }
        if (!seen) environment.push_back(entry);
    }
    return environment;
}

KioskSteps StepsBeforeExit(const std::vector<BatchLine>& lines) {
    KioskSteps steps;
    for (const BatchLine& line : lines) {
        if (IsExitLine(line)) {
            steps.exit = true;
            break;
        }
        steps.lines.push_back(line);
    }
    return steps;
}

void IgnoreKeyboardSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (const int signal : {SIGINT, SIGQUIT, SIGTSTP, SIGTTOU, SIGTTIN}) {
        sigaction(signal, &ignore, nullptr);
    }
}

KioskResult RunKioskSteps(const std::vector<BatchLine>& lines,
                          const std::vector<std::string>& environment, std::string_view codeset,
                          int idleLogoutSeconds) {
    KioskResult result;
    if (lines.empty()) return result;
    std::string script = Cp437ToCodeset(ComposeScript(lines, ShellDialect::Posix), codeset);
    std::string program = kKioskShell;
    std::string dashC = "-c";
    std::array<char*, 4> argv = {program.data(), dashC.data(), script.data(), nullptr};
    std::vector<std::string> entries = environment;
    std::vector<char*> envp;
    envp.reserve(entries.size() + 1);
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    const int tty = ForegroundTerminal();
    termios modes{};
    const bool haveModes = tty >= 0 && ::tcgetattr(tty, &modes) == 0;
    // Held back from before the fork, so that none is lost, and waited for below.
    sigset_t watched;
    sigemptyset(&watched);
    for (const int signal : {SIGCHLD, SIGHUP, SIGTERM}) sigaddset(&watched, signal);
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &watched, &before);
    const auto start = std::chrono::steady_clock::now();
    const auto startedAt = std::chrono::system_clock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        std::perror("fkmenu: cannot start the steps");
        result.status = 127;
        return result;
    }
    if (child == 0) {
        // Only calls that are safe between fork and exec.
        ::setpgid(0, 0);
        if (tty >= 0) ::tcsetpgrp(tty, ::getpid());
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        sigemptyset(&defaults.sa_mask);
        for (const int signal : {SIGINT, SIGQUIT, SIGTSTP, SIGTTOU, SIGTTIN, SIGPIPE}) {
            ::sigaction(signal, &defaults, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // Both sides set the group, so that neither order of the two races matters.
    ::setpgid(child, child);
    if (tty >= 0) ::tcsetpgrp(tty, child);
    const std::optional<int> waitStatus =
        AwaitSteps(child, watched, startedAt, idleLogoutSeconds, result);
    // Whatever the steps started and left behind ends with them, detached or not.
    ::kill(-child, SIGTERM);
    EndEverythingBelow();
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Ended from outside: as a shell reports steps ended by SIGTERM.
    result.status = waitStatus ? StatusOf(*waitStatus) : 128 + SIGTERM;
    if (tty >= 0) {
        ::tcsetpgrp(tty, ::getpgrp());
        // A step killed halfway (an editor, a pager) may have left the terminal raw.
        if (haveModes) ::tcsetattr(tty, TCSADRAIN, &modes);
    }
    return result;
}

}  // namespace fkmenu::host::shell
