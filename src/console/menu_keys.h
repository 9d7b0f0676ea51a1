// The 55 keys the menu can program, in KeyNumber order: the key loop finds a
// pressed key here, the menu text names it, programming mode and the menu screen
// label it, and the tests type it, all from this one table.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "console/keyboard.h"
#include "pc/keys.h"

namespace fkmenu::console {

// One row of the table. The two string views point at string literals, so a copied row stays valid
// for the whole run of the program.
struct MenuKey {
    // Equal to the row's own position, 0..54, which the assertion below the table enforces.
    // MenuKeyOf depends on that, since it indexes and does not search.
    int number = 0;          // KeyNumber: its key record, and its description slot
    // Already folded by FoldKey, so compare it only with a value that went through the same fold.
    // Escape is 27 here: 1Bh AND 5Fh leaves 1Bh.
    KeyCode code = 0;        // what reading the key gives
    // Page 1 is the plain function keys, 2 with Alt, 3 with Ctrl, 4 with Shift; the twelve rows of
    // a page stand together in F1..F12 order, which FunctionKeyOfPage relies on.
    int page = 0;            // 1..4 for a function key; 0: the same key on every page
    std::string_view name;   // in the menu text: "Alt-F1"
    // Differs from the name only where a modifier is shortened, Ctrl to Ctl and Shift to Sh. That
    // keeps the longest label at 7 characters ("Ctl-F10"), where the longest name has 9
    // ("Shift-F10").
    std::string_view label;  // on the screen: "Alt-F1" is "Alt-F1", "Ctrl-F1" is "Ctl-F1"
};

// clang-format off
inline constexpr std::array<MenuKey, 55> kMenuKeys{{
    // no. code                                                     page name        label
    {  0, key_code::FunctionKey(1),                             1, "F1",        "F1" },
    {  1, key_code::FunctionKey(2),                             1, "F2",        "F2" },
    {  2, key_code::FunctionKey(3),                             1, "F3",        "F3" },
    {  3, key_code::FunctionKey(4),                             1, "F4",        "F4" },
    {  4, key_code::FunctionKey(5),                             1, "F5",        "F5" },
    {  5, key_code::FunctionKey(6),                             1, "F6",        "F6" },
    {  6, key_code::FunctionKey(7),                             1, "F7",        "F7" },
    {  7, key_code::FunctionKey(8),                             1, "F8",        "F8" },
    {  8, key_code::FunctionKey(9),                             1, "F9",        "F9" },
    {  9, key_code::FunctionKey(10),                            1, "F10",       "F10" },
    { 10, key_code::FunctionKey(11),                            1, "F11",       "F11" },
    { 11, key_code::FunctionKey(12),                            1, "F12",       "F12" },
    { 12, key_code::FunctionKey(1, pc::keys::Modifier::Alt),    2, "Alt-F1",    "Alt-F1" },
    { 13, key_code::FunctionKey(2, pc::keys::Modifier::Alt),    2, "Alt-F2",    "Alt-F2" },
    { 14, key_code::FunctionKey(3, pc::keys::Modifier::Alt),    2, "Alt-F3",    "Alt-F3" },
    { 15, key_code::FunctionKey(4, pc::keys::Modifier::Alt),    2, "Alt-F4",    "Alt-F4" },
    { 16, key_code::FunctionKey(5, pc::keys::Modifier::Alt),    2, "Alt-F5",    "Alt-F5" },
    { 17, key_code::FunctionKey(6, pc::keys::Modifier::Alt),    2, "Alt-F6",    "Alt-F6" },
    { 18, key_code::FunctionKey(7, pc::keys::Modifier::Alt),    2, "Alt-F7",    "Alt-F7" },
    { 19, key_code::FunctionKey(8, pc::keys::Modifier::Alt),    2, "Alt-F8",    "Alt-F8" },
    { 20, key_code::FunctionKey(9, pc::keys::Modifier::Alt),    2, "Alt-F9",    "Alt-F9" },
    { 21, key_code::FunctionKey(10, pc::keys::Modifier::Alt),   2, "Alt-F10",   "Alt-F10" },
    { 22, key_code::FunctionKey(11, pc::keys::Modifier::Alt),   2, "Alt-F11",   "Alt-F11" },
    { 23, key_code::FunctionKey(12, pc::keys::Modifier::Alt),   2, "Alt-F12",   "Alt-F12" },
    { 24, key_code::FunctionKey(1, pc::keys::Modifier::Ctrl),   3, "Ctrl-F1",   "Ctl-F1" },
    { 25, key_code::FunctionKey(2, pc::keys::Modifier::Ctrl),   3, "Ctrl-F2",   "Ctl-F2" },
    { 26, key_code::FunctionKey(3, pc::keys::Modifier::Ctrl),   3, "Ctrl-F3",   "Ctl-F3" },
    { 27, key_code::FunctionKey(4, pc::keys::Modifier::Ctrl),   3, "Ctrl-F4",   "Ctl-F4" },
    { 28, key_code::FunctionKey(5, pc::keys::Modifier::Ctrl),   3, "Ctrl-F5",   "Ctl-F5" },
    { 29, key_code::FunctionKey(6, pc::keys::Modifier::Ctrl),   3, "Ctrl-F6",   "Ctl-F6" },
    { 30, key_code::FunctionKey(7, pc::keys::Modifier::Ctrl),   3, "Ctrl-F7",   "Ctl-F7" },
    { 31, key_code::FunctionKey(8, pc::keys::Modifier::Ctrl),   3, "Ctrl-F8",   "Ctl-F8" },
    { 32, key_code::FunctionKey(9, pc::keys::Modifier::Ctrl),   3, "Ctrl-F9",   "Ctl-F9" },
    { 33, key_code::FunctionKey(10, pc::keys::Modifier::Ctrl),  3, "Ctrl-F10",  "Ctl-F10" },
    { 34, key_code::FunctionKey(11, pc::keys::Modifier::Ctrl),  3, "Ctrl-F11",  "Ctl-F11" },
    { 35, key_code::FunctionKey(12, pc::keys::Modifier::Ctrl),  3, "Ctrl-F12",  "Ctl-F12" },
    { 36, key_code::FunctionKey(1, pc::keys::Modifier::Shift),  4, "Shift-F1",  "Sh-F1" },
    { 37, key_code::FunctionKey(2, pc::keys::Modifier::Shift),  4, "Shift-F2",  "Sh-F2" },
    { 38, key_code::FunctionKey(3, pc::keys::Modifier::Shift),  4, "Shift-F3",  "Sh-F3" },
    { 39, key_code::FunctionKey(4, pc::keys::Modifier::Shift),  4, "Shift-F4",  "Sh-F4" },
    { 40, key_code::FunctionKey(5, pc::keys::Modifier::Shift),  4, "Shift-F5",  "Sh-F5" },
    { 41, key_code::FunctionKey(6, pc::keys::Modifier::Shift),  4, "Shift-F6",  "Sh-F6" },
    { 42, key_code::FunctionKey(7, pc::keys::Modifier::Shift),  4, "Shift-F7",  "Sh-F7" },
    { 43, key_code::FunctionKey(8, pc::keys::Modifier::Shift),  4, "Shift-F8",  "Sh-F8" },
    { 44, key_code::FunctionKey(9, pc::keys::Modifier::Shift),  4, "Shift-F9",  "Sh-F9" },
    { 45, key_code::FunctionKey(10, pc::keys::Modifier::Shift), 4, "Shift-F10", "Sh-F10" },
    { 46, key_code::FunctionKey(11, pc::keys::Modifier::Shift), 4, "Shift-F11", "Sh-F11" },
    { 47, key_code::FunctionKey(12, pc::keys::Modifier::Shift), 4, "Shift-F12", "Sh-F12" },
    { 48, key_code::kEscape,                                    0, "Escape",    "Escape" },
    { 49, key_code::kEnd,                                       0, "End",       "End" },
    { 50, key_code::kHome,                                      0, "Home",      "Home" },
    { 51, key_code::kUp,                                        0, "Up",        "Up" },
    { 52, key_code::kDown,                                      0, "Down",      "Down" },
    { 53, key_code::kLeft,                                      0, "Left",      "Left" },
    { 54, key_code::kRight,                                     0, "Right",     "Right" },
}};
// clang-format on

// The rows are in KeyNumber order, so a key's row is its number.
inline constexpr bool kNumbersInOrder = [] {
    // Runs in the compiler, so it costs nothing at run time. It compares the number alone: a code,
    // page or name that does not belong to its row still compiles, so check those by eye when
    // editing the table.
    for (size_t i = 0; i < kMenuKeys.size(); ++i) {
        if (kMenuKeys[i].number != static_cast<int>(i)) return false;
    }
    return true;
}();
// A row inserted, removed or swapped without renumbering stops the build here; otherwise MenuKeyOf
// would quietly hand out a neighbouring key.
static_assert(kNumbersInOrder);

// Takes a number from 0 to 54 and does not check it; a negative one turns into a huge index in the
// cast. The reference is to the table itself, so it does not expire.
constexpr const MenuKey& MenuKeyOf(int number) {
    return kMenuKeys[static_cast<size_t>(number)];
}

// The programmable key that reads as `code`, if any.
constexpr std::optional<MenuKey> MenuKeyWithCode(KeyCode code) {
    // A plain search from the top, where the first match wins. Escape (27) is found at row 48,
    // after the 48 function keys have been passed over.
    for (const MenuKey& key : kMenuKeys) {
        if (key.code == code) return key;
    }
    // A key that cannot be programmed ends here. Tab, for one, reads as 9, which no row holds, so
    // the caller must test the result before using it.
    return std::nullopt;
}

// Function key n (1..12) of a page (1..4).
constexpr const MenuKey& FunctionKeyOfPage(int page, int n) {
    // Pages and keys count from 1 but rows from 0, with twelve rows to a page. Page 3, key 5 gives
    // 2 * 12 + 5 - 1 = 28, which is Ctrl-F5. An n beyond 12 runs into the next page: page 1 with
    // 13 gives row 12, Alt-F1. The keys of page 0 are not reached through here.
    return MenuKeyOf((page - 1) * 12 + n - 1);
}

}  // namespace fkmenu::console
