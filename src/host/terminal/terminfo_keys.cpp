#include "host/terminal/terminfo_keys.h"

#include <array>
#include <string_view>

#include "pc/keys.h"

namespace fkmenu::host::terminal {

using pc::keys::Modifier;
using pc::keys::NavigationKey;

std::vector<std::pair<std::string, pc::KeyWord>> TerminfoKeySequences(const TerminfoEntry& entry) {
    std::vector<std::pair<std::string, pc::KeyWord>> sequences;
    auto add = [&](std::string_view name, pc::KeyWord word) {
        if (auto text = entry.String(name); text && text->size() >= 2 && (*text)[0] == 0x1B) {
            sequences.emplace_back(std::move(*text), word);
        }
    };
    // kf13 and up follow the common numbering (twelve keys each for Shift, Ctrl,
    // Ctrl-Shift, which has no key words, and Alt) only where kf13 carries the Shift
    // parameter; the Linux console and rxvt number their keys their own way.
    static constexpr std::array<std::pair<int, Modifier>, 4> kBlocks = {
        {{0, Modifier::None}, {12, Modifier::Shift}, {24, Modifier::Ctrl}, {48, Modifier::Alt}}};
    const auto f13 = entry.String("kf13");
    const bool modifierNumbering = f13 && f13->find(";2") != std::string::npos;
    for (const auto& [first, modifier] : kBlocks) {
        if (first > 0 && !modifierNumbering) break;
        for (int n = 1; n <= 12; ++n) {
            add("kf" + std::to_string(first + n), pc::keys::FunctionKey(n, modifier));
        }
    }
    struct Named {
        std::string_view plain, shifted, ctrl, alt;
        NavigationKey key;
    };
    // clang-format off
    static constexpr std::array<Named, 10> kNavigation = {{
        {"khome", "kHOM", "kHOM5", "kHOM3", NavigationKey::Home},
        {"kcuu1", "kri",  "kUP5",  "kUP3",  NavigationKey::Up},
        {"kpp",   "kPRV", "kPRV5", "kPRV3", NavigationKey::PgUp},
        {"kcub1", "kLFT", "kLFT5", "kLFT3", NavigationKey::Left},
        {"kcuf1", "kRIT", "kRIT5", "kRIT3", NavigationKey::Right},
        {"kend",  "kEND", "kEND5", "kEND3", NavigationKey::End},
        {"kcud1", "kind", "kDN5",  "kDN3",  NavigationKey::Down},
        {"knp",   "kNXT", "kNXT5", "kNXT3", NavigationKey::PgDn},
        {"kich1", "kIC",  "kIC5",  "kIC3",  NavigationKey::Insert},
        {"kdch1", "kDC",  "kDC5",  "kDC3",  NavigationKey::Delete},
    }};
    // clang-format on
    for (const auto& named : kNavigation) {
        add(named.plain, pc::keys::Navigation(named.key));
        add(named.shifted, pc::keys::Navigation(named.key, Modifier::Shift));
        add(named.ctrl, pc::keys::Navigation(named.key, Modifier::Ctrl));
        add(named.alt, pc::keys::Navigation(named.key, Modifier::Alt));
    }
    add("kcbt", pc::keys::kShiftTab);
    add("kent", pc::keys::kEnter);
    return sequences;
}

}  // namespace fkmenu::host::terminal
