// What holds a kiosk together, with the real executable in a pseudo-terminal: every
// way of detaching from a key's steps ends with the key, a step that ignores
// SIGHUP and SIGTERM ends at a hangup, the idle logout counts at the access prompt,
// in programming mode and while a step runs (and never before its time), a bad
// setting is refused, a copy with a stored [kiosk] table is a kiosk whatever it is
// given (a plain one on a dumb terminal), and a submenu returns to its menu with
// the same containment.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kiosk/kiosk_support.h"
#include "support/pty_terminal.h"

namespace {

namespace fs = std::filesystem;
using namespace fkmenu::kiosk_testing;
using fkmenu::testing::PtyTerminal;
using namespace std::chrono_literals;

// Each way leaves one long-lived process behind and writes its process ID to
// pid.WAY once it runs; the step ends only after that.
constexpr const char* kSpawn = R"(#!/bin/sh
way=$1
long="echo \$\$ > pid.$way; exec sleep 300"
case $way in
setsid) setsid sh -c "$long" & ;;
setsid-f) setsid -f sh -c "$long" ;;
nohup) nohup sh -c "$long" >/dev/null 2>&1 & ;;
subshell) ( sh -c "$long" & ) ;;
double-fork) ( ( sh -c "$long" & ) & ) ;;
ignoring) sh -c "trap '' HUP TERM; $long" & ;;
stopped) sh -c "echo \$\$ > pid.$way; kill -STOP \$\$; exec sleep 300" & ;;
tmux) tmux -S "$PWD/tmux.sock" new-session -d sleep 300 &&
      tmux -S "$PWD/tmux.sock" display-message -p '#{pid}' > pid.$way ;;
foreground) trap '' HUP TERM; sh -c "trap '' HUP TERM; $long" ;;
more) exec sh -c "echo \$\$ > pid.$way; exec more long.txt" ;;
esac
while [ ! -s pid.$way ]; do sleep 0.01; done
)";

// Ended: no such process, or one that has only its exit status left for a parent
// that has not asked yet.
bool Gone(pid_t pid) {
    if (kill(pid, 0) != 0) return true;
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos || stat.compare(paren + 2, 1, "Z") == 0;
}

bool ExitedWith(const std::optional<int>& status, int code) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

class KioskContainmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.Path().empty());
        fs::create_directories(File("drive-c"));
        fs::permissions(File("drive-c"), fs::perms(0700));
        std::ofstream(File("spawn")) << kSpawn;
        fs::permissions(File("spawn"), fs::perms(0755));
        std::ofstream(File("long.txt")) << std::string(400, '\n');
    }

    fs::path File(const std::string& name) const { return scratch_.Path() / name; }

    // A copy with a key per way of detaching (F1 on), `more` on Shift-F1 and EXIT on F10.
    bool MakeCopy(const fs::path& binary, const std::vector<std::string>& ways,
                  const std::string& more = "") {
        std::string keys;
        for (size_t i = 0; i < ways.size(); ++i) {
            keys += "[keys.F" + std::to_string(i + 1) + "]\ndescription = \"" + ways[i] +
                    "\"\nsteps = [\"./spawn " + ways[i] + "\"]\n";
        }
        keys +=
            "[keys.Shift-F1]\nsteps = [\"./spawn more\"]\n"
            "[keys.F10]\ndescription = \"Leave\"\nsteps = [\"EXIT\"]\n" +
            more;
        return MakeKioskCopy(binary, keys);
    }

    std::vector<std::string> Environment(std::vector<std::string> more = {}) const {
        std::vector<std::string> env = {
            "TERM=xterm", "LANG=C.UTF-8", "HOME=" + scratch_.Path().string(),
            "FKMENU_DRIVE_C=" + File("drive-c").string(), "FKMENU_ANIMATION=off"};
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }

    std::unique_ptr<PtyTerminal> Start(const fs::path& binary, std::vector<std::string> more = {},
                                       std::vector<std::string> arguments = {"--kiosk"}) {
        std::vector<std::string> argv = {binary.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return std::make_unique<PtyTerminal>(argv, Environment(std::move(more)), 25, 80,
                                             scratch_.Path());
    }

    // The process ID a way wrote, once it is there.
    std::optional<pid_t> PidOf(PtyTerminal& terminal, const std::string& way) {
        const fs::path file = File("pid." + way);
        if (!terminal.WaitFor([&] { return fs::exists(file) && fs::file_size(file) > 0; })) {
            return std::nullopt;
        }
        return static_cast<pid_t>(std::stol(ReadText(file)));
    }

    Scratch scratch_;
};

