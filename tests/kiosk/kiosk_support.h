// What the kiosk tests share: a copy of the executable with a menu of their own in
// a temporary directory, a private mount namespace, and the run log's records read
// back.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/headless_pc.h"
#include "support/pty_terminal.h"

namespace fkmenu::kiosk_testing {

// A temporary directory removed with everything in it, which another user (the
// kiosk's visitor) may enter to reach what it needs below.
class Scratch : public testing::TempDir {
public:
    Scratch();
};

// The built executable copied to `path` with the menu text `keys` (TOML after the
// format line) imported; true when it worked.
bool MakeKioskCopy(const std::filesystem::path& path, const std::string& keys);

// One flat JSON object of the run log as names and raw values (strings unquoted
// and unescaped for the escapes the log writes); empty when the line is no object.
std::map<std::string, std::string> ParseRecord(const std::string& line);
std::vector<std::map<std::string, std::string>> ReadRecords(const std::filesystem::path& file);

std::string ReadText(const std::filesystem::path& file);

// Moves this process into a mount namespace of its own whose mounts reach no other
// namespace; empty when that worked, else why not. Inside a chroot the root is no
// mount point and cannot be made private, so the whole tree is bound onto /mnt and
// entered first: every path stays what it was.
std::string EnterPrivateMounts();

// The idle logouts a test of the idle logout tries, shortest first. On a slow
// machine the logout may come before the test has led the session to the place
// under test; such a try says nothing, and the next, longer one is made, so that
// the verdict never rests on the machine's load.
inline constexpr std::array<int, 4> kIdleLogoutTries = {2, 6, 20, 60};

// Reads the program's output until `reached` holds or the program has ended, for at
// most a minute: whether `reached` holds.
bool ReachedBeforeTheEnd(testing::PtyTerminal& terminal, const std::function<bool()>& reached);

// Puts `code` in as the level-3 access code of the menu inside `executable`.
void SetLevel3Code(const std::filesystem::path& executable, const std::string& code);

}  // namespace fkmenu::kiosk_testing
