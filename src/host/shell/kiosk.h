// The kiosk's command interpreter: a small loop in place of the user's shell. It
// runs a key's batch file in /bin/sh with a clean environment, in a process group
// of its own on the terminal, and then the menu comes back; a batch line EXIT
// ends the session. Keyboard signals never reach the kiosk itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/accounts.h"
#include "host/shell/handover.h"

namespace fkmenu::host::shell {

// The shell that runs a kiosk's steps, whatever SHELL says.
inline constexpr const char* kKioskShell = "/bin/sh";
// The PATH every step gets.
inline constexpr const char* kKioskPath = "/usr/local/bin:/usr/bin:/bin";
// What VISUAL and EDITOR name: a program that does nothing, so that no pager or
// tool a step opens can start an editor with a shell escape.
inline constexpr const char* kKioskEditor = "/bin/true";

// The environment of a step: HOME, USER and LOGNAME of `account`, TERM, LANG, the
// standard LC_ categories and TZ from `from` (values that could name a file
// elsewhere are dropped), a fixed PATH, SHELL /bin/sh, LESSSECURE=1, and VISUAL
// and EDITOR that do nothing. Nothing else of `from` is kept.
std::vector<std::string> KioskEnvironment(const std::vector<std::string>& from,
                                          const Account& account);

// The lines before the first line EXIT (any case, alone on its line), and whether
// there was one.
struct KioskSteps {
    std::vector<BatchLine> lines;
    bool exit = false;
};
KioskSteps StepsBeforeExit(const std::vector<BatchLine>& lines);

// How the steps ended.
struct KioskResult {
    int status = 0;        // as a shell gives it: 128 + n for signal n
    bool stopped = false;  // stopped from the keyboard, and ended for it
    double seconds = 0.0;  // from start to end
};

// Runs the lines in /bin/sh with `environment`, their text in `codeset`, in a new
// process group made the terminal's foreground group: Ctrl-C and Ctrl-\ reach the
// steps alone, and a step stopped by Ctrl-Z is ended with every process of its
// group, as is whatever the steps left running. The terminal is this process's
// again afterwards.
KioskResult RunKioskSteps(const std::vector<BatchLine>& lines,
                          const std::vector<std::string>& environment, std::string_view codeset);

// The kiosk ignores Ctrl-C, Ctrl-\ and Ctrl-Z for good, and the signals of a
// background process's terminal access, so that taking the terminal back never
// stops it.
void IgnoreKeyboardSignals();

}  // namespace fkmenu::host::shell
