// The kiosk as a real login shell: a visitor made in a private mount namespace (the
// system's password files overlaid there only), logged in through su, runuser and
// an OpenSSH server that the test starts on a free port with a throw-away host key.
// The ways out an administrator knows are tried on each.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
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

constexpr unsigned kVisitorUid = 4321;
constexpr unsigned kHelperUid = 4322;
constexpr const char* kVisitor = "fkvisitor";
constexpr const char* kHelper = "fkhelper";
constexpr const char* kPassword = "visitor-pass-1";
// Debian's sftp server, which sshd starts through the user's login shell.
constexpr const char* kSftpServer = "/usr/lib/openssh/sftp-server";
// The password above, hashed once (openssl passwd -6 -salt fkmenutestsalt).
constexpr const char* kPasswordHash =
    "$6$fkmenutestsalt$LCrFDfP40yJmn1GBhqQyDYFIw4lY08ke5h/"
    "nwK.lgn1HlwO5ljK7NJdZbGyKFMf8a42hMs5v4WkVLCv"
    "rmGvqJ0";

// Runs a command line and gives its exit status.
int RunCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// `target` shows `text` in this process's mount namespace alone, with the owner
// and mode the original has.
bool Overlay(const fs::path& target, const std::string& text, const fs::path& copy) {
    struct stat st {};
    if (stat(target.c_str(), &st) != 0) return false;
    std::ofstream(copy, std::ios::binary | std::ios::trunc) << text;
    if (chown(copy.c_str(), st.st_uid, st.st_gid) != 0) return false;
    if (chmod(copy.c_str(), st.st_mode & 07777) != 0) return false;
    return mount(copy.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// A port of the loopback address that nothing listens on just now.
int FreePort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

// A connection to the loopback address's `port`, or -1.
int Connect(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return s;
    close(s);
    return -1;
}

class KioskLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "making a visitor needs root (in a private mount namespace)";
        if (const std::string why = EnterPrivateMounts(); !why.empty())
            GTEST_SKIP() << "no private mount namespace: " << why;
        const fs::path root = scratch_.Path();
        ASSERT_FALSE(root.empty());
        for (const char* dir : {"bin", "home", "etc", "client"}) fs::create_directories(root / dir);
        Home() = root / "home";
        fs::create_directories(Home() / "data");
        fs::create_directories(root / "drive");
        ASSERT_EQ(chown((Home() / "data").c_str(), kVisitorUid, kVisitorUid), 0);
        ASSERT_EQ(chown((root / "drive").c_str(), kVisitorUid, kVisitorUid), 0);
        fs::permissions(root / "drive", fs::perms(0700));
        std::ofstream(Log()) << "";
        ASSERT_EQ(chown(Log().c_str(), kVisitorUid, kVisitorUid), 0);
        fs::permissions(Log(), fs::perms(0600));

        // The recipe: the root-owned copy with its [kiosk] table is the login shell
        // itself, in no /etc/shells, with no wrapper.
        ASSERT_TRUE(MakeKioskCopy(Kiosk(), Keys() + KioskTable(0)));
        const std::string passwd = ReadText("/etc/passwd");
        const std::string shadow = ReadText("/etc/shadow");
        const std::string group = ReadText("/etc/group");
        ASSERT_TRUE(Overlay("/etc/passwd",
                            passwd + kVisitor + ":x:4321:4321::" + Home().string() + ":" +
                                Kiosk().string() + "\n" + kHelper + ":x:4322:4322::/:/bin/sh\n",
                            root / "etc/passwd"))
            << strerror(errno);
        ASSERT_TRUE(Overlay("/etc/shadow",
                            shadow + kVisitor + ":" + kPasswordHash + ":19000:0:99999:7:::\n" +
                                kHelper + ":" + kPasswordHash + ":19000:0:99999:7:::\n",
                            root / "etc/shadow"));
        ASSERT_TRUE(Overlay("/etc/group", group + kVisitor + ":x:4321:\n" + kHelper + ":x:4322:\n",
                            root / "etc/group"));
    }

    void TearDown() override {
        if (sshd_ > 0) {
            kill(sshd_, SIGTERM);
            waitpid(sshd_, nullptr, 0);
        }
        // The next test's namespace starts as a copy of this one.
        for (const char* file : {"/etc/passwd", "/etc/shadow", "/etc/group"})
            umount2(file, MNT_DETACH);
    }

    fs::path& Home() { return home_; }
    fs::path Kiosk() const { return scratch_.Path() / "bin/kiosk-menu"; }
    // The keys of the visitor's menu: the step's environment, a pager, a process that
    // detaches, and EXIT.
    static std::string Keys() {
        return "[keys.F1]\ndescription = \"Env\"\nsteps = [\"env > data/env.txt\"]\n"
               "[keys.F2]\ndescription = \"Read\"\nsteps = [\"more /etc/services\"]\n"
               "[keys.F3]\ndescription = \"Away\"\nsteps = [\"nohup sleep 300 >/dev/null 2>&1 "
               "&\"]\n"
               "[keys.F4]\ndescription = \"Off\"\nsteps = [\"setsid -f sleep 300\"]\n"
               "[keys.F10]\ndescription = \"Leave\"\nsteps = [\"EXIT\"]\n";
    }
    std::string KioskTable(int idleLogout) const {
        return "[kiosk]\nidle_logout = " + std::to_string(idleLogout) + "\nlog = \"" +
               Log().string() + "\"\ndrive_c = \"" + (scratch_.Path() / "drive").string() + "\"\n";
    }
    fs::path Log() const { return scratch_.Path() / "log.json"; }
    fs::path SshdLog() const { return scratch_.Path() / "sshd.log"; }
    // How many keys' steps have ended, by the run log.
    size_t Results() const {
        size_t count = 0;
        for (const auto& record : ReadRecords(Log()))
            count += record.at("event") == "result" ? 1 : 0;
        return count;
    }

    static bool ShowsAnywhere(PtyTerminal& terminal, std::string_view text) {
        return terminal.WaitFor([&] {
            for (int row = 0; row < terminal.Rows(); ++row) {
                if (terminal.Row(row).find(text) != std::string::npos) return true;
            }
            return false;
        });
    }
    bool WaitForFile(PtyTerminal& terminal, const fs::path& file) {
        return terminal.WaitFor([&] { return fs::exists(file) && fs::file_size(file) > 0; });
    }

    // F1 writes the step's environment; it comes back as its lines.
    std::vector<std::string> StepEnvironment(PtyTerminal& terminal) {
        fs::remove(Home() / "data/env.txt");
        terminal.Keys({"F1"});
        EXPECT_TRUE(WaitForFile(terminal, Home() / "data/env.txt"));
        EXPECT_TRUE(terminal.WaitForText(1, "Primary Menu"));
        std::vector<std::string> lines;
        std::ifstream in(Home() / "data/env.txt");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // The OpenSSH server on a free port of the loopback address, the recipe's Match
    // block for the visitor, and a lax AcceptEnv, so that what the client sends
    // does reach the login.
    void StartSshd(bool usePam = false) {
        if (!fs::exists("/usr/sbin/sshd") || !fs::exists("/usr/bin/ssh")) {
            GTEST_SKIP() << "no OpenSSH server or client (scripts/install-deps test installs them)";
        }
        const fs::path root = scratch_.Path();
        ASSERT_EQ(RunCommand("ssh-keygen -q -t ed25519 -N '' -f " + (root / "hostkey").string()),
                  0);
        ASSERT_EQ(RunCommand("ssh-keygen -q -t ed25519 -N '' -f " + (root / "client/key").string()),
                  0);
        fs::create_directories(root / "keys");
        fs::copy_file(root / "client/key.pub", root / "keys" / kVisitor);
        std::error_code ignored;
        fs::create_directories("/run/sshd", ignored);  // sshd's own empty directory

        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
        close(probe);

        std::ofstream(root / "sshd_config")
            << "Port " << port_ << "\nListenAddress 127.0.0.1\nHostKey "
            << (root / "hostkey").string() << "\nPidFile none\nUsePAM " << (usePam ? "yes" : "no")
            << "\nStrictModes no\nPasswordAuthentication no\n"
               "KbdInteractiveAuthentication no\nAuthorizedKeysFile "
            << (root / "keys/%u").string()
            << "\nAcceptEnv LANG LC_* LD_PRELOAD PATH SHELL BASH_ENV\n"
            << (fs::exists(kSftpServer) ? std::string("Subsystem sftp ") + kSftpServer + "\n" : "")
            << "Match User " << kVisitor << "\n    DisableForwarding yes\n    PermitTTY yes\n";
        sshd_ = fork();
        if (sshd_ == 0) {
            const std::string config = (root / "sshd_config").string();
            const std::string log = SshdLog().string();
            execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-E", log.c_str(), "-f", config.c_str(),
                  nullptr);
            _exit(127);
        }
        // Ready once it takes a connection.
        const auto until = std::chrono::steady_clock::now() + 10s;
        bool listening = false;
        while (!listening && std::chrono::steady_clock::now() < until) {
            const int s = socket(AF_INET, SOCK_STREAM, 0);
            address.sin_port = htons(static_cast<uint16_t>(port_));
            listening = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            close(s);
            if (!listening) {
                int status = 0;
                ASSERT_EQ(waitpid(sshd_, &status, WNOHANG), 0) << "sshd ended: " << status;
                usleep(20000);
            }
        }
        ASSERT_TRUE(listening) << "sshd did not listen on port " << port_;
    }

    std::vector<std::string> Ssh(std::vector<std::string> options) const {
        const fs::path root = scratch_.Path();
        std::vector<std::string> argv = {"/usr/bin/ssh",
                                         "-F",
                                         "/dev/null",
                                         "-i",
                                         (root / "client/key").string(),
                                         "-p",
                                         std::to_string(port_),
                                         "-o",
                                         "StrictHostKeyChecking=no",
                                         "-o",
                                         "UserKnownHostsFile=/dev/null",
                                         "-o",
                                         "BatchMode=yes",
                                         "-o",
                                         "LogLevel=ERROR"};
        argv.insert(argv.end(), options.begin(), options.end());
        return argv;
    }
    std::vector<std::string> ClientEnvironment() const {
        return {"TERM=xterm", "PATH=/usr/bin:/bin",
                "HOME=" + (scratch_.Path() / "client").string()};
    }

    Scratch scratch_;
    fs::path home_;
    pid_t sshd_ = -1;
    int port_ = 0;
};

