/*
 * Turns a terminal description's key strings into pairs of byte sequence and key word, walking
 * kAll so that the result keeps its order; a parsed entry is first wrapped as a
 * TerminalDescription.
 */
#include "host/terminal/terminfo_keys.h"

#include "host/terminal/terminal_description.h"

namespace fkmenu::host::terminal {

std::vector<std::pair<std::string, pc::KeyWord>> TerminfoKeySequences(
    const TerminalDescription& description) {
    using namespace key_capabilities;
    const auto f13 = description.Key(kFirstModified);
    const bool modifierNumbering = f13 && f13->find(kModifierParameter) != std::string_view::npos;
    std::vector<std::pair<std::string, pc::KeyWord>> sequences;
    sequences.reserve(kAll.size());
    for (size_t index = 0; index < kAll.size(); ++index) {
        // Indexes 12 to 47 are kf13 and up: a kf13 of ESC [1;2P lets them through, ESC [25~ skips
        // them all.
        if (index >= kFirstModified && index < kEndModified && !modifierNumbering) continue;
        const auto text = description.Key(index);
        if (text && text->size() >= 2 && (*text)[0] == 0x1B) {
            sequences.emplace_back(*text, kAll[index].word);
        }
    }
    return sequences;
}

std::vector<std::pair<std::string, pc::KeyWord>> TerminfoKeySequences(const TerminfoEntry& entry) {
    return TerminfoKeySequences(TerminalDescription::Of(entry));
}

}  // namespace fkmenu::host::terminal
