// The key strings of a terminal description, as BIOS key words.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/terminal/terminfo.h"
#include "pc/keys.h"
#include "pc/types.h"

namespace fkmenu::host::terminal {

class TerminalDescription;

// A key string capability and the key word it names.
struct KeyCapability {
    std::string_view name;
    pc::KeyWord word;
};

namespace key_capabilities {

using pc::keys::FunctionKey;
using pc::keys::Modifier;
using pc::keys::Navigation;
using pc::keys::NavigationKey;

// kf13 and up follow the common numbering (twelve keys each for Shift, Ctrl,
// Ctrl-Shift, which has no key words, and Alt) only where kf13 carries the Shift
// parameter; the Linux console and rxvt number their keys their own way.
// clang-format off
inline constexpr std::array<std::string_view, 48> kFunctionKeys = {
    "kf1",  "kf2",  "kf3",  "kf4",  "kf5",  "kf6",  "kf7",  "kf8",  "kf9",  "kf10", "kf11", "kf12",
    "kf13", "kf14", "kf15", "kf16", "kf17", "kf18", "kf19", "kf20", "kf21", "kf22", "kf23", "kf24",
    "kf25", "kf26", "kf27", "kf28", "kf29", "kf30", "kf31", "kf32", "kf33", "kf34", "kf35", "kf36",
    "kf49", "kf50", "kf51", "kf52", "kf53", "kf54", "kf55", "kf56", "kf57", "kf58", "kf59", "kf60",
};
inline constexpr std::array<Modifier, 4> kFunctionKeyModifiers = {
    Modifier::None, Modifier::Shift, Modifier::Ctrl, Modifier::Alt};
inline constexpr std::string_view kModifierParameter = ";2";  // in kf13: the common numbering

struct NavigationNames {
    std::string_view plain, shifted, ctrl, alt;
    NavigationKey key;
};
inline constexpr std::array<NavigationNames, 10> kNavigation = {{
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

// All of them in the order the decoder is given them: the function keys, then each
// cursor and editing key plain, with Shift, Ctrl and Alt, then Shift-Tab and the
// keypad's Enter.
inline constexpr auto kAll = [] {
    std::array<KeyCapability, kFunctionKeys.size() + 4 * kNavigation.size() + 2> all{};
    size_t next = 0;
    for (size_t i = 0; i < kFunctionKeys.size(); ++i) {
        const int n = static_cast<int>(i % 12) + 1;
        all[next++] = {kFunctionKeys[i], FunctionKey(n, kFunctionKeyModifiers[i / 12])};
    }
    for (const NavigationNames& named : kNavigation) {
        all[next++] = {named.plain, Navigation(named.key)};
        all[next++] = {named.shifted, Navigation(named.key, Modifier::Shift)};
        all[next++] = {named.ctrl, Navigation(named.key, Modifier::Ctrl)};
        all[next++] = {named.alt, Navigation(named.key, Modifier::Alt)};
    }
    all[next++] = {"kcbt", pc::keys::kShiftTab};
    all[next++] = {"kent", pc::keys::kEnter};
    return all;
}();
// The function keys after F12: kAll[12] up to kAll[48].
inline constexpr size_t kFirstModified = 12;
inline constexpr size_t kEndModified = kFunctionKeys.size();
static_assert(kAll[kFirstModified].name == "kf13");

}  // namespace key_capabilities

// The key capabilities above, in their order, that the description has as strings
// starting with Escape, at least two bytes long. A decoder given them prefers them
// to its built-in forms.
std::vector<std::pair<std::string, pc::KeyWord>> TerminfoKeySequences(
    const TerminalDescription& description);
std::vector<std::pair<std::string, pc::KeyWord>> TerminfoKeySequences(const TerminfoEntry& entry);

}  // namespace fkmenu::host::terminal
