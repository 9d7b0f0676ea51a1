// The options that answer without touching the menu: the usage, the version and
// the shell integration.
#pragma once

#include <string>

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

}  // namespace fkmenu::options
