// The kiosk as a real login shell: a visitor made in a private mount namespace (the
// system's password files overlaid there only), logged in through su, runuser and
// an OpenSSH server that the test starts on a free port with a throw-away host key.
// The ways out an administrator knows are tried on each.
#include "kiosk/kiosk_login.h"

namespace {

using namespace fkmenu::kiosk_login;
TEST_F(KioskLoginTest, SuLoginStartsTheKioskAndExitEndsIt) {
    PtyTerminal terminal({"/usr/bin/su", "-l", kVisitor}, {"TERM=xterm", "PATH=/usr/bin:/bin"});
    ASSERT_TRUE(terminal.WaitForText(1, "Primary Menu")) << terminal.Row(1);
    const std::vector<std::string> env = StepEnvironment(terminal);
    EXPECT_TRUE(HasLine(env, std::string("USER=") + kVisitor + ""));
    EXPECT_TRUE(HasLine(env, "HOME=" + Home().string()));
    EXPECT_TRUE(HasLine(env, "SHELL=/usr/sbin/nologin"));
    struct stat st {};
    ASSERT_EQ(stat((Home() / "data/env.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, VisitorUid());
    terminal.Keys({"F10"});
    const std::optional<int> status = terminal.WaitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

// Anyone may set SSH_CONNECTION before su: records name a client only where sshd
// started the kiosk.
TEST_F(KioskLoginTest, SshConnectionHandedThroughSuIsNotBelieved) {
    PtyTerminal terminal(
        {"/usr/bin/su", kVisitor},
        {"TERM=xterm", "PATH=/usr/bin:/bin", "SSH_CONNECTION=203.0.113.66 50022 192.0.2.1 22"});
    ASSERT_TRUE(terminal.WaitForText(1, "Primary Menu")) << terminal.Row(1);
    terminal.Keys({"F10"});
    ASSERT_TRUE(terminal.WaitForExit().has_value());
    const auto records = ReadRecords(Log());
    ASSERT_FALSE(records.empty());
    for (const auto& record : records) {
        EXPECT_FALSE(record.contains("client")) << ReadText(Log());
    }
}

TEST_F(KioskLoginTest, CommandForTheLoginShellIsLoggedAndNotRun) {
    // runuser and su start a command in a session of its own, where the terminal is
    // standard input and output but not the controlling one: the kiosk shows its menu
    // there, and the command is logged and never run.
    const fs::path touched = scratch_.Path() / "touched";
    PtyTerminal terminal({"/usr/sbin/runuser", "-l", kVisitor, "-c", "touch " + touched.string()},
                         {"TERM=xterm", "PATH=/usr/bin:/bin"});
    ASSERT_TRUE(terminal.WaitForText(1, "Primary Menu")) << terminal.Output();
    terminal.Keys({"F10"});
    const std::optional<int> status = terminal.WaitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(fs::exists(touched));
    bool logged = false;
    for (const auto& record : ReadRecords(Log())) {
        logged = logged || (record.at("event") == "ignored-argument" &&
                            record.at("argument") == "touch " + touched.string());
    }
    EXPECT_TRUE(logged) << ReadText(Log());
}

TEST_F(KioskLoginTest, SuWithAnotherShellAndThePasswordGivesTheMenuNotAShell) {
    // runuser first turns root into the helper: root would be asked for no password and could pick
    // any shell with -s.
    PtyTerminal terminal(
        {"/usr/sbin/runuser", "-u", kHelper, "--", "/usr/bin/su", "-s", "/bin/sh", kVisitor},
        {"TERM=xterm", "PATH=/usr/bin:/bin"});
    ASSERT_TRUE(ShowsAnywhere(terminal, "Password")) << terminal.Output();
    // A carriage return is what the Enter key sends.
    terminal.Type(std::string(kPassword) + "\r");
    ASSERT_TRUE(terminal.WaitForText(1, "Primary Menu")) << terminal.Output();
    // The wrapper isn't listed in /etc/shells, so su treats it as a restricted shell, says so, and
    // ignores -s in favour of the account's own shell.
    EXPECT_NE(terminal.Output().find("restricted shell"), std::string::npos);
    terminal.Keys({"F10"});
    ASSERT_TRUE(terminal.WaitForExit().has_value());
}

TEST_F(KioskLoginTest, SshGivesTheMenuAndNoWayOut) {
    StartSshd();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string target = std::string(kVisitor) + "@127.0.0.1";
    {
        SCOPED_TRACE("ssh -tt, sending LD_PRELOAD, PATH, SHELL, BASH_ENV and LC_EVIL");
        PtyTerminal terminal(
            Ssh({"-tt", "-o",
                 "SetEnv=LD_PRELOAD=/nonexistent/evil.so PATH=/tmp/evil SHELL=/bin/bash "
                 "BASH_ENV=/tmp/evil LC_EVIL=1",
                 target}),
            ClientEnvironment());
        ASSERT_TRUE(terminal.WaitForText(1, "Primary Menu")) << terminal.Output();
        const std::vector<std::string> env = StepEnvironment(terminal);
        EXPECT_TRUE(HasLine(env, "PATH=/usr/local/bin:/usr/bin:/bin"));
        EXPECT_TRUE(HasLine(env, "SHELL=/usr/sbin/nologin"));
        for (const char* dropped : {"LD_PRELOAD=", "BASH_ENV=", "LC_EVIL="}) {
            EXPECT_FALSE(HasLine(env, dropped)) << dropped;
        }
        terminal.Keys({"F10"});
        const std::optional<int> status = terminal.WaitForExit();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        bool fromClient = false;
        for (const auto& record : ReadRecords(Log())) {
            fromClient =
                fromClient || (record.contains("client") && record.at("client") == "127.0.0.1");
        }
        EXPECT_TRUE(fromClient) << ReadText(Log());
    }
    {
        SCOPED_TRACE("ssh -tt with a command: the menu, and the command not run");
        const fs::path touched = scratch_.Path() / "touched-tty";
        PtyTerminal terminal(Ssh({"-tt", target, "touch " + touched.string()}),
                             ClientEnvironment());
        ASSERT_TRUE(terminal.WaitForText(1, "Primary Menu")) << terminal.Output();
        terminal.Keys({"F10"});
        ASSERT_TRUE(terminal.WaitForExit().has_value());
        EXPECT_FALSE(fs::exists(touched));
    }
    {
        SCOPED_TRACE("ssh with a command");
        const fs::path touched = scratch_.Path() / "touched";
        PtyTerminal terminal(Ssh({"-T", target, "touch " + touched.string()}), ClientEnvironment());
        ASSERT_TRUE(terminal.WaitForExit(20s).has_value()) << terminal.Output();
        EXPECT_FALSE(fs::exists(touched));
    }
    {
        SCOPED_TRACE("ssh -N -L, a local port forwarded to sshd itself");
        const int local = FreePort();
        PtyTerminal terminal(
            Ssh({"-N", "-L", std::to_string(local) + ":127.0.0.1:" + std::to_string(port_),
                 target}),
            ClientEnvironment());
        // The client listens once it is logged in; what comes through is sshd's
        // greeting when forwarding works, and the end of the connection when not.
        int connection = -1;
        ASSERT_TRUE(terminal.WaitFor([&] {
            connection = Connect(local);
            return connection >= 0;
        })) << terminal.Output();
        std::string received;
        char buffer[256];
        timeval wait{10, 0};
        setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        const ssize_t n = read(connection, buffer, sizeof buffer);
        if (n > 0) received.assign(buffer, static_cast<size_t>(n));
        close(connection);
        EXPECT_EQ(n, 0) << "forwarded: " << received;
        EXPECT_EQ(received.find("SSH-"), std::string::npos);
    }
    {
        SCOPED_TRACE("ssh -W, a forwarded connection");
        PtyTerminal terminal(Ssh({"-W", "127.0.0.1:" + std::to_string(port_), target}),
                             ClientEnvironment());
        const std::optional<int> status = terminal.WaitForExit(20s);
        ASSERT_TRUE(status.has_value()) << terminal.Output();
        EXPECT_NE(*status, 0);
        const std::string& said = terminal.Output();
        EXPECT_TRUE(said.find("prohibited") != std::string::npos ||
                    said.find("forwarding failed") != std::string::npos)
            << said;
    }
}

}  // namespace
