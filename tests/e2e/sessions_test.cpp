// Many sessions of one user at once, with the real executable: twenty menus that
// share one drive C: each run the key pressed in it, at the same moment, and only
// that key.
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e/menu_test.h"
#include "support/pty_terminal.h"

namespace fkmenu::e2e {
namespace {

namespace fs = std::filesystem;
using testing::PtyTerminal;
using namespace std::chrono_literals;

using EndToEndSessions = MenuTest;

constexpr int kSessions = 20;

// Session i presses F1 to F10, then Alt-F1 to Alt-F10: twenty keys, each its own.
std::string KeyOfSession(int i) {
    return (i < 10 ? "" : "Alt-") + std::string("F") + std::to_string(i % 10 + 1);
}
int KeyNumberOfSession(int i) {
    return i < 10 ? i : 12 + i % 10;
}

TEST_F(EndToEndSessions, TwentySessionsOnOneDriveCEachRunTheirOwnKey) {
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    for (int i = 0; i < kSessions; ++i) {
        std::string why;
        ASSERT_TRUE(copy.WriteSteps(KeyNumberOfSession(i),
                                    {"echo " + KeyOfSession(i) + " >> ran.txt"}, why))
            << why;
    }
    std::vector<std::unique_ptr<PtyTerminal>> sessions;
    for (int i = 0; i < kSessions; ++i) {
        sessions.push_back(
            std::make_unique<PtyTerminal>(std::vector<std::string>{copy.Binary().string()},
                                          copy.Environment(), 25, 80, copy.Dir()));
    }
    // Every menu drawn; the terminals are read in turn, so that none waits on its output.
    for (auto& session : sessions) {
        ASSERT_TRUE(session->WaitForText(1, "Primary Menu")) << session->Text().Dump();
    }
    for (int i = 0; i < kSessions; ++i) sessions[static_cast<size_t>(i)]->Keys({KeyOfSession(i)});

    std::vector<std::optional<int>> ended(kSessions);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (bool waiting = true; waiting && std::chrono::steady_clock::now() < deadline;) {
        waiting = false;
        for (int i = 0; i < kSessions; ++i) {
            auto& status = ended[static_cast<size_t>(i)];
            PtyTerminal& session = *sessions[static_cast<size_t>(i)];
            if (status || session.Text().Row(25).find("Key not run") != std::string::npos) {
                continue;
            }
            status = session.WaitForExit(5ms);
            waiting = waiting || !status;
        }
    }
    std::map<std::string, int> runs;
    std::ifstream in(copy.Dir() / "ran.txt");
    for (std::string line; std::getline(in, line);) ++runs[line];
    for (int i = 0; i < kSessions; ++i) {
        SCOPED_TRACE(KeyOfSession(i));
        const auto& status = ended[static_cast<size_t>(i)];
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << sessions[static_cast<size_t>(i)]->Text().Row(25);
        EXPECT_EQ(runs[KeyOfSession(i)], 1);
    }
}

}  // namespace
}  // namespace fkmenu::e2e
