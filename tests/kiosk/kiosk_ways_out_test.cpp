// The ways out of the kiosk that the recipe closes, tried on the real login: su from
// a second account with the visitor's password, and sshd with UsePAM yes.
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "kiosk/kiosk_login.h"

namespace {

using namespace fkmenu::kiosk_login;
// The copy's options are its owner's: for the visitor every argument is one more
// ignored argument, and the copy stays as it was.
TEST_F(KioskLoginTest, TheVisitorGivesTheCopyNoOptions) {
    const std::string before = ReadText(Kiosk());
    for (const char* option : {"--reset", "--export", "--help"}) {
        SCOPED_TRACE(option);
        PtyTerminal terminal({"/usr/sbin/runuser", "-u", kVisitor, "--", Kiosk().string(), option},
                             {"TERM=xterm", "PATH=/usr/bin:/bin"});
        ASSERT_TRUE(terminal.WaitForText(1, "Primary Menu")) << terminal.Output();
        terminal.Keys({"F10"});
        ASSERT_TRUE(terminal.WaitForExit().has_value());
        EXPECT_EQ(terminal.Output().find("format = 1"), std::string::npos);
    }
    EXPECT_TRUE(ReadText(Kiosk()) == before) << "an option changed the copy";
    size_t ignored = 0;
    for (const auto& record : ReadRecords(Log()))
        ignored += record.at("event") == "ignored-argument";
    EXPECT_EQ(ignored, 3U) << ReadText(Log());
}

// A process's parent and whether it still runs (a zombie has ended), from its stat.
struct ProcessState {
    pid_t parent = 0;
    bool running = false;
};
ProcessState StateOf(const fs::path& proc) {
    std::ifstream file(proc / "stat");
    std::string stat;
    std::getline(file, stat);
    // The name in parentheses may hold blanks: the fields follow its last ')'.
    const size_t after = stat.rfind(')');
    if (after == std::string::npos || after + 4 >= stat.size()) return {};
    std::istringstream fields(stat.substr(after + 2));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    return {parent, state != 'Z' && state != 'X'};
}

// The visitor's processes still running below this test. The test is the subreaper
// of what it starts, so a process that detached from the kiosk and outlived it is
// still below; the visitor's processes of another test running at the same time
// are not.
std::vector<pid_t> VisitorProcesses() {
    std::map<pid_t, pid_t> parents;
    std::vector<pid_t> visitors;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        const ProcessState state = StateOf(entry.path());
        parents[pid] = state.parent;
        struct stat owner {};
        if (state.running && stat(entry.path().c_str(), &owner) == 0 &&
            owner.st_uid == VisitorUid()) {
            visitors.push_back(pid);
        }
    }
    std::vector<pid_t> found;
    for (const pid_t pid : visitors) {
        for (pid_t at = parents[pid]; at > 1; at = parents[at]) {
            if (at == getpid()) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

// Programs that would give a shell if the kiosk ever ran them through PATH: each
// leaves a mark in the visitor's data directory.
void MakeFakePrograms(const fs::path& dir, const fs::path& mark) {
    fs::create_directories(dir);
    for (const char* program : {"env", "sh", "bash", "less", "more"}) {
        std::ofstream(dir / program)
            << "#!/bin/sh\necho " << program << " >> " << mark.string() << "\n";
        fs::permissions(dir / program, fs::perms(0755));
    }
}

// Each way out that the recipe must close, tried by someone with an account of
// their own and the visitor's password: the menu comes, and with it no shell, no
// program of theirs, nothing left running.
TEST_F(KioskLoginTest, WaysOutThroughSuGiveNoShell) {
    const fs::path evil = scratch_.Path() / "evil";
    const fs::path mark = Home() / "data/escaped";
    MakeFakePrograms(evil, mark);
    const std::string evilPath = "PATH=" + evil.string() + ":/usr/bin:/bin";
    struct Case {
        const char* name;
        std::vector<std::string> su;  // after runuser -u HELPER --
    };
    const Case cases[] = {
        {"su with a fake env and sh first in PATH",
         {"/usr/bin/env", evilPath, "/usr/bin/su", kVisitor}},
        {"su -p", {"/usr/bin/env", evilPath, "SHELL=/bin/sh", "/usr/bin/su", "-p", kVisitor}},
        {"su -s /bin/bash", {"/usr/bin/su", "-s", "/bin/bash", kVisitor}},
        {"su -l", {"/usr/bin/su", "-l", kVisitor}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {"/usr/sbin/runuser", "-u", kHelper, "--"};
        argv.insert(argv.end(), c.su.begin(), c.su.end());
        PtyTerminal terminal(argv, {"TERM=xterm", evilPath});
        ASSERT_TRUE(ShowsAnywhere(terminal, "Password")) << terminal.Output();
        terminal.Type(std::string(kPassword) + "\r");
        ASSERT_TRUE(terminal.WaitForText(1, "Primary Menu")) << terminal.Output();
        const std::vector<std::string> env = StepEnvironment(terminal);
        EXPECT_TRUE(HasLine(env, "PATH=/usr/local/bin:/usr/bin:/bin"));
        EXPECT_TRUE(HasLine(env, "SHELL=/usr/sbin/nologin"));
        // more's !command runs $SHELL, which refuses.
        terminal.Keys({"F2"});
        ASSERT_TRUE(ShowsAnywhere(terminal, "--More--")) << terminal.Output();
        terminal.Type("!");
        ASSERT_TRUE(terminal.WaitFor([&] {
            return terminal.Row(terminal.Rows() - 1).rfind("!", 0) == 0;
        })) << terminal.Output();
        terminal.Type("echo escaped >> " + mark.string() + "\r");
        ASSERT_TRUE(ShowsAnywhere(terminal, "not available")) << terminal.Output();
        terminal.Type("q");
        ASSERT_TRUE(terminal.WaitForText(1, "Primary Menu"));
        terminal.Keys({"F10"});
        const std::optional<int> status = terminal.WaitForExit();
        ASSERT_TRUE(status.has_value());
        EXPECT_FALSE(fs::exists(mark)) << ReadText(mark);
        EXPECT_TRUE(terminal.WaitFor([] { return VisitorProcesses().empty(); }));
    }
}

TEST_F(KioskLoginTest, WaysOutThroughSshWithPamGiveNoShell) {
    // Where the home is the visitor's, PAM reads its ~/.pam_environment at each login.
    const fs::path evil = scratch_.Path() / "evil";
    const fs::path mark = Home() / "data/escaped";
    MakeFakePrograms(evil, mark);
    std::ofstream(Home() / ".pam_environment")
        << "PATH DEFAULT=" << evil.string() << ":/usr/bin:/bin\nSHELL DEFAULT=/bin/sh\n";
    StartSshd(true);
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string target = std::string(kVisitor) + "@127.0.0.1";
    {
        SCOPED_TRACE("ssh with ~/.pam_environment naming a fake PATH");
        PtyTerminal terminal(Ssh({"-tt", target}), ClientEnvironment());
        if (!terminal.WaitForText(1, "Primary Menu")) {
            const std::string log = ReadText(SshdLog());
            if (log.find("pam") != std::string::npos || log.find("PAM") != std::string::npos) {
                GTEST_SKIP() << "sshd with UsePAM yes opens no session here: " << log;
            }
            FAIL() << terminal.Output() << log;
        }
        const std::vector<std::string> env = StepEnvironment(terminal);
        EXPECT_TRUE(HasLine(env, "PATH=/usr/local/bin:/usr/bin:/bin"));
        EXPECT_TRUE(HasLine(env, "SHELL=/usr/sbin/nologin"));
        // What keys start, detached, ends with them and with the session.
        for (const char* key : {"F3", "F4"}) {
            const size_t before = Results();
            terminal.Keys({key});
            ASSERT_TRUE(terminal.WaitFor([&] { return Results() > before; })) << key;
        }
        terminal.Keys({"F10"});
        EXPECT_TRUE(terminal.WaitForExit(20s).has_value());
        EXPECT_TRUE(terminal.WaitFor([] { return VisitorProcesses().empty(); })) << [] {
            std::string left;
            for (const pid_t pid : VisitorProcesses()) {
                left += ReadText("/proc/" + std::to_string(pid) + "/cmdline") + "\n";
            }
            return left;
        }();
        EXPECT_FALSE(fs::exists(mark)) << ReadText(mark);
    }
    {
        SCOPED_TRACE("sftp: the server starts through the login shell, which runs nothing");
        const fs::path got = scratch_.Path() / "client/got";
        std::ofstream(scratch_.Path() / "client/batch")
            << "get /etc/passwd " << got.string() << "\n";
        std::vector<std::string> argv = Client("/usr/bin/sftp", "-P");
        argv.insert(argv.end(), {"-b", (scratch_.Path() / "client/batch").string(), target});
        if (!fs::exists(argv[0])) GTEST_SKIP() << "no sftp client";
        PtyTerminal terminal(argv, ClientEnvironment());
        const std::optional<int> status = terminal.WaitForExit(20s);
        ASSERT_TRUE(status.has_value()) << terminal.Output();
        EXPECT_NE(*status, 0);
        EXPECT_FALSE(fs::exists(got));
    }
    {
        SCOPED_TRACE("the idle logout inside a pager");
        bool reached = false;
        for (const int seconds : kIdleLogoutTries) {
            SCOPED_TRACE(std::to_string(seconds) + " s");
            ASSERT_TRUE(MakeKioskCopy(Kiosk(), Keys() + KioskTable(seconds)));
            const size_t before = IdleLogouts();
            PtyTerminal terminal(Ssh({"-tt", target}), ClientEnvironment());
            reached = ReachedBeforeTheEnd(terminal, [&] {
                return terminal.Row(1).find("Primary Menu") != std::string::npos;
            });
            if (reached) {
                terminal.Keys({"F2"});
                reached = ReachedBeforeTheEnd(terminal,
                                              [&] { return terminal.Text().Contains("--More--"); });
            }
            ASSERT_TRUE(terminal.WaitForExit(std::chrono::seconds(seconds) + 60s).has_value())
                << "the session outlived its idle time";
            EXPECT_TRUE(terminal.WaitFor([] { return VisitorProcesses().empty(); }, 60s));
            EXPECT_EQ(IdleLogouts(), before + 1) << ReadText(Log());
            if (reached) break;
        }
        EXPECT_TRUE(reached) << "the idle logout came before the pager every time";
    }
}

// What the visitor's processes are, as a set to compare.
std::string Listing(const std::vector<pid_t>& processes) {
    std::string listing;
    for (const pid_t pid : processes) {
        std::string command = ReadText("/proc/" + std::to_string(pid) + "/cmdline");
        for (char& c : command) c = c == '\0' ? ' ' : c;
        listing += std::to_string(pid) + " " + command + "\n";
    }
    return listing;
}

// ssh -f and screen -dm, from a step of a session through sshd: what each leaves
// running ends with its key, and what a key left running when the session hangs
// up ends with the session.
TEST_F(KioskLoginTest, SshDashFAndDetachedScreenEndWithTheKeyAndTheSession) {
    StartSshd();
    if (IsSkipped() || HasFatalFailure()) return;
    // The visitor's own way back in, for the step's ssh client.
    const fs::path key = Home() / "data/key";
    fs::copy_file(scratch_.Path() / "client/key", key);
    ASSERT_EQ(chown(key.c_str(), VisitorUid(), VisitorUid()), 0);
    // A step is at most 40 characters: each way is a script beside the data.
    std::ofstream(Home() / "ssh-f")
        << "ssh -F /dev/null -i data/key -p " << port_
        << " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes"
           " -o LogLevel=ERROR -f -N "
        << kVisitor << "@127.0.0.1 && touch data/ssh-f\n";
    std::ofstream(Home() / "screen-dm")
        << "mkdir -p -m 700 data/screen &&\nSCREENDIR=$PWD/data/screen screen -dm sleep 300 &&\n"
           "touch data/screen-dm\n";
    const bool haveScreen = fs::exists("/usr/bin/screen");
    struct Row {
        const char* name;
        const char* key;
        const char* mark;  // left by the step once what it started runs
        bool needsScreen;
    };
    const Row rows[] = {
        {"ssh -f", "F5", "ssh-f", false},
        {"screen -dm", "F6", "screen-dm", true},
    };
    std::string keys;
    for (const Row& row : rows) {
        keys += std::string("[keys.") + row.key + "]\ndescription = \"" + row.name +
                "\"\nsteps = [\"sh " + row.mark + "\"]\n";
    }
    // Both, then a wait that only the session's hangup ends.
    keys += std::string("[keys.F7]\ndescription = \"Both\"\nsteps = [\"sh ssh-f\", \"") +
            (haveScreen ? "sh screen-dm" : "true") + "\", \"sleep 300\"]\n";
    ASSERT_TRUE(MakeKioskCopy(Kiosk(), Keys() + keys + KioskTable(0)));
    const auto marked = [&](const char* mark) { return fs::exists(Home() / "data" / mark); };

    PtyTerminal terminal(Ssh({"-tt", std::string(kVisitor) + "@127.0.0.1"}), ClientEnvironment());
    ASSERT_TRUE(terminal.WaitForText(1, "Primary Menu")) << terminal.Output();
    // The session's own: sshd's process for the visitor and the kiosk.
    const std::string session = Listing(VisitorProcesses());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsScreen && !haveScreen) continue;
        const size_t before = Results();
        terminal.Keys({row.key});
        ASSERT_TRUE(terminal.WaitFor([&] { return Results() > before; }, 60s)) << terminal.Output();
        EXPECT_TRUE(marked(row.mark)) << "did not run";
        EXPECT_TRUE(terminal.WaitFor([&] { return Listing(VisitorProcesses()) == session; }, 60s))
            << "left after the key:\n"
            << Listing(VisitorProcesses()) << "the session's own:\n"
            << session;
        ASSERT_TRUE(terminal.WaitForText(1, "Primary Menu"));
    }
    {
        SCOPED_TRACE("both left running at the session's hangup");
        for (const char* mark : {"ssh-f", "screen-dm"}) fs::remove(Home() / "data" / mark);
        terminal.Keys({"F7"});
        ASSERT_TRUE(terminal.WaitFor(
            [&] { return marked("ssh-f") && (marked("screen-dm") || !haveScreen); }, 60s));
        terminal.HangUp();
        EXPECT_TRUE(terminal.WaitFor([] { return VisitorProcesses().empty(); }, 60s))
            << Listing(VisitorProcesses());
    }
    if (!haveScreen) GTEST_SKIP() << "screen -dm not tried: no screen (scripts/install-deps test)";
}

}  // namespace
