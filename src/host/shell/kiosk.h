// The kiosk's command interpreter: a small loop in place of the user's shell. It
// runs a key's batch file in /bin/sh with a clean environment, in a process group
// of its own on the terminal, and then the menu comes back; a batch line EXIT
// ends the session. Keyboard signals never reach the kiosk itself, and nothing a
// key starts outlives it (kiosk_reaper.h).
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "host/accounts.h"
#include "host/shell/handover.h"

namespace fkmenu::host::shell {

// The shell that runs a kiosk's steps, by its absolute path, whatever SHELL says.
inline constexpr const char* kKioskShell = "/bin/sh";
// What SHELL names for a step: a program that refuses, so that a tool's own shell
// escape (more's !, vi's :!) that runs $SHELL gives no shell.
inline constexpr const char* kKioskRefusingShell = "/usr/sbin/nologin";
// The pager PAGER, MANPAGER, GIT_PAGER and SYSTEMD_PAGER name: less in its secure
// mode where it is installed, else cat, which has no commands at all.
inline constexpr const char* kKioskLess = "/usr/bin/less";
inline constexpr const char* kKioskCat = "/bin/cat";
// The PATH every step gets.
inline constexpr const char* kKioskPath = "/usr/local/bin:/usr/bin:/bin";
// What VISUAL and EDITOR name: a program that does nothing, so that no pager or
// tool a step opens can start an editor with a shell escape.
inline constexpr const char* kKioskEditor = "/bin/true";

// The environment of a step: HOME, USER and LOGNAME of `account`, TERM, LANG, the
// standard LC_ categories and TZ from `from` (values that could name a file
// elsewhere are dropped), a fixed PATH, SHELL that refuses, the pagers secure
// (`pager`: less or cat), LESSSECURE=1 and SYSTEMD_PAGERSECURE=1, and VISUAL and
// EDITOR that do nothing. Nothing else of `from` is kept.
std::vector<std::string> KioskEnvironment(const std::vector<std::string>& from,
                                          const Account& account, std::string_view pager);
// The pager of a step on this machine: less where it is installed, else cat.
std::string KioskPager();

// The lines before the first line EXIT (any case, alone on its line), and whether
// there was one.
struct KioskSteps {
    std::vector<BatchLine> lines;
    bool exit = false;
};
KioskSteps StepsBeforeExit(const std::vector<BatchLine>& lines);

// How the steps ended.
struct KioskResult {
    int status = 0;           // as a shell gives it: 128 + n for signal n
    bool stopped = false;     // stopped from the keyboard, and ended for it
    double seconds = 0.0;     // from start to end
    bool idleLogout = false;  // no input for the idle logout's time ended them
    int endingSignal = 0;     // SIGHUP or SIGTERM, which ended them and ends the session
};

// Runs the lines in /bin/sh with `environment`, their text in `codeset`, in a new
// process group made the terminal's foreground group: Ctrl-C and Ctrl-\ reach the
// steps alone, and a step stopped by Ctrl-Z is ended. With `idleLogoutSeconds`
// above 0 the steps are ended once the terminal has had no input for that long (its
// last input as the kernel keeps it, to about 8 seconds); a hangup or SIGTERM ends
// them too. Whatever they leave running ends with them (EndEverythingBelow). The
// terminal is this process's again afterwards.
KioskResult RunKioskSteps(const std::vector<BatchLine>& lines,
                          const std::vector<std::string>& environment, std::string_view codeset,
                          int idleLogoutSeconds = 0);

// Seconds since the terminal on standard input last had input (its access time,
// which the kernel moves on in steps of about 8 seconds), measured from no earlier
// than `since`; 0 when there is no terminal.
double TerminalIdleSeconds(std::chrono::system_clock::time_point since);
// The step, in seconds, in which the kernel moves a terminal's access time on.
inline constexpr double kTerminalTimeStep = 8.0;

// The kiosk ignores Ctrl-C, Ctrl-\ and Ctrl-Z for good, and the signals of a
// background process's terminal access, so that taking the terminal back never
// stops it.
void IgnoreKeyboardSignals();

}  // namespace fkmenu::host::shell
