#include "options/option_parser.h"

#include <algorithm>

namespace fkmenu::options {

namespace {

const Option* FindOption(std::string_view argument) {
    const auto* found = std::find_if(kOptions.begin(), kOptions.end(), [&](const Option& option) {
        // Without the emptiness test, an empty argument would equal the blank shortName of
        // --version and pick that row.
        return argument == option.name ||
               (!option.shortName.empty() && argument == option.shortName);
    });
    return found == kOptions.end() ? nullptr : found;
}

// An argument that is an option's name or looks like one: a file name that begins
// with "-" would be taken for a mistyped option ("--export --format=json" writing a
// file of that name); "-" alone is standard input.
bool LooksLikeOption(std::string_view argument) {
    return argument.size() > 1 && argument.front() == '-';
}

bool Takes(const Option& option, std::string_view modifier) {
    for (std::string_view rest = option.modifiers; !rest.empty();) {
        const size_t end = std::min(rest.find(' '), rest.size());
        if (rest.substr(0, end) == modifier) return true;
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return false;
}

// The options that take `modifier`, for its message: "--import or --reset".
std::string TakersOf(std::string_view modifier) {
    std::vector<std::string_view> takers;
    for (const Option& option : kOptions) {
        if (Takes(option, modifier)) takers.push_back(option.name);
    }
    std::string named;
    for (size_t i = 0; i < takers.size(); ++i) {
        if (i > 0) named += i + 1 == takers.size() ? " or " : ", ";
        named += takers[i];
    }
    return named;
}

ParsedOptions Refusal(std::string message) {
    return {nullptr, {}, std::move(message)};
}

ParsedOptions UnknownOption(const std::string& argument) {
    return Refusal("unknown option " + argument + " (see --help)");
}

// Why `argument` cannot stand where the option's operand or a further argument
// goes: it is the name of another option, or of none.
ParsedOptions NotAnOperand(const Option& option, const std::string& argument) {
    if (FindOption(argument) == nullptr) return UnknownOption(argument);
    const std::string name(option.name);
    const std::string wanted =
        option.needs.empty() ? "a " + std::string(option.noun) : std::string(option.needs);
    if (option.operand == Operand::Refused) return Refusal(name + " takes no argument");
    return Refusal(name + " takes " + wanted + ", not the option " + argument);
}

// The operands that `option` takes from `after`, or why they do not fit; the
// modifiers given before it come in `modifiers`.
ParsedOptions Take(const Option& option, std::vector<std::string> after,
                   std::vector<std::string> modifiers) {
    const std::string name(option.name);
    ParsedOptions parsed;
    parsed.option = &option;
    // An option that passes over what follows it (--help, --kiosk, the shell's
    // name of --init) keeps it as it is, modifiers and all.
    if (option.operand != Operand::Ignored) {
        std::vector<std::string> rest;
        for (std::string& argument : after) {
            const Option* other = FindOption(argument);
            if (other != nullptr && other->operand == Operand::Modifier) {
                modifiers.push_back(std::move(argument));
            } else {
                rest.push_back(std::move(argument));
            }
        }
        after = std::move(rest);
    }
    for (const std::string& modifier : modifiers) {
        if (!Takes(option, modifier)) {
            std::string message = modifier + " goes with " + TakersOf(modifier);
            message += ", not with " + name;
            return Refusal(std::move(message));
        }
    }
    // Only the operand of a leading option is its own; the rest is passed over.
    const size_t checked = option.operand == Operand::Ignored   ? 0
                           : option.operand == Operand::Leading ? std::min<size_t>(after.size(), 1)
                                                                : after.size();
    for (size_t i = 0; i < checked; ++i) {
        if (LooksLikeOption(after[i])) return NotAnOperand(option, after[i]);
    }
    switch (option.operand) {
        case Operand::Ignored:
        case Operand::Modifier:
            break;
        case Operand::Refused:
            if (!after.empty()) return Refusal(name + " takes no argument");
            break;
        case Operand::Required:
        case Operand::Leading:
            if (after.empty()) return Refusal(name + " needs " + std::string(option.needs));
            [[fallthrough]];
        case Operand::Optional:
            if (after.size() > 1 && option.operand != Operand::Leading) {
                return Refusal(name + " takes one " + std::string(option.noun) + ", not also \"" +
                               after[1] + "\"");
            }
            if (!after.empty()) parsed.call.operand = after.front();
            break;
    }
    parsed.call.after = std::move(after);
    parsed.call.modifiers = std::move(modifiers);
    return parsed;
}

}  // namespace

ParsedOptions ReadOptions(const std::vector<std::string>& arguments) {
    std::vector<std::string> modifiers;  // given before the option they go with
    for (auto argument = arguments.begin(); argument != arguments.end(); ++argument) {
        const Option* option = FindOption(*argument);
        if (option != nullptr && option->operand == Operand::Modifier) {
            modifiers.push_back(*argument);
            continue;
        }
        if (option != nullptr) return Take(*option, {argument + 1, arguments.end()}, modifiers);
        if (argument->rfind("--", 0) == 0) return UnknownOption(*argument);
    }
    if (!modifiers.empty()) {
        return Refusal(modifiers.front() + " goes with " + TakersOf(modifiers.front()));
    }
    return {};
}

}  // namespace fkmenu::options
