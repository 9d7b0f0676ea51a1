#include "host/terminal/terminal_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/terminal/capabilities.h"
#include "host/terminal/signals.h"
#include "host/terminal/terminal_description.h"
#include "host/terminal/terminal_modes.h"
#include "host/terminal/terminfo_keys.h"
#include "pc/bios_data_area.h"
#include "pc/machine.h"

namespace fkmenu::host::terminal {

struct TerminalHost::SavedModes {
    termios modes{};
};

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::steady_clock;

// The host that restores the terminal at exit: process-wide by nature, as the exit
// hook is.
std::atomic<TerminalHost*> activeHost{nullptr};

extern "C" void RestoreAtExit() {
    if (TerminalHost* host = activeHost.load()) host->Restore();
}

// How long a leaving program waits for the answers to its queries, so that none
// reaches the shell.
constexpr milliseconds kAnswerWait{100};

// The terminal's modes set in one call, where the C library's tcsetattr makes
// three (it reads the modes before and after). The kernel's request takes the C
// library's structure as it is here: its flags, line discipline and control
// characters come first, in the kernel's own layout.
void SetModes(int tty, const termios& modes, bool drain) {
#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
    ::ioctl(tty, drain ? TCSETSW : TCSETS, &modes);
#else
    tcsetattr(tty, drain ? TCSADRAIN : TCSANOW, &modes);
#endif
}

timespec TimespecOf(nanoseconds span) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
    return {static_cast<time_t>(seconds.count()), static_cast<long>((span - seconds).count())};
}

// The terminal to run in: the controlling one, or else the one that standard input
// and output both are. su -c starts its command in a session of its own, without a
// controlling terminal, its input and output the caller's terminal, which the user
// it runs as may not open by name: that descriptor is taken, and since its file
// status flags are the caller's too, they stay as they are (`shared`).
int OpenTerminal(bool& shared, std::string& error) {
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    shared = tty < 0;
    if (tty >= 0) return tty;
    const int noControlling = errno;
    struct stat input {};
    struct stat output {};
    if (isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1 &&
        fstat(STDIN_FILENO, &input) == 0 && fstat(STDOUT_FILENO, &output) == 0 &&
        input.st_rdev == output.st_rdev) {
        for (const int fd : {STDIN_FILENO, STDOUT_FILENO}) {
            if ((fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDWR) continue;
            const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
            if (copy >= 0) return copy;
        }
    }
    error = std::string("no terminal to run in (/dev/tty: ") + std::strerror(noControlling) + ")";
    return -1;
}

}  // namespace

std::unique_ptr<TerminalHost> TerminalHost::Open(std::string& error) {
    return Open(error, LoadDescriptionFromEnvironment());
}

std::unique_ptr<TerminalHost> TerminalHost::Open(std::string& error,
                                                 std::optional<TerminalDescription> description) {
    bool shared = false;
    const int tty = OpenTerminal(shared, error);
    if (tty < 0) return nullptr;
    auto saved = std::make_unique<SavedModes>();
    if (tcgetattr(tty, &saved->modes) != 0) {
        error = std::string("the terminal's modes cannot be read: ") + std::strerror(errno);
        close(tty);
        return nullptr;
    }
    if (activeHost.load() != nullptr) {
        error = "the terminal is already in use";
        close(tty);
        return nullptr;
    }
    const TerminalTraits traits = DetectTraits(ProcessEnvironment(description));
    if (!traits.cursorAddressing) {
        const char* term = std::getenv("TERM");
        error = std::string("the terminal (TERM=") + (term != nullptr ? term : "") +
                ") cannot place the cursor; the menu needs one that can";
        close(tty);
        return nullptr;
    }
    std::unique_ptr<TerminalHost> host(
        new TerminalHost(tty, std::move(saved), traits,
                         description ? TerminfoKeySequences(*description)
                                     : std::vector<std::pair<std::string, pc::KeyWord>>{}));
    host->blockingTty_ = shared;
    if (!host->Start(error)) return nullptr;
    return host;
}

