// The kiosk as a real login shell, set up as the recipe says: a visitor made in a
// private mount namespace (the system's password files overlaid there only), whose
// login shell is a root-owned kiosk copy, a second account with the same password,
// and an OpenSSH server that a test starts on a free port with a throw-away host key.
#pragma once

#include <sys/prctl.h>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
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
namespace fkmenu::kiosk_login {

namespace fs = std::filesystem;
using namespace kiosk_testing;
using fkmenu::testing::PtyTerminal;
using namespace std::chrono_literals;

// The visitor's and the second account's user IDs, this test process's own: login
// tests run side by side, and what a test finds left running it finds by the
// visitor's user ID, which no other test's visitor may share.
inline unsigned VisitorUid() {
    constexpr unsigned kFirstUid = 100'000;
    return kFirstUid + 2 * static_cast<unsigned>(getpid());
}
inline unsigned HelperUid() {
    return VisitorUid() + 1;
}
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
inline int RunCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// `target` shows `text` in this process's mount namespace alone, with the owner
// and mode the original has.
inline bool Overlay(const fs::path& target, const std::string& text, const fs::path& copy) {
    struct stat st {};
    if (stat(target.c_str(), &st) != 0) return false;
    std::ofstream(copy, std::ios::binary | std::ios::trunc) << text;
    if (chown(copy.c_str(), st.st_uid, st.st_gid) != 0) return false;
    if (chmod(copy.c_str(), st.st_mode & 07777) != 0) return false;
    return mount(copy.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// A port of the loopback address that nothing listens on just now.
inline int FreePort() {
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
inline int Connect(int port) {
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
        // What detaches from a kiosk this test started and outlives it comes to the
        // test, not to init, so that the test can tell its own leftovers from those
        // of another test running at the same time.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        const fs::path root = scratch_.Path();
        ASSERT_FALSE(root.empty());
        for (const char* dir : {"bin", "home", "etc", "client"}) fs::create_directories(root / dir);
        Home() = root / "home";
        fs::create_directories(Home() / "data");
        fs::create_directories(root / "drive");
        ASSERT_EQ(chown((Home() / "data").c_str(), VisitorUid(), VisitorUid()), 0);
        ASSERT_EQ(chown((root / "drive").c_str(), VisitorUid(), VisitorUid()), 0);
        fs::permissions(root / "drive", fs::perms(0700));
        std::ofstream(Log()) << "";
        ASSERT_EQ(chown(Log().c_str(), VisitorUid(), VisitorUid()), 0);
        fs::permissions(Log(), fs::perms(0600));

        // The recipe: the root-owned copy with its [kiosk] table is the login shell
        // itself, in no /etc/shells, with no wrapper.
        ASSERT_TRUE(MakeKioskCopy(Kiosk(), Keys() + KioskTable(0)));
        const std::string passwd = ReadText("/etc/passwd");
        const std::string shadow = ReadText("/etc/shadow");
        const std::string group = ReadText("/etc/group");
        const std::string visitor = std::to_string(VisitorUid());
        const std::string helper = std::to_string(HelperUid());
        ASSERT_TRUE(Overlay("/etc/passwd",
                            passwd + kVisitor + ":x:" + visitor + ":" + visitor +
                                "::" + Home().string() + ":" + Kiosk().string() + "\n" + kHelper +
                                ":x:" + helper + ":" + helper + "::/:/bin/sh\n",
                            root / "etc/passwd"))
            << strerror(errno);
        ASSERT_TRUE(Overlay("/etc/shadow",
                            shadow + kVisitor + ":" + kPasswordHash + ":19000:0:99999:7:::\n" +
                                kHelper + ":" + kPasswordHash + ":19000:0:99999:7:::\n",
                            root / "etc/shadow"));
        ASSERT_TRUE(
            Overlay("/etc/group",
                    group + kVisitor + ":x:" + visitor + ":\n" + kHelper + ":x:" + helper + ":\n",
                    root / "etc/group"));
        // The logins' records go to files of this namespace, not the machine's.
        for (const char* record : {"/var/log/lastlog", "/var/log/wtmp"}) {
            if (fs::exists(record)) {
                ASSERT_TRUE(Overlay(record, "", root / "etc" / fs::path(record).filename()));
            }
        }
    }

    void TearDown() override {
        if (sshd_ > 0) {
            kill(sshd_, SIGTERM);
            waitpid(sshd_, nullptr, 0);
        }
        // The next test's namespace starts as a copy of this one.
        for (const char* file :
             {"/etc/passwd", "/etc/shadow", "/etc/group", "/var/log/lastlog", "/var/log/wtmp"})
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

    // How many sessions the idle logout has ended, by the run log.
    size_t IdleLogouts() const {
        size_t count = 0;
        for (const auto& record : ReadRecords(Log()))
            count += record.at("event") == "idle-logout" ? 1 : 0;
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

    // A client of the test's sshd (ssh or sftp): no configuration of the machine's,
    // the test's key, no host key kept, no question asked. `portOption` is -p for
    // ssh and -P for sftp.
    std::vector<std::string> Client(const char* program, const char* portOption) const {
        return {program,
                "-F",
                "/dev/null",
                "-i",
                (scratch_.Path() / "client/key").string(),
                portOption,
                std::to_string(port_),
                "-o",
                "StrictHostKeyChecking=no",
                "-o",
                "UserKnownHostsFile=/dev/null",
                "-o",
                "BatchMode=yes"};
    }

    std::vector<std::string> Ssh(std::vector<std::string> options) const {
        std::vector<std::string> argv = Client("/usr/bin/ssh", "-p");
        argv.insert(argv.end(), {"-o", "LogLevel=ERROR"});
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

inline bool HasLine(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

}  // namespace fkmenu::kiosk_login
