#include "host/plain/line_terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>

#include "host/plain/plain_text.h"

namespace fkmenu::host::plain {

namespace {

using std::chrono::nanoseconds;
using std::chrono::steady_clock;

constexpr std::chrono::seconds kLongestWait{1};
constexpr std::chrono::milliseconds kLongestPoll{60'000};

void Sleep(std::chrono::nanoseconds span) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
    timespec pause{static_cast<time_t>(seconds.count()),
                   static_cast<long>((span - seconds).count())};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

}  // namespace

LineTerminal::LineTerminal(int input, int output, std::string codeset)
    : input_(input), output_(output), codeset_(std::move(codeset)) {}

pc::LocalDateTime LineTerminal::Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    return {local.tm_year + 1900,
            local.tm_mon + 1,
            local.tm_mday,
            local.tm_wday,
            local.tm_hour,
            local.tm_min,
            std::min(local.tm_sec, 59),
            static_cast<int>(now.tv_nsec)};
}

void LineTerminal::SetIdleLogout(nanoseconds after, steady_clock::time_point from) {
    idleLogout_ = after;
    lastInput_ = std::max(lastInput_, from);
}

void LineTerminal::Wait(pc::Machine& /*machine*/, std::optional<nanoseconds> maxWait) {
    nanoseconds pause = maxWait ? std::min<nanoseconds>(*maxWait, kLongestWait) : kLongestWait;
    if (idleLogout_ > nanoseconds::zero()) {
        const nanoseconds untilLogout = lastInput_ + idleLogout_ - steady_clock::now();
        if (untilLogout <= nanoseconds::zero()) throw IdleLogoutReached{};
        pause = std::min(pause, untilLogout);
    }
    Sleep(pause);
}

void LineTerminal::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(output_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<size_t>(written));
        } else if (written < 0 && errno != EINTR) {
            return;  // nobody reads the lines any more; the input's end will follow
        }
    }
}

void LineTerminal::WriteLine(std::string_view text) {
    Write(PlainText(text, codeset_) + "\n");
}

std::optional<std::string> LineTerminal::ReadLine(std::string_view prompt) {
    return Read(prompt, false);
}

std::optional<std::string> LineTerminal::ReadHiddenLine(std::string_view prompt) {
    return Read(prompt, true);
}

bool LineTerminal::LineBeforeLogout() const {
    if (idleLogout_ <= nanoseconds::zero()) return true;
    const steady_clock::time_point until = lastInput_ + idleLogout_;
    for (;;) {
        // Rounded up, so that the wait never ends just before the moment, and in
        // slices that poll's count of milliseconds holds; once the moment has
        // passed, one look still takes a line that is there.
        const auto left =
            std::min(kLongestPoll, std::chrono::ceil<std::chrono::milliseconds>(
                                       std::max(nanoseconds::zero(), until - steady_clock::now())));
        pollfd ready{input_, POLLIN, 0};
        const int count = poll(&ready, 1, static_cast<int>(left.count()));
        if (count > 0) return true;  // a line, the end of input or an error: read it
        if (count < 0 && errno != EINTR) return true;
        if (count == 0 && left.count() == 0) return false;
    }
}

std::optional<std::string> LineTerminal::Read(std::string_view prompt, bool hidden) {
    if (ended_) return std::nullopt;
    termios saved{};
    const bool quiet = hidden && isatty(input_) == 1 && tcgetattr(input_, &saved) == 0;
    if (quiet) {
        // No echo, the line's end still shown; and no signal from the keyboard, so
        // that nothing ends the program with the echo left off (Ctrl-C reaches the
        // line as a character, which gives the prompt up).
        termios modes = saved;
        modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ISIG);
        modes.c_lflag |= ECHONL;
        tcsetattr(input_, TCSANOW, &modes);
    }
    // The echo goes off before the prompt shows: what is typed after it is hidden.
    Write(PlainText(prompt, codeset_));
    if (!LineBeforeLogout()) {
        if (quiet) tcsetattr(input_, TCSANOW, &saved);
        Write("\n");  // the prompt's line ends with the wait
        throw IdleLogoutReached{};
    }
    std::optional<std::string> line = ReadBytes();
    if (quiet) tcsetattr(input_, TCSANOW, &saved);
    lastInput_ = steady_clock::now();
    if (!line) {
        ended_ = true;
        Write("\n");  // the prompt's line ends with the input
        return std::nullopt;
    }
    return TypedText(*line, codeset_);
}

std::optional<std::string> LineTerminal::ReadBytes() {
    // A byte at a time: whatever follows the line stays unread for the shell that
    // runs a key's steps.
    std::string line;
    for (;;) {
        char c = 0;
        const ssize_t count = read(input_, &c, 1);
        if (count == 1) {
            if (c == '\n') break;
            line += c;
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && errno == EAGAIN) {
            pollfd ready{input_, POLLIN, 0};
            poll(&ready, 1, -1);
            continue;
        }
        if (line.empty()) return std::nullopt;  // the end of input, or the terminal gone
        break;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace fkmenu::host::plain