TerminalHost::TerminalHost(int tty, std::unique_ptr<SavedModes> saved, TerminalTraits traits,
                           std::vector<std::pair<std::string, pc::KeyWord>> terminfoKeys)
    : tty_(tty), saved_(std::move(saved)), renderer_(traits), decoder_(std::move(terminfoKeys)) {
    decoder_.SetUtf8(traits.utf8);
    decoder_.SetMouseReports(HasMouse());
    // The cursor's style is changed only where it can be put back as it was.
    if (!traits.linuxConsole) renderer_.SetCursorStyleAllowed(false);
}

TerminalHost::~TerminalHost() {
    Restore();
    if (tty_ >= 0) close(tty_);
}

bool TerminalHost::Start(std::string& error) {
    InstallFaultHandlers();
    if (!signals_.Start()) {
        error = std::string("cannot watch for signals: ") + std::strerror(errno);
        return false;
    }
    activeHost.store(this);
    static const bool atExitHooked = std::atexit(RestoreAtExit) == 0;
    (void)atExitHooked;

    if (renderer_.Traits().linuxConsole) keyboard_.UseLinuxShiftState(tty_);
    // The queries go out in the same write as the modes they follow.
    const bool queries = renderer_.Traits().xtermModes;
    Enter(queries ? kQueries : std::string_view());
    if (queries) awaitingAnswers_ = true;
    return true;
}

void TerminalHost::PushRestore(std::string bytes) {
    restoreSteps_.push_back({std::move(bytes), {}});
    ArmEmergencyRestore();
}

void TerminalHost::ArmEmergencyRestore() {
    std::string bytes;
    for (auto step = restoreSteps_.rbegin(); step != restoreSteps_.rend(); ++step) {
        bytes += step->bytes;
    }
    ArmFatalSignalRestore(tty_, saved_->modes, bytes);
}

void TerminalHost::ApplyRawMode() {
    termios raw = saved_->modes;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    SetModes(tty_, raw, false);
}

void TerminalHost::Enter(std::string_view then) {
    restoreSteps_.clear();
    restoreSteps_.push_back({{}, [this] { SetModes(tty_, saved_->modes, true); }});
    ApplyRawMode();
    const TerminalTraits& traits = renderer_.Traits();
    std::string setup;
    if (traits.alternateScreen) {
        setup += kAlternateScreenOn;
        PushRestore(std::string(kAlternateScreenOff));
    }
    // Whatever the program left: plain colours, visible. Without an alternate screen
    // the menu is cleared away. The cursor's style goes back to what the terminal
    // reported, if it did.
    PushRestore(std::string(traits.linuxConsole ? "\x1b[0m\x1b[H\x1b[2J\x1b[?0c\x1b[?25h"
                                                : "\x1b[0m\x1b[?25h"));
    if (cursorStyle_) PushRestore(CursorStyleSequence(*cursorStyle_));
    setup += ModesOn(traits, true);
    PushRestore(ModesOff(traits));
    if (kittyActive_) {
        setup += kKittyPush;
        PushRestore(std::string(kKittyPop));
    }
    setup += then;
    WriteAll(setup);
    entered_ = true;
    ReadSize();
}

void TerminalHost::Leave() {
    if (!entered_) return;
    entered_ = false;
    DisarmFatalSignalRestore();
    std::string bytes;
    for (auto step = restoreSteps_.rbegin(); step != restoreSteps_.rend(); ++step) {
        bytes += step->bytes;
        if (step->action) {
            WriteAll(bytes);
            bytes.clear();
            step->action();
        }
    }
    WriteAll(bytes);
    restoreSteps_.clear();
}

void TerminalHost::Restore() {
    if (restored_) return;
    restored_ = true;
    AwaitAnswers();
    Leave();
    // The fault handlers stay: with the terminal back they only raise the signal again.
    signals_.Stop();
    TerminalHost* self = this;
    activeHost.compare_exchange_strong(self, nullptr);
}

