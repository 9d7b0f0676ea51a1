// The run log of the real kiosk as a reader meets it through jq: the menu's glyphs
// as the export writes them, an argument's ESC and BEL in a form that cannot drive
// the reader's terminal, and a 120 KB argument cut to a bounded record.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kiosk/kiosk_support.h"
#include "support/pty_terminal.h"

namespace {

namespace fs = std::filesystem;
using namespace fkmenu::kiosk_testing;
using fkmenu::testing::PtyTerminal;

// What `jq -r FILTER FILE` writes, or nullopt without jq.
std::optional<std::string> Jq(const std::string& filter, const fs::path& file) {
    if (!fs::exists("/usr/bin/jq")) return std::nullopt;
    const std::string command = "/usr/bin/jq -r '" + filter + "' '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    return ::pclose(pipe) == 0 ? std::optional(out) : std::nullopt;
}

TEST(KioskLog, TextsReadBackSafelyAndEveryRecordIsBounded) {
    Scratch scratch;
    const fs::path binary = scratch.Path() / "fkmenu";
    const fs::path drive = scratch.Path() / "drive-c";
    const fs::path log = scratch.Path() / "run.log";
    fs::create_directories(drive);
    fs::permissions(drive, fs::perms(0700));
    // The description holds the glyphs of 01h, 02h and 03h.
    ASSERT_TRUE(MakeKioskCopy(binary,
                              "[keys.F1]\ndescription = \"\xE2\x98\xBA\xE2\x98\xBB\xE2\x99\xA5\"\n"
                              "steps = [\"true\"]\n"
                              "[keys.F10]\ndescription = \"Leave\"\nsteps = [\"EXIT\"]\n"));
    const std::string title = "\x1B]2;owned\x07\x1B[31m";
    PtyTerminal terminal(
        {binary.string(), "--kiosk", title, std::string(120000, 'A')},
        {"TERM=xterm", "LANG=C.UTF-8", "FKMENU_ANIMATION=off", "HOME=" + scratch.Path().string(),
         "FKMENU_DRIVE_C=" + drive.string(), "FKMENU_LOG=" + log.string()},
        25, 80, scratch.Path());
    ASSERT_TRUE(terminal.WaitForText(1, "Primary Menu"));
    terminal.Keys({"F1"});
    ASSERT_TRUE(
        terminal.WaitFor([&] { return ReadText(log).find("\"result\"") != std::string::npos; }));
    terminal.Keys({"F10"});
    ASSERT_TRUE(terminal.WaitForExit().has_value());

    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        EXPECT_LE(line.size() + 1, 4096U) << line.substr(0, 200);
    }
    const std::optional<std::string> shown =
        Jq(".description // empty, .argument // empty, .argument_length // empty", log);
    if (!shown) GTEST_SKIP() << "jq is not installed (scripts/install-deps test installs it)";
    EXPECT_NE(shown->find("\xE2\x98\xBA\xE2\x98\xBB\xE2\x99\xA5\n"), std::string::npos) << *shown;
    EXPECT_NE(shown->find("\\x1b]2;owned\\x07\\x1b[31m\n"), std::string::npos) << *shown;
    EXPECT_NE(shown->find("\n" + std::string(1024, 'A') + "\n120000\n"), std::string::npos);
    for (const char c : *shown) {
        EXPECT_FALSE(c == '\x1B' || c == '\x07') << "a control character reached the reader";
    }
}

}  // namespace
