// The terminal of the plain line mode as the menu sees it: lines written, lines
// read, and a line read without echo for a code. Texts are code page 437, as the
// menu keeps them; the host converts them where they leave and arrive.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fkmenu::common {

class LineConsole {
public:
    virtual ~LineConsole() = default;
    // One line, its end added.
    virtual void WriteLine(std::string_view text) = 0;
    // Writes `prompt` (no line end) and reads one line, without its end; nullopt
    // once the input has ended. The host may end the menu out of the wait, as its
    // idle logout does.
    virtual std::optional<std::string> ReadLine(std::string_view prompt) = 0;
    // The same without echo, for what nobody may read over the user's shoulder.
    virtual std::optional<std::string> ReadHiddenLine(std::string_view prompt) = 0;
    // The input has ended: every read from now on gives nullopt.
    virtual bool InputEnded() const = 0;
};

}  // namespace fkmenu::common