void TerminalHost::AwaitAnswers() {
    // The answers to the start's queries would otherwise reach the shell as typed
    // text. The last one answered ends the wait.
    if (!awaitingAnswers_ || !entered_) return;
    const auto until = steady_clock::now() + kAnswerWait;
    std::array<char, 256> buffer{};
    while (awaitingAnswers_) {
        const auto left = std::chrono::duration_cast<milliseconds>(until - steady_clock::now());
        if (left.count() <= 0) break;
        pollfd in{tty_, POLLIN, 0};
        if (poll(&in, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t count = read(tty_, buffer.data(), buffer.size());
        if (count <= 0) break;
        decoder_.Feed(std::string_view(buffer.data(), static_cast<size_t>(count)), DecoderNow());
        for (const InputEvent& event : decoder_.TakeEvents()) {
            if (event.kind == InputEvent::Kind::PrimaryAttributes) awaitingAnswers_ = false;
        }
    }
    awaitingAnswers_ = false;
}

bool TerminalHost::WriteAll(std::string_view bytes) {
    int stalls = 0;
    while (!bytes.empty()) {
        const ssize_t written = write(tty_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && stalls < 10) {
            // The terminal is behind: wait until it takes more, a while at most.
            pollfd out{tty_, POLLOUT, 0};
            if (poll(&out, 1, 1000) <= 0) ++stalls;
            continue;
        }
        return false;
    }
    return true;
}

void TerminalHost::ReadSize() {
    shownVersion_.reset();  // the renderer draws everything anew
    winsize size{};
    if (ioctl(tty_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        renderer_.Resize(size.ws_row, size.ws_col);
    } else {
        renderer_.Resize(Frame::kRows, Frame::kColumns);
    }
}

pc::VideoAdapter TerminalHost::Adapter() const {
    return renderer_.Traits().colours == ColourMode::Monochrome ? pc::VideoAdapter::Monochrome()
                                                                : pc::VideoAdapter::Vga();
}

pc::LocalDateTime TerminalHost::Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (!lastSecond_ || lastSecond_->first != now.tv_sec) {
        std::tm local{};
        localtime_r(&now.tv_sec, &local);
        lastSecond_.emplace(
            now.tv_sec,
            pc::LocalDateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday,
                              local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), 0});
    }
    pc::LocalDateTime result = lastSecond_->second;
    result.nanosecond = static_cast<int>(now.tv_nsec);
    return result;
}

void TerminalHost::FollowProgramFile(const std::string& path) {
    programFile_ = std::make_unique<FileWatch>(path);
}

void TerminalHost::SetIdleLogout(nanoseconds after, steady_clock::time_point from) {
    idleLogout_ = after;
    lastInput_ = std::max(lastInput_, from);
}

void TerminalHost::WaitIdle(pc::Machine& machine, nanoseconds /*tick*/, nanoseconds idle) {
    // Input, a signal and the lone-Escape timeout end the wait early; the Linux
    // console's shift state is still looked at every 50 ms.
    Wait(machine, idle);
}

void TerminalHost::Present(const pc::Machine& machine) {
    if (restored_ || !entered_) return;
    // The program waits in a loop; most passes find the screen as it was drawn.
    if (shownVersion_ == machine.ScreenVersion()) return;
    shownVersion_ = machine.ScreenVersion();
    ReadFrame(machine, frame_);
    const std::string_view bytes = renderer_.RenderInPlace(frame_);
    if (!bytes.empty() && !WriteAll(bytes)) HangUp();
}

void TerminalHost::HangUp() {
    // The terminal is gone: undo what can still be undone, then end as a hang-up does.
    Restore();
    EndAs(SIGHUP);
}

void TerminalHost::HandleSignals(pc::Machine& machine) {
    // Called at every wait: most find nothing to do.
    if (entered_ && !signals_.AnyPending()) return;
    for (const int signal : kEndingSignals) {
        if (!signals_.Take(signal)) continue;
        Restore();
        EndAs(signal);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        if (!signals_.Take(signal)) continue;
        Restore();
        EndAs(signal);
    }
    bool redraw = false;
    if (signals_.Take(SIGTSTP)) {
        // Stopped from outside: hand the terminal back as it was, and take it again
        // when continued.
        Leave();
        signals_.StopAsTerminalStop();
    }
    if (signals_.Take(SIGCONT) || !entered_) {
        if (entered_) {
            // Someone else may have had the terminal meanwhile: its modes anew.
            ApplyRawMode();
            WriteAll(renderer_.Traits().alternateScreen
                         ? std::string(kAlternateScreenOn) + ModesOn(renderer_.Traits(), false)
                         : ModesOn(renderer_.Traits(), false));
            ReadSize();
        } else {
            Enter();
        }
        redraw = true;
    }
    if (signals_.Take(SIGWINCH)) {
        ReadSize();
        redraw = true;
    }
    if (redraw) Present(machine);
}

