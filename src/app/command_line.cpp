/*
 * Joins the host's arguments into one tail, and reads a start page and the secure-start flag from
 * a tail. Both are taken from the same text, after it has been cut, upper-cased and trimmed.
 */
#include "app/command_line.h"

#include "common/text.h"

namespace fkmenu::app {

namespace {

constexpr size_t kMostTailCharacters = 127;
constexpr std::string_view kCmdPrefix = "/CMD ";
constexpr int kCmdTextLength = 12;

}  // namespace

MenuCommand ReadCommandLine(std::string_view tail) {
    tail = tail.substr(0, kMostTailCharacters);
    const size_t first = tail.find_first_not_of(' ');
    tail = first == std::string_view::npos ? std::string_view{} : tail.substr(first);
    // The explicit length 2 keeps the NUL in the search set; without it the literal would end at
    // the carriage return.
    const size_t end = tail.find_first_of(std::string_view("\r\0", 2));
    std::string text(tail.substr(0, end));
    common::UpperCase(text);
    text = common::Trim(text);
    if (common::LeftOf(text, static_cast<int>(kCmdPrefix.size())) == kCmdPrefix) {
        text = common::MidOf(text, static_cast<int>(kCmdPrefix.size()) + 1, kCmdTextLength);
    }
    if (common::IsBlank(text)) text.clear();
    text = common::Trim(text);

    MenuCommand command;
    const int32_t n = common::TextToInt(text);
    if (n >= 1 && n <= 4) command.page = n;
    command.secureStart = !text.empty() && text.back() == 'S';
    return command;
}

std::string JoinCommandTail(const std::vector<std::string>& arguments) {
    std::string tail;
    for (const std::string& argument : arguments) {
        // Compares addresses, not text, so a repeated argument still gets its blank: "2", "2"
        // becomes "2 2".
        if (&argument != &arguments.front()) tail.push_back(' ');
        tail += argument;
    }
    return tail;
}

}  // namespace fkmenu::app
