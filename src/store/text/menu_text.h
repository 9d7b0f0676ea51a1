// The menu as text: the titles, descriptions and steps of a menu data block
// written as TOML (UTF-8), and such a text read back into a block. Pure: bytes
// in, bytes out. The access codes, the clear flag and the reserved bytes are
// never written and never read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/block_layout.h"
#include "store/kiosk_settings.h"

namespace fkmenu::store {

// The one format this program writes and reads.
inline constexpr int kMenuTextFormat = 1;

// The most bytes of a menu text that an import reads: 1 MiB. A full menu exports in
// under 100 KB even when every character takes three bytes, so the bound leaves room
// for comments and layout, and keeps a wrong input (/dev/zero, a large file) from
// filling memory.
inline constexpr uint64_t kMostMenuTextBytes = uint64_t{1} << 20;

// The name of KeyNumber k (0..54) in the text: F1..F12, Alt-F1.., Ctrl-F1..,
// Shift-F1.., Escape, End, Home, Up, Down, Left, Right.
std::string_view KeyName(int keyNumber);

// Whether key k (0..54) has a description: all but the four arrows.
bool KeyHasDescription(int keyNumber);

// The whole menu of `block` as TOML. A key whose description and steps are all
// blank is left out, and so are its trailing blank steps; texts lose their
// trailing blank padding (so a 40-character step that ends in a level digit
// keeps all 40 characters). A kiosk's settings follow the keys as a [kiosk] table.
std::string ExportMenuText(const layout::Image& block,
                           const std::optional<KioskSettings>& kiosk = std::nullopt);

// Where and why a text is not a menu: 1-based line and column, one line of what.
struct MenuTextError {
    int line = 1;
    int column = 1;
    std::string what;
};

// What a text that was taken made blank without saying so, for a warning.
struct ImportNotes {
    // The pages (1 to 4) whose title the text leaves out: it has no titles, or
    // fewer than four. A title given as "" is said, and not among them.
    std::vector<int> untitledPages;
};

// Reads a menu text and, only when all of it is sound, makes the titles,
// descriptions and steps of `block` what the text says (a key it leaves out
// becomes blank). Everything else in the block stays as it is. Empty when the
// text was taken, and then `notes` (when given) filled in; else the first fault
// found and `block` untouched. `kiosk` (when given) becomes the settings of the
// text's [kiosk] table, or none when it has no such table.
std::optional<MenuTextError> ImportMenuText(std::string_view text, layout::Image& block,
                                            ImportNotes* notes = nullptr,
                                            std::optional<KioskSettings>* kiosk = nullptr);

// True when some key has a non-blank first step: only such a key ends the menu.
bool AnyKeyRuns(const layout::Image& block);

// True when `bytes` read as a menu data block of this layout: the block's length,
// and every gap between its fields as the default image has it. The program
// never writes the gaps, so they mark a block however its menu was programmed.
bool ReadsAsBlock(std::string_view bytes);

}  // namespace fkmenu::store
