// Reads the control sequences keys and reports arrive in (CSI, ESC [, and SS3, ESC O)
// in the forms of xterm, kitty, rxvt, tmux and the Linux console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/terminal/key_sequence.h"

namespace fkmenu::host::terminal {

// A sequence that runs longer than this without its final byte is garbage.
inline constexpr size_t kMaxSequenceBytes = 256;

// The bytes that end a control sequence.
bool IsFinalByte(uint8_t c);

// ESC [ ... at the start of `bytes`: returns its length, 0 while it is incomplete. Sets
// `overlong` when it has run past kMaxSequenceBytes without ending; the length is then
// what was read of it.
size_t ParseCsi(std::string_view bytes, KeySequence& out, bool& overlong);
// ESC O ... at the start of `bytes`: returns its length, 0 while it is incomplete.
size_t ParseSs3(std::string_view bytes, KeySequence& out);

KeySequence MakeKey(KeySequence::Key key, int modifiers = 0);
KeySequence CharacterKey(char32_t c, int modifiers = 0);

}  // namespace fkmenu::host::terminal
