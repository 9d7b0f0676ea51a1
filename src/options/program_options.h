// The options that answer without touching the menu: the usage, the version and
// the shell integration.
#pragma once

#include <string>
#include <string_view>

#include "common/log_events.h"

namespace fkmenu::options {

struct OptionCall;

// --help's text, made from the table of options and the environment's settings.
std::string HelpText();

int RunHelp(const OptionCall& call);
int RunVersion(const OptionCall& call);
int RunInit(const OptionCall& call);

// The exit status of a command line that cannot be read.
inline constexpr int kUsageError = 2;

// One line on standard error, after the program's name.
void Fail(const std::string& message);

// Records an option that changed the menu in the run log (FKMENU_LOG): `event`
// with what it read from and its exit status, which it returns.
int Logged(common::LogEvent event, const std::string& source, int status);

// A host text (an argument, a path) for the run log, whose texts are code page
// 437: control characters, the backslash and bytes above 7Fh written as \xNN, so
// that any character set arrives as it was and nothing in it can drive a terminal.
std::string HostText(std::string_view text);

}  // namespace fkmenu::options