TEST_F(KioskContainmentTest, EveryWayOfDetachingEndsWithTheKey) {
    const std::vector<std::string> ways = {"setsid",      "setsid-f", "nohup",   "subshell",
                                           "double-fork", "ignoring", "stopped", "tmux"};
    ASSERT_TRUE(MakeCopy(File("fkmenu"), ways));
    auto terminal = Start(File("fkmenu"));
    ASSERT_TRUE(terminal->WaitForText(1, "Primary Menu"));
    for (size_t i = 0; i < ways.size(); ++i) {
        SCOPED_TRACE(ways[i]);
        terminal->Keys({"F" + std::to_string(i + 1)});
        const std::optional<pid_t> pid = PidOf(*terminal, ways[i]);
        ASSERT_TRUE(pid) << terminal->Text().Dump();
        EXPECT_TRUE(terminal->WaitFor([&] { return Gone(*pid); }))
            << "process " << *pid << " outlived the key";
        ASSERT_TRUE(terminal->WaitForText(1, "Primary Menu"));
    }
    terminal->Keys({"F10"});
    EXPECT_TRUE(ExitedWith(terminal->WaitForExit(), 0));
}

TEST_F(KioskContainmentTest, AStepThatIgnoresHangupAndTermEndsAtTheHangup) {
    ASSERT_TRUE(MakeCopy(File("fkmenu"), {"foreground"}));
    auto terminal = Start(File("fkmenu"));
    ASSERT_TRUE(terminal->WaitForText(1, "Primary Menu"));
    terminal->Keys({"F1"});
    const std::optional<pid_t> pid = PidOf(*terminal, "foreground");
    ASSERT_TRUE(pid);
    terminal->HangUp();
    EXPECT_TRUE(ExitedWith(terminal->WaitForExit(), 128 + SIGHUP));
    EXPECT_TRUE(Gone(*pid)) << "the step outlived the session";
}

TEST_F(KioskContainmentTest, SigtermEndsTheSessionWithItsSteps) {
    ASSERT_TRUE(MakeCopy(File("fkmenu"), {"foreground"}));
    auto terminal = Start(File("fkmenu"));
    ASSERT_TRUE(terminal->WaitForText(1, "Primary Menu"));
    terminal->Keys({"F1"});
    const std::optional<pid_t> pid = PidOf(*terminal, "foreground");
    ASSERT_TRUE(pid);
    terminal->Signal(SIGTERM);
    EXPECT_TRUE(ExitedWith(terminal->WaitForExit(), 128 + SIGTERM));
    EXPECT_TRUE(Gone(*pid)) << "the step outlived the session";
}

struct IdleCase {
    const char* where;
    const char* key;
    const char* code;   // typed at the access prompt, a key at a time
    const char* shown;  // on the screen before the wait for the logout
};

// Leads the session to the place of `c`; false when the session ended first.
bool LeadTo(PtyTerminal& terminal, const IdleCase& c) {
    const auto shows = [&](const char* text) {
        return ReachedBeforeTheEnd(terminal, [&] { return terminal.Text().Contains(text); });
    };
    if (!shows("Primary Menu")) return false;
    terminal.Keys({c.key});
    if (c.code[0] != '\0' && !shows("Please Enter Access Code")) return false;
    // Each key once the prompt has shown that it took the one before by its colour.
    for (const char* key = c.code; *key != '\0'; ++key) {
        const auto before = terminal.Background(0, 0);
        terminal.Type(std::string(1, *key));
        if (!ReachedBeforeTheEnd(terminal, [&] {
                return terminal.Background(0, 0) != before ||
                       !terminal.Text().Contains("Please Enter Access Code");
            })) {
            return false;
        }
    }
    // Programming mode opens in the title editor, which Escape leaves for the
    // question of the key to program.
    if (c.code[0] != '\0') terminal.Keys({"Escape"});
    return shows(c.shown);
}

