// The real executable with --kiosk in a pseudo-terminal: the environment a step
// sees, the menu back on its page, the keyboard's signals, EXIT, the idle logout
// and the run log's records.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host/sha256.h"
#include "kiosk/kiosk_support.h"
#include "support/pty_terminal.h"

namespace {

namespace fs = std::filesystem;
using namespace fkmenu::kiosk_testing;
using fkmenu::testing::PtyTerminal;
using namespace std::chrono_literals;

// Ended: no such process, or one that has only its exit status left for a parent
// that has not asked yet.
bool Gone(pid_t pid) {
    // Signal 0 delivers nothing; kill only reports whether the process could be signalled.
    if (kill(pid, 0) != 0) return true;
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    // The line reads like "42 (sleep) Z 1", with the state letter two places after the closing
    // parenthesis. The last parenthesis is searched for because the program name may contain some
    // itself. Text without one counts as ended.
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos || stat.compare(paren + 2, 1, "Z") == 0;
}

// Every test gets a fixture of its own, and with it a fresh directory holding a copy of the
// executable, its settings, its drive C and its log. Files left by one test's steps cannot satisfy
// the checks of another.
class KioskPtyTest : public ::testing::Test {
protected:
    // F2 writes the process id of its background sleep to a file and then waits, so a test can
    // interrupt it at a known point; "after" appears only if the steps went on. F10 has one step
    // before exit and one behind it, to show that the first runs and the second does not.
    void SetUp() override {
        ASSERT_FALSE(scratch_.Path().empty());
        fs::create_directories(DriveC());
        fs::permissions(DriveC(), fs::perms(0700));
        // 400 empty lines are far more than the 25 rows of the terminal, so more has to stop at
        // its prompt.
        std::ofstream(File("long.txt")) << std::string(400, '\n');
        // Steps hold 40 characters: they name files relative to the directory the
        // kiosk runs in.
        ASSERT_TRUE(
            MakeKioskCopy(Binary(),
                          "[keys.F1]\ndescription = \"Env\"\nsteps = [\"env > env.txt\"]\n"
                          "[keys.F2]\ndescription = \"Sleep\"\nsteps = "
                          "[\"sleep 60 & echo $! > sleeper\", \"wait\", \"echo after > after\"]\n"
                          "[keys.F3]\ndescription = \"Read\"\nsteps = [\"more long.txt\"]\n"
                          "[keys.F10]\ndescription = \"Leave\"\nsteps = "
                          "[\"echo bye > bye\", \"exit\", \"echo no > no\"]\n"));
    }

    fs::path File(const char* name) const { return scratch_.Path() / name; }
    fs::path Binary() const { return File("fkmenu"); }
    fs::path DriveC() const { return File("drive-c"); }
    fs::path Log() const { return File("log.json"); }

    // The extra entries are appended and replace nothing, so a name given again would be in the
    // list twice.
    std::vector<std::string> Environment(std::vector<std::string> more = {}) const {
        std::vector<std::string> env = {"TERM=xterm",
                                        "LANG=C.UTF-8",
                                        "HOME=" + scratch_.Path().string(),
                                        "FKMENU_DRIVE_C=" + DriveC().string(),
                                        "FKMENU_LOG=" + Log().string(),
                                        "FKMENU_ANIMATION=off"};
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }

    // The terminal's working directory is the scratch directory, which is where the steps'
    // relative file names end up. The wait for the first page keeps a test from typing before the
    // menu is up. It is an EXPECT because an ASSERT cannot be used in a function that returns a
    // value.
    std::unique_ptr<PtyTerminal> Start(std::vector<std::string> more = {},
                                       std::vector<std::string> arguments = {}) {
        std::vector<std::string> argv = {Binary().string(), "--kiosk"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        auto terminal = std::make_unique<PtyTerminal>(argv, Environment(std::move(more)), 25, 80,
                                                      scratch_.Path());
        EXPECT_TRUE(terminal->WaitForText(1, "Primary Menu")) << terminal->Row(1);
        return terminal;
    }

    static bool MenuShows(PtyTerminal& terminal, const char* title) {
        return terminal.WaitForText(1, title);
    }

    // Existence is not enough: the shell creates the file of a redirection before the command
    // writes to it. Waiting for a size above zero keeps a test from reading an empty file, which
    // std::stoi would throw on.
    static bool WaitForFile(PtyTerminal& terminal, const fs::path& file) {
        return terminal.WaitFor([&] { return fs::exists(file) && fs::file_size(file) > 0; });
    }

    // Terminals are locals of the test bodies, so they are destroyed before this member is.
    Scratch scratch_;
};

TEST_F(KioskPtyTest, StepSeesACleanEnvironmentAndTheMenuComesBackOnItsPage) {
    // The extra entries are settings a login might bring along, of which only LC_TIME may reach
    // the step. The extra arguments are what a caller hands a login shell to run a command.
    auto terminal = Start(
        {"LD_PRELOAD=/nonexistent/evil.so", "BASH_ENV=/tmp/evil", "ENV=/tmp/evil", "PATH=/tmp/evil",
         "SHELL=/bin/bash", "LC_EVIL=x", "IFS=/", "MY_OWN=1", "LC_TIME=C.UTF-8"},
        {"-c", "touch " + File("touched").string()});
    // The page is turned first because the kiosk starts on Primary Menu: coming back to Alternate
    // Menu then shows that the page was kept and not reset.
    terminal->Keys({"PgUp"});
    ASSERT_TRUE(MenuShows(*terminal, "Alternate Menu"));
    terminal->Keys({"F1"});
    ASSERT_TRUE(WaitForFile(*terminal, File("env.txt")));
    ASSERT_TRUE(MenuShows(*terminal, "Alternate Menu")) << terminal->Row(1);

    std::vector<std::string> names;
    std::ifstream in(File("env.txt"));
    // Keeps what stands before the first "="; a line without one is kept whole and would show up
    // as a surplus name. The names are sorted because the order of an environment is not fixed.
    for (std::string line; std::getline(in, line);) names.push_back(line.substr(0, line.find('=')));
    std::sort(names.begin(), names.end());
    // PWD is the shell's own.
    EXPECT_EQ(names, (std::vector<std::string>{"EDITOR", "GIT_PAGER", "HOME", "LANG", "LC_TIME",
                                               "LESSSECURE", "LOGNAME", "MANPAGER", "PAGER", "PATH",
                                               "PWD", "SHELL", "SYSTEMD_PAGER",
                                               "SYSTEMD_PAGERSECURE", "TERM", "USER", "VISUAL"}));
    const std::string env = ReadText(File("env.txt"));
    // The newline at the end of each value makes it match to the end of its line, so LESSSECURE=10
    // would not pass for LESSSECURE=1.
    for (const char* value : {"PATH=/usr/local/bin:/usr/bin:/bin\n", "SHELL=/usr/sbin/nologin\n",
                              "LESSSECURE=1\n", "VISUAL=/bin/true\n", "SYSTEMD_PAGERSECURE=1\n"}) {
        EXPECT_NE(env.find(value), std::string::npos) << value << env;
    }
    EXPECT_FALSE(fs::exists(File("touched"))) << "the login's command ran";
}

TEST_F(KioskPtyTest, KeyboardSignalsEndAStepButNeverTheKiosk) {
    auto terminal = Start();
    // The menu drawn anew after a key's steps: the alternate screen entered once more
    // (which clears it) and a page title drawn on it since.
    int draws = 1;
    // The title alone proves nothing, since the one drawn before the steps may still be on the
    // screen. So the switches to the alternate screen are counted over the whole output. Start
    // accounts for the first; the first call waits for two, and the call in the last of the three
    // rounds below for five. It must be called exactly once after each key that runs steps, or the
    // count falls out of step.
    const auto drawnAgain = [&] {
        ++draws;
        return terminal->WaitFor([&] {
            const std::string& output = terminal->Output();
            int entered = 0;
            // Searching on from at + 1 finds each switch once and ends when there are no more.
            for (size_t at = output.find("\x1b[?1049h"); at != std::string::npos;
                 at = output.find("\x1b[?1049h", at + 1)) {
                ++entered;
            }
            return entered >= draws && terminal->Row(1).find(" Menu") != std::string::npos;
        });
    };
    // At the menu: nothing, but for the Control page, which Ctrl held down may show.
    terminal->Type("\x03\x1a\x1c");
    // The three bytes typed before are Ctrl-C, Ctrl-Z and Ctrl-Backslash. That F1 still writes its
    // file shows the menu outlived them and goes on reading keys.
    terminal->Keys({"F1"});
    ASSERT_TRUE(WaitForFile(*terminal, File("env.txt")));
    ASSERT_TRUE(drawnAgain()) << terminal->Row(1);
    // Either page may be showing by now, so the title is remembered and each round must come back
    // to the same one.
    const std::string page = terminal->Row(1);
    ASSERT_TRUE(page.find("Primary Menu") != std::string::npos ||
                page.find("Control Menu") != std::string::npos)
        << page;

    // One round each for interrupt, quit and suspend. Suspend has to end the steps too: a merely
    // stopped step would leave the kiosk waiting for it.
    for (const char* key : {"\x03", "\x1c", "\x1a"}) {
        SCOPED_TRACE(static_cast<int>(key[0]));
        // Without this the file of the round before would end the wait at once and give the id of
        // a sleep already gone.
        fs::remove(File("sleeper"));
        terminal->Keys({"F2"});
        ASSERT_TRUE(WaitForFile(*terminal, File("sleeper")));
        const pid_t sleeper = std::stoi(ReadText(File("sleeper")));
        // The id is written before the step that waits, so from here on the shell is held up for
        // up to 60 seconds, and a menu that returns sooner was brought back by the key.
        terminal->Type(key);
        ASSERT_TRUE(drawnAgain()) << terminal->Row(1);
        EXPECT_EQ(terminal->Row(1), page);
        // The sleep in the background (which ignores Ctrl-C) ended with the steps.
        EXPECT_TRUE(terminal->WaitFor([&] { return Gone(sleeper); }));
        // The key must end the whole run of steps and not just the one it interrupted, or the echo
        // behind the wait would have made this file.
        EXPECT_FALSE(fs::exists(File("after")));
    }
    // A limit of 0ms only asks: no value means the kiosk has not ended.
    EXPECT_FALSE(terminal->WaitForExit(0ms).has_value());
}

TEST_F(KioskPtyTest, KeyboardSignalsSentFromOutsideDoNotEndTheKioskEither) {
    auto terminal = Start();
    // Here the signals are sent as such and not typed, so they do not depend on how the terminal
    // treats control characters at that moment.
    for (const int signal : {SIGINT, SIGQUIT, SIGTSTP}) terminal->Signal(signal);
    // A page turn after them: the menu has woken for them and gone on.
    terminal->Keys({"PgUp"});
    ASSERT_TRUE(MenuShows(*terminal, "Alternate Menu")) << terminal->Output();
    terminal->Keys({"F1"});
    ASSERT_TRUE(WaitForFile(*terminal, File("env.txt"))) << terminal->Output();
    EXPECT_TRUE(MenuShows(*terminal, "Alternate Menu"));
    EXPECT_FALSE(terminal->WaitForExit(0ms).has_value());
}

TEST_F(KioskPtyTest, WithoutKioskTheLogHasTheRunAndTheChildShellsResult) {
    // Start is not used because it adds --kiosk. SHELL is given since a plain menu hands the steps
    // to the user's shell.
    std::vector<std::string> env = Environment({"SHELL=/bin/sh"});
    PtyTerminal terminal({Binary().string()}, env, 25, 80, scratch_.Path());
    ASSERT_TRUE(terminal.WaitForText(1, "Primary Menu"));
    terminal.Keys({"F1"});
    // No F10 is needed: outside a kiosk the program ends by itself after the steps of one key.
    const std::optional<int> status = terminal.WaitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(fs::exists(File("env.txt")));
    std::vector<std::string> events;
    for (const auto& record : ReadRecords(Log())) events.push_back(record.at("event"));
    // One key gives one run and one result, framed by start and end; in a kiosk the pair repeats
    // for every key that runs steps.
    EXPECT_EQ(events, (std::vector<std::string>{"start", "run", "result", "end"}));
    EXPECT_EQ(ReadRecords(Log()).front().at("mode"), "menu");
}

TEST_F(KioskPtyTest, OptionsThatChangeTheMenuAreLoggedWithTheirSource) {
    // No terminal is involved here. The variable stands before both commands because they do not
    // get the fixture's Environment. The && means the second runs only if the first succeeded, so
    // a status of 0 speaks for both. The imported file is the copy's own settings file.
    const std::string command = "FKMENU_LOG=" + Log().string() + " " + Binary().string() +
                                " --import " + Binary().string() +
                                ".toml && FKMENU_LOG=" + Log().string() + " " + Binary().string() +
                                " --reset";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto records = ReadRecords(Log());
    // Each command writes exactly one record, without the start and end of a menu session.
    ASSERT_EQ(records.size(), 2U) << ReadText(Log());
    EXPECT_EQ(records[0].at("event"), "import");
    EXPECT_EQ(records[0].at("source"), Binary().string() + ".toml");
    EXPECT_EQ(records[0].at("status"), "0");
    EXPECT_EQ(records[1].at("event"), "reset");
}

// Covers one whole session: a command handed over at login, one ordinary key, then the key with
// the exit step.
TEST_F(KioskPtyTest, ExitEndsTheSessionAndTheLogTellsWhoRanWhat) {
    auto terminal = Start({"SSH_CONNECTION=192.0.2.9 50022 192.0.2.1 22"},
                          {"-c", "touch " + File("touched").string()});
    terminal->Keys({"F1"});
    ASSERT_TRUE(WaitForFile(*terminal, File("env.txt")));
    ASSERT_TRUE(MenuShows(*terminal, "Primary Menu"));
    terminal->Keys({"F10"});
    const std::optional<int> status = terminal->WaitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    // The step before exit ran, the one after it did not, and the handed-over touch did not
    // either.
    EXPECT_TRUE(fs::exists(File("bye")));
    EXPECT_FALSE(fs::exists(File("no")));
    EXPECT_FALSE(fs::exists(File("touched")));

    struct stat st {};
    // lstat looks at the name itself and would not follow a link to some other file. The mask
    // 07777 removes the file type and keeps the permission bits along with set-user-id,
    // set-group-id and sticky, so the mode must be 0600 with nothing added.
    ASSERT_EQ(lstat(Log().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600U);
    const auto records = ReadRecords(Log());
    std::vector<std::string> events;
    for (const auto& record : records) {
        // Stops the test here, because at() on an empty record would throw before the log's text
        // could be shown.
        ASSERT_FALSE(record.empty()) << ReadText(Log());
        events.push_back(record.at("event"));
        for (const char* field : {"time", "user", "uid", "tty", "pid", "executable"}) {
            EXPECT_TRUE(record.contains(field)) << field;
        }
        // Its parent is no sshd: the SSH_CONNECTION it was handed is not believed.
        EXPECT_FALSE(record.contains("client")) << record.at("client");
        // These values are compared as text, numbers too, which is why the user id goes through
        // std::to_string.
        EXPECT_EQ(record.at("executable"), Binary().string());
        EXPECT_EQ(record.at("uid"), std::to_string(getuid()));
        EXPECT_EQ(record.at("tty").rfind("/dev/pts/", 0), 0U) << record.at("tty");
    }
    // "-c" and its command are two arguments and give a record each. F1 and F10 then add a run and
    // a result each, which makes eight with start and end. The indexes used below follow from
    // this: 2 is the touch, 3 the run of F1 and 4 its result.
    EXPECT_EQ(events, (std::vector<std::string>{"start", "ignored-argument", "ignored-argument",
                                                "run", "result", "run", "result", "end"}));
    EXPECT_EQ(records[2].at("argument"), "touch " + File("touched").string());
    const auto& run = records[3];
    EXPECT_EQ(run.at("key"), "F1");
    EXPECT_EQ(run.at("description"), "Env");
    EXPECT_EQ(run.at("page"), "1");
    EXPECT_EQ(run.at("steps"), "1");
    // The digest covers the text of the steps with a newline after each, also after a last or only
    // one, and is cut to 16 digits.
    const std::string step = "env > env.txt\n";
    EXPECT_EQ(run.at("digest"), fkmenu::host::Sha256Hex(step, 16));
    // The log lets an administrator recognise the steps by their digest but must not hold their
    // text.
    EXPECT_EQ(ReadText(Log()).find("env > "), std::string::npos) << "a step was logged";
    EXPECT_EQ(records[4].at("status"), "0");
    EXPECT_EQ(records.back().at("status"), "0");
}

TEST_F(KioskPtyTest, IdleLogoutEndsTheSession) {
    auto terminal = Start({"FKMENU_IDLE_LOGOUT=1"});
    // The limit is far above the one second set for idling, so that a slow machine does not fail
    // the test.
    const std::optional<int> status = terminal->WaitForExit(20s);
    ASSERT_TRUE(status.has_value());
    // Status 3 sets an idle logout apart from an EXIT, which gives 0.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 3) << *status;
    const auto records = ReadRecords(Log());
    // Guards the index below: with fewer than two records, size() - 2 would wrap around to a huge
    // number.
    ASSERT_GE(records.size(), 2U);
    // The logout is recorded just before the closing record, which repeats the exit status.
    EXPECT_EQ(records[records.size() - 2].at("event"), "idle-logout");
    EXPECT_EQ(records.back().at("status"), "3");
}

// In more, the key v opens an editor on the file, and many editors can start a shell. The kiosk
// sets VISUAL and EDITOR to /bin/true, which ends at once and leaves the visitor in the pager.
TEST_F(KioskPtyTest, MoreThenVOpensNoEditor) {
    auto terminal = Start();
    auto shows = [&](std::string_view text) {
        for (int row = 0; row < terminal->Rows(); ++row) {
            if (terminal->Row(row).find(text) != std::string::npos) return true;
        }
        return false;
    };
    // What the pager or an editor shows once it has taken the keys typed before.
    auto settled = [&](size_t before) {
        return terminal->WaitFor([&] {
            return terminal->Output().size() > before &&
                   (shows("More") || shows("long.txt") || shows("$ ") || shows("# "));
        });
    };
    terminal->Keys({"F3"});
    ASSERT_TRUE(terminal->WaitFor([&] { return shows("More"); })) << "no more prompt";
    size_t before = terminal->Output().size();
    terminal->Type("v");
    ASSERT_TRUE(settled(before));
    // With an editor, ":shell" would start a shell that runs the touch.
    before = terminal->Output().size();
    terminal->Type(":shell\r");
    // The result is left unchecked: this only gives a shell time to come up, and the test is
    // decided by the file.
    settled(before);
    // The name is relative, so a shell started from the pager would create the file in the scratch
    // directory, where it is looked for below.
    terminal->Type("touch escaped\r");
    terminal->Type("q");
    // Waiting for the menu before looking for the file gives a touch the time to happen. The
    // answer is kept so that the more telling failure is reported first.
    const bool back = MenuShows(*terminal, "Primary Menu");
    EXPECT_FALSE(fs::exists(File("escaped"))) << "a shell ran the touch";
    EXPECT_TRUE(back);
}

TEST_F(KioskPtyTest, BuiltInMasterCodesAreOffAndARefusedCodeIsLogged) {
    // Level 3 gets a code of its own, different from the one typed below.
    SetLevel3Code(Binary(), "owner");
    auto terminal = Start();
    terminal->Type("\t");
    ASSERT_TRUE(terminal->WaitFor(
        [&] { return terminal->Row(11).find("Please Enter Access Code") != std::string::npos; }));
    // A built-in master code would open programming mode here; in a kiosk it is
    // one more wrong code, given up with Escape.
    // One key at a time: each prompt empties the keyboard first, and shows that it
    // took a key by its colour.
    for (const char key : std::string("KV39")) {
        // The colour is read before the key is sent, because the wait looks for a change from it.
        // The prompt's disappearance ends the wait as well, in case a key closes it.
        const auto before = terminal->Background(0, 0);
        terminal->Type(std::string(1, key));
        ASSERT_TRUE(terminal->WaitFor([&] {
            return terminal->Background(0, 0) != before ||
                   terminal->Row(11).find("Please Enter Access Code") == std::string::npos;
        }));
    }
    terminal->Type("\x1b");
    ASSERT_TRUE(MenuShows(*terminal, "Primary Menu"));
    // F10 runs its steps up to exit, which accounts for the run and result in the list below.
    terminal->Keys({"F10"});
    ASSERT_TRUE(terminal->WaitForExit().has_value());
    std::vector<std::string> events;
    for (const auto& record : ReadRecords(Log())) {
        events.push_back(record.at("event"));
        if (record.at("event") == "denied") {
            EXPECT_EQ(record.at("level"), "3");
        }
    }
    // Four keys and Escape make one denied record, not one per key.
    EXPECT_EQ(events, (std::vector<std::string>{"start", "denied", "run", "result", "end"}));
    // A refused code may be a mistyped real one, so what was typed must not appear in the log.
    EXPECT_EQ(ReadText(Log()).find("KV39"), std::string::npos);
}

TEST_F(KioskPtyTest, LogThatCannotBeWrittenIsSaidOnTheBottomRow) {
    // The link points to a file that does not exist. A log that followed it would create
    // "elsewhere", so its absence shows that the link was refused.
    fs::create_symlink(File("elsewhere"), Log());
    auto terminal = Start();
    // Rows count from 0, so 24 is the last of the 25.
    EXPECT_TRUE(terminal->WaitForText(24, "Run log")) << terminal->Row(24);
    EXPECT_FALSE(fs::exists(File("elsewhere")));
    // A failing log must not lock the visitor in or stop the menu: F10 still ends the session.
    terminal->Keys({"F10"});
    EXPECT_TRUE(terminal->WaitForExit().has_value());
}

}  // namespace
