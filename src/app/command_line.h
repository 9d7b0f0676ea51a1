// The command line: what the menu reads from its command tail (start page and
// secure start), and how the host's arguments become that tail or a host option.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fkmenu::app {

struct MenuCommand {
    int page = 0;              // 1..4, or 0 when the tail names no usable page
    bool secureStart = false;  // a trailing "S": ask for an access code first
};

// Reads a command tail as DOS passes it (at most 127 characters are looked at).
MenuCommand ReadCommandLine(std::string_view tail);

// DOS passes one command tail: the host's arguments joined by single blanks.
std::string JoinCommandTail(const std::vector<std::string>& arguments);

// Options of the host program, which no DOS command tail uses.
struct HostCommand {
    enum class Kind {
        Menu,
        Help,
        Version,
        Init,
        Export,
        Import,
        ImportFrom,
        Reset,
        Kiosk,
        CheckKiosk,
        Error
    };
    Kind kind = Kind::Menu;
    std::string shell;  // Init: the shell named
    // Export: the file to write, empty for standard output; Import: the file to
    // read, "-" for standard input; ImportFrom: the other executable; CheckKiosk:
    // the user.
    std::string path;
    std::string error;  // Error: one line, without the program name
};

// The first argument that begins with "--", or is "-h", decides; without one, the
// arguments are the menu's command tail (which never begins with "-h" alone).
// --kiosk takes whatever follows it (KioskIgnoredArguments).
HostCommand ReadHostCommand(const std::vector<std::string>& arguments);

// The arguments after --kiosk, which are never run: a login shell is started as
// "SHELL -c COMMAND" for a command the visitor asked for.
std::vector<std::string> KioskIgnoredArguments(const std::vector<std::string>& arguments);

}  // namespace fkmenu::app
