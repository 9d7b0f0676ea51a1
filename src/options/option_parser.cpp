/*
 * Matches the words of the command line with the rows of kOptions and returns the chosen row with
 * its operands, or a one-line error. ReadOptions scans from the left; the first known option ends
 * the scan, and Take checks the words after it by the row's Operand kind. Words before the option
 * are dropped.
 */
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

// The operands that `option` takes from `after`, or why they do not fit.
ParsedOptions Take(const Option& option, std::vector<std::string> after) {
    const std::string name(option.name);
    ParsedOptions parsed;
    parsed.option = &option;
    switch (option.operand) {
        case Operand::Ignored:
            break;
        case Operand::Refused:
            if (!after.empty()) return {nullptr, {}, name + " takes no argument"};
            break;
        case Operand::Required:
        case Operand::Leading:
            if (after.empty()) return {nullptr, {}, name + " needs " + std::string(option.needs)};
            // Required and Leading share the operand's storing below; "--import a b" is refused
            // there for "b", while "--init bash b" passes.
            [[fallthrough]];
        case Operand::Optional:
            if (after.size() > 1 && option.operand != Operand::Leading) {
                return {nullptr,
                        {},
                        name + " takes one " + std::string(option.noun) + ", not also \"" +
                            after[1] + "\""};
            }
            // Copied before the move below; the operand also stays first in call.after.
            if (!after.empty()) parsed.call.operand = after.front();
            break;
    }
    parsed.call.after = std::move(after);
    return parsed;
}

}  // namespace

ParsedOptions ReadOptions(const std::vector<std::string>& arguments) {
    for (auto argument = arguments.begin(); argument != arguments.end(); ++argument) {
        const Option* option = FindOption(*argument);
        if (option != nullptr) return Take(*option, {argument + 1, arguments.end()});
        // Matches only at the start, so a bare "--" is refused too, while "-x" is skipped.
        if (argument->rfind("--", 0) == 0) {
            return {nullptr, {}, "unknown option " + *argument + " (see --help)"};
        }
    }
    return {};
}

}  // namespace fkmenu::options