bool HasLine(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

TEST_F(KioskLoginTest, SuLoginStartsTheKioskAndExitEndsIt) {
    PtyTerminal terminal({"/usr/bin/su", "-l", kVisitor}, {"TERM=xterm", "PATH=/usr/bin:/bin"});
    ASSERT_TRUE(terminal.WaitForText(1, "Primary Menu")) << terminal.Row(1);
    const std::vector<std::string> env = StepEnvironment(terminal);
    EXPECT_TRUE(HasLine(env, std::string("USER=") + kVisitor + ""));
    EXPECT_TRUE(HasLine(env, "HOME=" + Home().string()));
    EXPECT_TRUE(HasLine(env, "SHELL=/usr/sbin/nologin"));
    struct stat st {};
    ASSERT_EQ(stat((Home() / "data/env.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kVisitorUid);
    terminal.Keys({"F10"});
    const std::optional<int> status = terminal.WaitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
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
    PtyTerminal terminal(
        {"/usr/sbin/runuser", "-u", kHelper, "--", "/usr/bin/su", "-s", "/bin/sh", kVisitor},
        {"TERM=xterm", "PATH=/usr/bin:/bin"});
    ASSERT_TRUE(ShowsAnywhere(terminal, "Password")) << terminal.Output();
    terminal.Type(std::string(kPassword) + "\r");
    ASSERT_TRUE(terminal.WaitForText(1, "Primary Menu")) << terminal.Output();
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

// The processes of the visitor still running.
std::vector<pid_t> VisitorProcesses() {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Uid:", 0) != 0) continue;
            if (std::stoul(line.substr(4)) == kVisitorUid) found.push_back(std::stoi(name));
            break;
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
        std::vector<std::string> argv = {"/usr/bin/sftp",
                                         "-F",
                                         "/dev/null",
                                         "-i",
                                         (scratch_.Path() / "client/key").string(),
                                         "-P",
                                         std::to_string(port_),
                                         "-o",
                                         "StrictHostKeyChecking=no",
                                         "-o",
                                         "UserKnownHostsFile=/dev/null",
                                         "-o",
                                         "BatchMode=yes",
                                         "-b",
                                         (scratch_.Path() / "client/batch").string(),
                                         target};
        if (!fs::exists(argv[0])) GTEST_SKIP() << "no sftp client";
        PtyTerminal terminal(argv, ClientEnvironment());
        const std::optional<int> status = terminal.WaitForExit(20s);
        ASSERT_TRUE(status.has_value()) << terminal.Output();
        EXPECT_NE(*status, 0);
        EXPECT_FALSE(fs::exists(got));
    }
    {
        SCOPED_TRACE("the idle logout inside a pager");
        ASSERT_TRUE(MakeKioskCopy(Kiosk(), Keys() + KioskTable(2)));
        PtyTerminal terminal(Ssh({"-tt", target}), ClientEnvironment());
        ASSERT_TRUE(terminal.WaitForText(1, "Primary Menu")) << terminal.Output();
        terminal.Keys({"F2"});
        ASSERT_TRUE(ShowsAnywhere(terminal, "--More--")) << terminal.Output();
        ASSERT_TRUE(terminal.WaitForExit(30s).has_value()) << "the session outlived its idle time";
        EXPECT_TRUE(terminal.WaitFor([] { return VisitorProcesses().empty(); }));
        bool idle = false;
        for (const auto& record : ReadRecords(Log()))
            idle = idle || record.at("event") == "idle-logout";
        EXPECT_TRUE(idle) << ReadText(Log());
    }
}

}  // namespace
