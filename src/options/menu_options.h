// The host options that work on the whole menu of this executable: writing it as
// text, reading it from text, copying it from another fkmenu executable, and
// putting back the menu of a new build. The table of options calls them;
// nothing here runs when the menu starts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/executable_file.h"
#include "store/kiosk_settings.h"

namespace fkmenu::options {

// How --import and --reset go about a change: `check` writes nothing and answers
// with the exit status (0 the menu already is what it would become, 1 it would
// change, 2 the text is refused or the menu cannot be read); `diff` prints the
// change as a unified diff of the menu's text on standard output.
struct ChangeMode {
    bool check = false;
    bool diff = false;
};

// Each returns the program's exit status: 0 done, 1 the executable could not be
// read or written (or memory ran out), 2 the input was refused (and nothing was
// changed): a menu text beyond 1 MiB, an executable beyond 256 MiB or one that is no
// regular file among them. A change that leaves the menu's text as it is writes
// nothing: the file keeps its bytes, its time and its inode.
int Export(const std::string& file);                        // empty: standard output
int Import(const std::string& file, ChangeMode mode = {});  // "-": standard input
int ImportFrom(const std::string& executable);
int Reset(ChangeMode mode = {});
// Prints the SHA-256 of the menu's text (as Export writes it) in lower-case hex,
// then what it covers.
int Digest();

// The most bytes of an executable that --import-from reads: 256 MiB. An fkmenu build is
// a few MB stripped and under 30 MB with the sanitizers and debug information; the
// bound keeps a wrong file (a disk image, a sparse file of gigabytes) from filling
// memory.
inline constexpr uint64_t kMostExecutableBytes = uint64_t{256} << 20;

// Where menu blocks lie in the fkmenu executable opened as `file`, found by their
// layout; exactly one in a sound executable. False and why when a read fails.
bool MenuBlocksIn(host::ExecutableFile& file, std::vector<uint64_t>& found, std::string& why);
// The file offset of the one menu block in the executable `path`, as it is now;
// nullopt when it cannot be read or holds none or more than one. A running menu
// asks it when a new build has replaced its file and the block lies elsewhere.
std::optional<uint32_t> MenuBlockOffsetIn(const std::string& path);

// What the kiosk record of an executable says. A copy that is a kiosk's runs as a
// kiosk whatever its name, arguments and environment.
struct KioskRecordOf {
    bool kiosk = false;                            // the record says a kiosk table is stored
    std::optional<store::KioskSettings> settings;  // its settings, when they can be read
    // Why the answer cannot be trusted: the file cannot be read, holds more than one
    // record, or a kiosk record that cannot be read. An executable of a build
    // before kiosk records has none and is no kiosk copy, without an error.
    std::string error;
};
KioskRecordOf ReadKioskSettingsOf(const std::string& path);
// The same of an executable opened as `file` (`shown` names it in an error).
KioskRecordOf KioskRecordIn(host::ExecutableFile& file, const std::string& shown);

}  // namespace fkmenu::options
