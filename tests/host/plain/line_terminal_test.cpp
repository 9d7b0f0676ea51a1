// The line terminal on a real pseudo-terminal and on a pipe: echo off for a
// hidden line and on again after it, each line read without reading ahead, the
// end of input, and the idle logout.
#include "host/plain/line_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <string_view>

namespace fkmenu::host::plain {
namespace {

using namespace std::chrono_literals;

// Both ends of a pseudo-terminal in canonical mode with echo, as a shell leaves it.
struct PseudoTerminal {
    PseudoTerminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    }
    ~PseudoTerminal() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
    bool Open() const { return master >= 0 && slave >= 0; }
    void Type(std::string_view bytes) const {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // What the terminal shows (the program's output and the echo) once it ends in
    // `until`, or after a few seconds without.
    std::string ShownUntil(std::string_view until) const {
        std::string shown;
        char buffer[512];
        while (!shown.ends_with(until)) {
            pollfd ready{master, POLLIN, 0};
            if (poll(&ready, 1, 5000) <= 0) break;
            const ssize_t count = read(master, buffer, sizeof buffer);
            if (count <= 0) break;
            shown.append(buffer, static_cast<size_t>(count));
        }
        return shown;
    }
    tcflag_t LocalModes() const {
        termios modes{};
        tcgetattr(slave, &modes);
        return modes.c_lflag;
    }
    int master = -1;
    int slave = -1;
};

TEST(LineTerminal, AHiddenLineIsNotEchoedAndTheEchoComesBack) {
    PseudoTerminal pty;
    if (!pty.Open()) GTEST_SKIP() << "no pseudo-terminal to be had";
    const tcflag_t before = pty.LocalModes();
    ASSERT_NE(before & ECHO, 0u);
    LineTerminal terminal(pty.slave, pty.slave, "UTF-8");

    // Typed once the prompt shows, as a user types.
    auto hidden = std::async(std::launch::async, [&] { return terminal.ReadHiddenLine("Code: "); });
    EXPECT_EQ(pty.ShownUntil("Code: "), "Code: ");
    pty.Type("KV39\n");
    EXPECT_EQ(hidden.get(), "KV39");
    // Only the line's end shows where the code would have been.
    EXPECT_EQ(pty.ShownUntil("\r\n"), "\r\n");
    EXPECT_EQ(pty.LocalModes(), before);

    auto shown = std::async(std::launch::async, [&] { return terminal.ReadLine("Key: "); });
    EXPECT_EQ(pty.ShownUntil("Key: "), "Key: ");
    pty.Type("F1\n");
    EXPECT_EQ(shown.get(), "F1");
    EXPECT_EQ(pty.ShownUntil("F1\r\n"), "F1\r\n");  // echoed as typed
}

TEST(LineTerminal, ReadsALineAtATimeAndEndsWithTheInput) {
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(pipe(pipeEnds), 0);
    int output[2] = {-1, -1};
    ASSERT_EQ(pipe(output), 0);
    const std::string typed = "alt-f3\r\nleft for the shell\n";
    ASSERT_EQ(write(pipeEnds[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    close(pipeEnds[1]);
    {
        LineTerminal terminal(pipeEnds[0], output[1], "UTF-8");
        EXPECT_EQ(terminal.ReadHiddenLine("Code: "), "alt-f3");  // no terminal: read as it is
        // What follows the line is still there for the key's steps.
        char rest[64] = {};
        EXPECT_EQ(read(pipeEnds[0], rest, sizeof rest), 19);
        EXPECT_FALSE(terminal.InputEnded());
        EXPECT_EQ(terminal.ReadLine("Key: "), std::nullopt);
        EXPECT_TRUE(terminal.InputEnded());
        EXPECT_EQ(terminal.ReadLine("Key: "), std::nullopt);
        terminal.WriteLine("Caf\x82");
    }
    close(output[1]);
    char shown[128] = {};
    const ssize_t count = read(output[0], shown, sizeof shown);
    EXPECT_EQ(std::string(shown, static_cast<size_t>(count)), "Code: Key: \nCaf\xC3\xA9\n");
    close(pipeEnds[0]);
    close(output[0]);
}

// The idle logout: a question that gets no line by then ends by IdleLogoutReached,
// the echo back as it was; a line already there is taken however late, and the
// time then counts from it. No end of input either way.
TEST(LineTerminal, TheIdleLogoutEndsAQuestionWithTheEchoBack) {
    PseudoTerminal pty;
    if (!pty.Open()) GTEST_SKIP() << "no pseudo-terminal to be had";
    const tcflag_t before = pty.LocalModes();
    LineTerminal terminal(pty.slave, pty.slave, "UTF-8");
    terminal.SetIdleLogout(1s, std::chrono::steady_clock::now() - 1s);
    EXPECT_THROW(terminal.ReadHiddenLine("Code: "), IdleLogoutReached);
    EXPECT_EQ(pty.LocalModes(), before);
    EXPECT_EQ(pty.ShownUntil("Code: \r\n"), "Code: \r\n");
    EXPECT_FALSE(terminal.InputEnded());
}

TEST(LineTerminal, TheIdleLogoutTakesALineAlreadyThereAndCountsFromIt) {
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(output), 0);
    {
        LineTerminal terminal(input[0], output[1], "UTF-8");
        terminal.SetIdleLogout(100ms, std::chrono::steady_clock::now() - 1s);
        ASSERT_EQ(write(input[1], "F1\n", 3), 3);
        EXPECT_EQ(terminal.ReadLine("Key: "), "F1");
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_THROW(terminal.ReadLine("Key: "), IdleLogoutReached);
        // Counted from `from`, it would have been over at once.
        EXPECT_GE(std::chrono::steady_clock::now() - asked, 50ms);
        EXPECT_FALSE(terminal.InputEnded());
        terminal.SetIdleLogout(0s, std::chrono::steady_clock::now() - 1s);  // never
        close(input[1]);
        EXPECT_EQ(terminal.ReadLine("Key: "), std::nullopt);
        EXPECT_TRUE(terminal.InputEnded());
    }
    close(output[1]);
    char shown[64] = {};
    const ssize_t count = read(output[0], shown, sizeof shown);
    EXPECT_EQ(std::string(shown, static_cast<size_t>(count)), "Key: Key: \nKey: \n");
    for (const int end : {input[0], output[0]}) close(end);
}

}  // namespace
}  // namespace fkmenu::host::plain
