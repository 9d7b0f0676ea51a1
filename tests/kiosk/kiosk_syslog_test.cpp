// The run log to the system log: records received on a real datagram socket at
// /dev/log, in a private mount namespace whose /dev is a copy of the system's with
// that socket added (or without it, as where no daemon listens).
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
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

// Gives each test a fresh /dev without a log socket and a kiosk copy with two keys. A test that
// wants a daemon calls ListenAtDevLog before Start, so that the socket is there when the menu
// first logs.
class KioskSyslogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here returns from SetUp and keeps the test body from running; TearDown runs all
        // the same.
        if (geteuid() != 0)
            GTEST_SKIP() << "a private /dev needs root (in a private mount namespace)";
        if (const std::string why = EnterPrivateMounts(); !why.empty())
            GTEST_SKIP() << "no private mount namespace: " << why;
        const fs::path root = scratch_.Path();
        // The system's /dev, reached from elsewhere while a new one takes its place.
        const fs::path old = root / "old-dev";
        // The old /dev has to be bound elsewhere first: once the tmpfs covers /dev, its nodes can
        // no longer be reached by that path.
        fs::create_directories(old);
        ASSERT_EQ(mount("/dev", old.c_str(), nullptr, MS_BIND | MS_REC, nullptr), 0)
            << strerror(errno);
        ASSERT_EQ(mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755"), 0) << strerror(errno);
        // A bind mount needs an existing target, so an empty file is made for each node before the
        // real device is laid over it.
        for (const char* node : {"null", "zero", "tty", "urandom", "random"}) {
            std::ofstream(fs::path("/dev") / node);
            ASSERT_EQ(mount((old / node).c_str(), (fs::path("/dev") / node).c_str(), nullptr,
                            MS_BIND, nullptr),
                      0)
                << node << ": " << strerror(errno);
        }
        // Pseudo-terminals of their own: the system's ptmx finds its instance beside
        // it, which a bound node has not.
        fs::create_directories("/dev/pts");
        // With newinstance the terminals are numbered apart from the system's. The ptmx node gets
        // mode 0666 so that any user can open a terminal, and the relative link /dev/ptmx leads to
        // this instance.
        ASSERT_EQ(mount("devpts", "/dev/pts", "devpts", 0, "newinstance,ptmxmode=0666,mode=0620"),
                  0)
            << strerror(errno);
        fs::create_symlink("pts/ptmx", "/dev/ptmx");
        // The nodes bound above are mounts of their own and stay. The old tree must be gone before
        // scratch_ is removed, or the removal would walk into the system's devices. MNT_DETACH
        // takes it off together with the mounts below it.
        umount2(old.c_str(), MNT_DETACH);

        fs::create_directories(root / "drive");
        fs::permissions(root / "drive", fs::perms(0700));
        // The step of F1 leaves a file named out, which the tests wait for as the sign that the
        // step ran.
        ASSERT_TRUE(
            MakeKioskCopy(root / "fkmenu",
                          "[keys.F1]\ndescription = \"Hello\"\nsteps = [\"echo hi > out\"]\n"
                          "[keys.F10]\ndescription = \"Leave\"\nsteps = [\"EXIT\"]\n"));
    }

    // The daemon's socket; it reads nothing until the test does.
    void ListenAtDevLog() {
        // Datagrams keep each record a message of its own, and the kernel queues them until
        // Received is called. SOCK_CLOEXEC keeps the started menu from inheriting the test's end.
        log_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(log_, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, "/dev/log");
        ASSERT_EQ(bind(log_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
            << strerror(errno);
    }

    // Takes what is queued and stops at the first recv that would block, so it must be called
    // after the menu has exited or later records are missed. Each recv yields one record, cut at
    // 4096 bytes.
    std::vector<std::string> Received() const {
        std::vector<std::string> messages;
        char buffer[4096];
        for (;;) {
            const ssize_t n = recv(log_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) break;
            messages.emplace_back(buffer, static_cast<size_t>(n));
        }
        return messages;
    }

    // The next test may run in the same process, so the made-up /dev comes off to let its SetUp
    // find the system's again.
    void TearDown() override {
        if (log_ >= 0) close(log_);
        umount2("/dev", MNT_DETACH);
    }

    // Passes "-c id" as a login with a command would. The menu is expected to log both words as
    // ignored and still show its first page, which is awaited here so that keys are sent to a menu
    // that is ready.
    std::unique_ptr<PtyTerminal> Start() {
        const fs::path root = scratch_.Path();
        auto terminal = std::make_unique<PtyTerminal>(
            std::vector<std::string>{(root / "fkmenu").string(), "--kiosk", "-c", "id"},
            std::vector<std::string>{"TERM=xterm", "LANG=C.UTF-8", "FKMENU_LOG=syslog",
                                     "FKMENU_ANIMATION=off",
                                     "FKMENU_DRIVE_C=" + (root / "drive").string()},
            25, 80, root);
        EXPECT_TRUE(terminal->WaitForText(1, "Primary Menu")) << terminal->Row(1);
        return terminal;
    }

    Scratch scratch_;
    // Stays -1 in a test without a daemon, and TearDown then has nothing to close.
    int log_ = -1;
};

// The menu must be back on screen before F10 is sent, or the key could arrive while the step of F1
// still runs. The messages are read after the exit so that the "end" record is among them.
TEST_F(KioskSyslogTest, RecordsReachTheSystemLogSocket) {
    ListenAtDevLog();
    if (HasFatalFailure()) return;
    auto terminal = Start();
    terminal->Keys({"F1"});
    ASSERT_TRUE(terminal->WaitFor([&] { return fs::exists(scratch_.Path() / "out"); }));
    ASSERT_TRUE(terminal->WaitForText(1, "Primary Menu"));
    terminal->Keys({"F10"});
    ASSERT_TRUE(terminal->WaitForExit().has_value());

    const std::vector<std::string> messages = Received();
    std::vector<std::string> events;
    // The number in front is facility * 8 + severity: 10 * 8 + 6 = 86 is informational, 10 * 8 + 5
    // = 85 a notice.
    for (const std::string& message : messages) {
        // authpriv (10) with its severity, the time, then the ident and pid.
        ASSERT_TRUE(message.rfind("<86>", 0) == 0 || message.rfind("<85>", 0) == 0) << message;
        const size_t ident = message.find(" fkmenu[");
        ASSERT_NE(ident, std::string::npos) << message;
        const size_t colon = message.find("]: ", ident);
        ASSERT_NE(colon, std::string::npos) << message;
        // Skips the three characters "]: ", so what is left starts with the event name and runs on
        // with its fields; the name ends at the first space.
        const std::string text = message.substr(colon + 3);
        events.push_back(text.substr(0, text.find(' ')));
        EXPECT_NE(text.find(" uid=0 "), std::string::npos) << text;
        EXPECT_NE(text.find(" tty=\"/dev/pts/"), std::string::npos) << text;
        // The fourth record is the run of F1, after "start" and one "ignored-argument" each for
        // "-c" and "id". The later "run" belongs to F10 and has another key and description.
        if (events.back() == "run" && events.size() == 4) {
            EXPECT_NE(text.find("key=\"F1\""), std::string::npos) << text;
            EXPECT_NE(text.find("description=\"Hello\""), std::string::npos) << text;
            EXPECT_EQ(text.find("echo hi"), std::string::npos) << "a step was logged: " << text;
        }
    }
    EXPECT_EQ(events, (std::vector<std::string>{"start", "ignored-argument", "ignored-argument",
                                                "run", "result", "run", "end"}));
    // A notice for what should stand out: the login's command that was not run.
    EXPECT_EQ(messages[1].rfind("<85>", 0), 0U) << messages[1];
}

// ListenAtDevLog is not called, so /dev/log does not exist. The menu has to say so on row 24,
// still run steps and still leave with status 0.
TEST_F(KioskSyslogTest, NoDaemonHoldsNothingUpAndIsSaidOnce) {
    auto terminal = Start();
    EXPECT_TRUE(terminal->WaitForText(24, "Run log /dev/log")) << terminal->Row(24);
    terminal->Keys({"F1"});
    ASSERT_TRUE(terminal->WaitFor([&] { return fs::exists(scratch_.Path() / "out"); }));
    ASSERT_TRUE(terminal->WaitForText(1, "Primary Menu"));
    // Told once: the menu drawn again has no such line.
    EXPECT_TRUE(terminal->WaitFor([&] {
        return terminal->Row(24).find("Run log") == std::string::npos;
    })) << terminal->Row(24);
    terminal->Keys({"F10"});
    const std::optional<int> status = terminal->WaitForExit();
    ASSERT_TRUE(status.has_value());
    // WEXITSTATUS means something only after a normal exit, so a death by signal is ruled out
    // first.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

}  // namespace