std::chrono::milliseconds TerminalHost::DecoderNow() const {
    return std::chrono::duration_cast<milliseconds>(steady_clock::now() - started_);
}

bool TerminalHost::ReadInput(pc::Machine& machine) {
    std::array<char, 4096> buffer{};
    bool delivered = false;
    while (!keyboard_.Full()) {
        // A descriptor that blocks is read only when it has something.
        if (pollfd in{tty_, POLLIN, 0}; blockingTty_ && poll(&in, 1, 0) <= 0) break;
        const ssize_t count = read(tty_, buffer.data(), buffer.size());
        if (count > 0) {
            lastInput_ = steady_clock::now();
            decoder_.Feed(std::string_view(buffer.data(), static_cast<size_t>(count)),
                          DecoderNow());
            if (Deliver(machine, decoder_.TakeEvents())) delivered = true;
            // A terminal gives what it has: a short read leaves nothing behind.
            if (static_cast<size_t>(count) < buffer.size()) break;
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        HangUp();  // end of input, EIO: the terminal is gone
    }
    return delivered;
}

void TerminalHost::KeyboardFlushed(pc::Machine& machine) {
    if (restored_ || !entered_) return;
    // What the terminal has sent so far arrived before the flush: read it to drop it,
    // a bounded amount at a time.
    for (;;) {
        keyboard_.Drop();
        (void)ReadInput(machine);
        if (!keyboard_.Full()) break;
    }
    keyboard_.Drop();
    keyboard_.ReleaseKeyModifiers(machine);
}

bool TerminalHost::Deliver(pc::Machine& machine, const std::vector<InputEvent>& events) {
    bool delivered = false;
    for (const InputEvent& event : events) {
        switch (event.kind) {
            case InputEvent::Kind::Key:
                keyboard_.Hold(event.key, event.shiftFlags);
                break;
            case InputEvent::Kind::HeldModifiers:
                if (keyboard_.SetHeldModifiers(machine, event.shiftFlags,
                                               event.extendedShiftFlags)) {
                    delivered = true;
                }
                break;
            case InputEvent::Kind::FocusLost:
                if (keyboard_.FocusLost(machine)) delivered = true;
                break;
            case InputEvent::Kind::Mouse: {
                // Where the frame stands on the terminal; while the terminal is too small
                // the menu is not shown and a click means nothing.
                if (renderer_.TooSmall()) break;
                pc::Mouse::Report report;
                report.cell = {event.mouseRow - renderer_.TopRow(),
                               event.mouseColumn - renderer_.LeftColumn()};
                report.buttons = event.mouseButtons;
                report.wheel = event.wheel;
                machine.MouseInterrupt(report);
                delivered = true;
                break;
            }
            case InputEvent::Kind::FocusGained:
                break;
            case InputEvent::Kind::PrimaryAttributes:
                awaitingAnswers_ = false;
                break;
            case InputEvent::Kind::CursorStyle:
                if (cursorStyle_) break;
                delivered = true;  // the waiting program draws, the shape with it
                cursorStyle_ = event.cursorStyle;
                renderer_.SetCursorStyleAllowed(true);
                shownVersion_.reset();  // the cursor's shape is drawn at the next wait
                if (entered_) PushRestore(CursorStyleSequence(event.cursorStyle));
                break;
            case InputEvent::Kind::KittyFlags:
                if (kittyActive_) break;
                kittyActive_ = true;
                keyboard_.KittyActive();
                if (entered_) {
                    WriteAll(kKittyPush);
                    PushRestore(std::string(kKittyPop));
                }
                break;
        }
    }
    return delivered;
}

void TerminalHost::SleepUntilTick(pc::Machine& machine, nanoseconds untilTick) {
    // Input that arrives meanwhile waits in the terminal for the next Wait: sleeping
    // without watching the terminal costs less, and the pause reads no keys anyway.
    // A signal ends the sleep early, and the caller pauses again for what is left.
    // The answers to the start's queries wait too: nothing that a restore puts back
    // hangs on them until they are read, so the first frame and the zoom go out
    // without a wake-up for them.
    if (!restored_) HandleSignals(machine);
    const timespec pause = TimespecOf(untilTick);
    pollfd held{restored_ ? -1 : signals_.Fd(), POLLIN, 0};
    if (ppoll(&held, 1, &pause, nullptr) > 0 && !restored_) {
        signals_.Collect();
        HandleSignals(machine);
    }
}

void TerminalHost::Wait(pc::Machine& machine, std::optional<nanoseconds> maxWait) {
    const auto start = steady_clock::now();
    if (restored_) {
        // The program is on its way out; there is no more input.
        if (maxWait) {
            const timespec pause = TimespecOf(*maxWait);
            nanosleep(&pause, nullptr);
        }
        return;
    }
    // No limit: a time that never comes.
    const steady_clock::time_point deadline =
        maxWait ? start + *maxWait : steady_clock::time_point::max();
    keyboard_.ReleaseKeyModifiers(machine);
    if (keyboard_.Fill(machine)) return;
    if (keyboard_.PollLinuxShiftState(machine)) return;
    // The answers to the start's queries came while the first frame and the zoom went
    // out: taken before the first sleep, they cost no wake-up of their own.
    if (awaitingAnswers_ && ReadInput(machine)) return;

    for (;;) {
        HandleSignals(machine);
        // Sleep until input, a signal, the decoder's timeout or the caller's limit.
        std::optional<nanoseconds> timeout;
        const auto now = steady_clock::now();
        if (maxWait) timeout = std::max(nanoseconds::zero(), deadline - now);
        if (idleLogout_ > nanoseconds::zero()) {
            const nanoseconds untilLogout = lastInput_ + idleLogout_ - now;
            // Reached with nothing read: what arrived before it was taken above.
            if (untilLogout <= nanoseconds::zero()) {
                if (!keyboard_.Full() && ReadInput(machine)) return;
                throw IdleLogoutReached{};
            }
            timeout = timeout ? std::min(*timeout, untilLogout) : untilLogout;
        }
        // The decoder's timeouts measure the terminal's silence, which only a terminal
        // that is read shows: while enough keys are held they wait with its bytes.
        if (const auto decoderDeadline = decoder_.Deadline();
            decoderDeadline && !keyboard_.Full()) {
            const nanoseconds untilDecoder =
                std::max(nanoseconds::zero(), nanoseconds(*decoderDeadline - DecoderNow()));
            timeout = timeout ? std::min(*timeout, untilDecoder) : untilDecoder;
        }
        if (keyboard_.PollsLinuxShiftState()) {
            constexpr nanoseconds kPoll = KeyboardFeed::kLinuxShiftPoll;
            timeout = timeout ? std::min(*timeout, kPoll) : kPoll;
        }
        // With enough keys held the terminal is not read; -1 makes poll skip it.
        const int input = keyboard_.Full() ? -1 : tty_;
        const int watched = programFile_ ? programFile_->Fd() : -1;
        std::array<pollfd, 3> fds{pollfd{input, POLLIN, 0}, pollfd{signals_.Fd(), POLLIN, 0},
                                  pollfd{watched, POLLIN, 0}};
        const timespec pause = TimespecOf(timeout.value_or(nanoseconds::zero()));
        const int ready = ppoll(fds.data(), fds.size(), timeout ? &pause : nullptr, nullptr);
        if (ready < 0 && errno != EINTR) HangUp();
        if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
            signals_.Collect();
            HandleSignals(machine);
        }
        bool delivered = false;
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            delivered = ReadInput(machine);
        }
        if (ready > 0 && (fds[2].revents & POLLIN) != 0 && programFile_->TakeChange()) {
            machine.ProgramFileChanged();
            delivered = true;
        }
        if (const auto decoderDeadline = decoder_.Deadline();
            decoderDeadline && !keyboard_.Full() && DecoderNow() >= *decoderDeadline) {
            decoder_.Tick(DecoderNow());
        }
        if (Deliver(machine, decoder_.TakeEvents())) delivered = true;
        if (keyboard_.Fill(machine)) delivered = true;
        if (keyboard_.PollLinuxShiftState(machine)) delivered = true;
        if (delivered) return;
        if (maxWait && steady_clock::now() >= deadline) return;
    }
}

}  // namespace fkmenu::host::terminal
