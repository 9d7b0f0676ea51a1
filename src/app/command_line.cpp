#include "app/command_line.h"

#include <algorithm>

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
        if (&argument != &arguments.front()) tail.push_back(' ');
        tail += argument;
    }
    return tail;
}

HostCommand ReadHostCommand(const std::vector<std::string>& arguments) {
    using Kind = HostCommand::Kind;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-h") return {Kind::Help, {}, {}, {}};
        if (argument.rfind("--", 0) != 0) continue;
        const size_t operands = arguments.size() - i - 1;
        auto operand = [&](Kind kind, std::string_view needs) -> HostCommand {
            if (operands == 0)
                return {Kind::Error, {}, {}, argument + " needs " + std::string(needs)};
            if (operands > 1) {
                return {Kind::Error,
                        {},
                        {},
                        argument + " takes one " + std::string(needs) + ", not also \"" +
                            arguments[i + 2] + "\""};
            }
            return {kind, {}, arguments[i + 1], {}};
        };
        if (argument == "--help") return {Kind::Help, {}, {}, {}};
        if (argument == "--version") return {Kind::Version, {}, {}, {}};
        if (argument == "--init") {
            if (i + 1 >= arguments.size()) {
                return {Kind::Error, {}, {}, "--init needs a shell: bash, zsh or fish"};
            }
            return {Kind::Init, arguments[i + 1], {}, {}};
        }
        if (argument == "--export") {
            if (operands == 0) return {Kind::Export, {}, {}, {}};
            HostCommand command = operand(Kind::Export, "file");
            if (command.path == "-") command.path.clear();
            return command;
        }
        if (argument == "--import")
            return operand(Kind::Import, "a file (or - for standard input)");
        if (argument == "--import-from") return operand(Kind::ImportFrom, "an fkmenu executable");
        if (argument == "--kiosk") return {Kind::Kiosk, {}, {}, {}};
        if (argument == "--check-kiosk") return operand(Kind::CheckKiosk, "a user name");
        if (argument == "--reset") {
            if (operands == 0) return {Kind::Reset, {}, {}, {}};
            return {Kind::Error, {}, {}, "--reset takes no argument"};
        }
        return {Kind::Error, {}, {}, "unknown option " + argument + " (see --help)"};
    }
    return {};
}

std::vector<std::string> KioskIgnoredArguments(const std::vector<std::string>& arguments) {
    const auto kiosk = std::find(arguments.begin(), arguments.end(), "--kiosk");
    if (kiosk == arguments.end()) return {};
    return {kiosk + 1, arguments.end()};
}

}  // namespace fkmenu::app