TEST_F(KioskContainmentTest, IdleLogoutCountsWhereverTheSessionWaits) {
    // With no codes set any key at the access prompt opens programming mode.
    const IdleCase cases[] = {
        {"the access prompt", "Tab", "", "Please Enter Access Code"},
        {"a step", "Shift-F1", "", "--More--"},
        {"programming mode", "Tab", "x", "Press the Key to Program"},
    };
    ASSERT_TRUE(MakeCopy(File("fkmenu"), {}));
    for (const IdleCase& c : cases) {
        SCOPED_TRACE(c.where);
        bool reached = false;
        for (const int seconds : kIdleLogoutTries) {
            SCOPED_TRACE(std::to_string(seconds) + " s");
            fs::remove(File("pid.more"));
            const auto started = std::chrono::steady_clock::now();
            auto terminal =
                Start(File("fkmenu"), {"FKMENU_IDLE_LOGOUT=" + std::to_string(seconds)});
            reached = LeadTo(*terminal, c);
            const std::optional<int> status =
                terminal->WaitForExit(std::chrono::seconds(seconds) + 60s);
            ASSERT_TRUE(ExitedWith(status, 3)) << terminal->Text().Dump();
            if (!reached) continue;
            EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(seconds));
            if (fs::exists(File("pid.more"))) {
                EXPECT_TRUE(Gone(static_cast<pid_t>(std::stol(ReadText(File("pid.more"))))));
            }
            break;
        }
        EXPECT_TRUE(reached) << "the idle logout came before " << c.where << " every time";
    }
}

TEST_F(KioskContainmentTest, IdleLogoutNeverComesBeforeItsTime) {
    ASSERT_TRUE(MakeCopy(File("fkmenu"), {}));
    // The count starts with the program, not at the whole second before it.
    const auto started = std::chrono::steady_clock::now();
    auto terminal = Start(File("fkmenu"), {"FKMENU_IDLE_LOGOUT=1"});
    EXPECT_TRUE(ExitedWith(terminal->WaitForExit(20s), 3));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);
}

TEST_F(KioskContainmentTest, ABadIdleLogoutIsRefusedAtTheStart) {
    ASSERT_TRUE(MakeCopy(File("fkmenu"), {}));
    for (const char* value : {"-1", " 1", "1.5", "+1", "abc", "15m", "1234567890"}) {
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{}, std::vector<std::string>{"--kiosk"}}) {
            SCOPED_TRACE(std::string(value) + (arguments.empty() ? "" : " --kiosk"));
            auto terminal =
                Start(File("fkmenu"), {std::string("FKMENU_IDLE_LOGOUT=") + value}, arguments);
            EXPECT_TRUE(ExitedWith(terminal->WaitForExit(), 2));
            EXPECT_NE(terminal->Output().find(std::string("FKMENU_IDLE_LOGOUT=\"") + value + "\""),
                      std::string::npos)
                << terminal->Output();
        }
    }
}

// Its table's settings, whatever the environment, the name and the arguments say:
// no FKMENU_* setting counts and nothing is looked up through PATH.
TEST_F(KioskContainmentTest, ACopyWithAKioskTableIsAKioskWhateverItIsGiven) {
    const fs::path log = File("table-log.json");
    ASSERT_TRUE(MakeCopy(File("any-name"), {},
                         "[keys.F2]\nsteps = [\"env > env.txt\"]\n"
                         "[kiosk]\nidle_logout = 30\nlog = \"" +
                             log.string() + "\"\ndrive_c = \"" + File("drive-c").string() +
                             "\"\n"));
    fs::create_directories(File("evil"));
    for (const char* program : {"sh", "env", "less"}) {
        std::ofstream(File("evil") / program)
            << "#!/bin/sh\ntouch " << File("ran-evil").string() << "\n";
        fs::permissions(File("evil") / program, fs::perms(0755));
    }
    auto terminal =
        Start(File("any-name"),
              {"PATH=" + File("evil").string() + ":/usr/bin:/bin", "FKMENU_IDLE_LOGOUT=abc",
               "FKMENU_LOG=" + File("env-log.json").string(), "FKMENU_DRIVE_C=/nonexistent",
               "FKMENU_MASTER_CODES=KV39", "SHELL=" + (File("evil") / "sh").string()},
              {"-c", "touch " + File("touched").string()});
    ASSERT_TRUE(terminal->WaitForText(1, "Primary Menu"));
    terminal->Keys({"F2"});
    ASSERT_TRUE(terminal->WaitFor([&] { return fs::exists(File("env.txt")); }));
    ASSERT_TRUE(terminal->WaitForText(1, "Primary Menu"));
    terminal->Keys({"F10"});
    EXPECT_TRUE(ExitedWith(terminal->WaitForExit(), 0));
    EXPECT_NE(ReadText(File("env.txt")).find("SHELL=/usr/sbin/nologin"), std::string::npos);
    EXPECT_FALSE(fs::exists(File("touched"))) << "the argument ran";
    EXPECT_FALSE(fs::exists(File("ran-evil"))) << "a program was found through PATH";
    EXPECT_FALSE(fs::exists(File("env-log.json"))) << "FKMENU_LOG counted";
    bool ignored = false;
    for (const auto& record : ReadRecords(log)) {
        ignored = ignored || (record.at("event") == "ignored-argument" &&
                              record.at("argument") == "touch " + File("touched").string());
    }
    EXPECT_TRUE(ignored) << ReadText(log);
}

// On a terminal that cannot place the cursor the copy is a plain kiosk, still with
// its table's idle logout alone: the environment's "never" does not count.
TEST_F(KioskContainmentTest, ACopyOnADumbTerminalIsAPlainKioskWithItsTablesIdleLogout) {
    ASSERT_TRUE(
        MakeCopy(File("fkmenu"), {},
                 "[kiosk]\nidle_logout = 1\ndrive_c = \"" + File("drive-c").string() + "\"\n"));
    std::vector<std::string> env;
    for (const std::string& setting : Environment({"FKMENU_IDLE_LOGOUT=0"})) {
        env.push_back(setting.starts_with("TERM=") ? "TERM=dumb" : setting);
    }
    PtyTerminal terminal({File("fkmenu").string()}, env, 25, 80, scratch_.Path());
    EXPECT_TRUE(ExitedWith(terminal.WaitForExit(20s), 3)) << terminal.Output();
    const std::string& output = terminal.Output();
    EXPECT_NE(output.find("Primary Menu (page 1 of 4)\r\n"), std::string::npos) << output;
    EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
}

// A step starts another kiosk copy: its EXIT comes back to this menu, and what its
// own keys start ends with them there.
TEST_F(KioskContainmentTest, ASubmenuReturnsAndHoldsItsOwnSteps) {
    ASSERT_TRUE(
        MakeCopy(File("submenu"), {"nohup"},
                 "[kiosk]\nidle_logout = 0\ndrive_c = \"" + File("drive-c").string() + "\"\n"));
    ASSERT_TRUE(MakeKioskCopy(File("fkmenu"),
                              "[keys.F5]\ndescription = \"More\"\nsteps = [\"./submenu\"]\n"
                              "[keys.F10]\ndescription = \"Leave\"\nsteps = [\"EXIT\"]\n"));
    // Told apart by their keys' descriptions.
    auto terminal = Start(File("fkmenu"));
    ASSERT_TRUE(terminal->WaitForText(1, "Primary Menu"));
    terminal->Keys({"F5"});
    ASSERT_TRUE(terminal->WaitFor([&] { return terminal->Text().Contains("nohup"); }))
        << terminal->Text().Dump();
    terminal->Keys({"F1"});
    const std::optional<pid_t> pid = PidOf(*terminal, "nohup");
    ASSERT_TRUE(pid);
    EXPECT_TRUE(terminal->WaitFor([&] { return Gone(*pid); }));
    ASSERT_TRUE(terminal->WaitFor([&] { return terminal->Text().Contains("nohup"); }));
    terminal->Keys({"F10"});
    // Back in the first menu, which has no key "nohup".
    ASSERT_TRUE(terminal->WaitFor([&] { return terminal->Text().Contains("More"); }))
        << terminal->Text().Dump();
    terminal->Keys({"F10"});
    EXPECT_TRUE(ExitedWith(terminal->WaitForExit(), 0));
}

}  // namespace
