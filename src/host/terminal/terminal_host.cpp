#include "host/terminal/terminal_host.h"

#include <fcntl.h>
#include <linux/keyboard.h>
#include <poll.h>
#include <sys/ioctl.h>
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
#include "host/terminal/terminfo.h"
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

// Signals reach the host through these: a handler only notes the signal and wakes the
// waiting loop through the pipe. They are process-wide by nature, as is the hook
// that restores the terminal at exit; everything else lives in the host.
// Signals that end the program once the terminal is restored.
constexpr std::array kEndingSignals = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT, SIGALRM,
                                       SIGUSR1, SIGUSR2, SIGPIPE, SIGXCPU, SIGXFSZ};
constexpr std::array kWatchedSignals = {SIGTERM,  SIGHUP,  SIGINT,  SIGQUIT, SIGALRM,
                                        SIGUSR1,  SIGUSR2, SIGPIPE, SIGXCPU, SIGXFSZ,
                                        SIGWINCH, SIGCONT, SIGTSTP};
// Signals after which the program cannot go on: the handler itself restores the
// terminal, with async-signal-safe calls only, and the signal is raised again.
constexpr std::array kFatalSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
std::array<volatile std::sig_atomic_t, 32> pendingSignals{};
std::atomic<int> wakeFd{-1};
std::atomic<TerminalHost*> activeHost{nullptr};
static_assert(std::atomic<int>::is_always_lock_free);

// What the fatal-signal handler writes: the restore bytes as they stand, the
// terminal's modes before the start, and the terminal to put them on. Two copies, so
// that one is always whole while the other is brought up to date.
struct RestoreBytes {
    std::array<char, 1024> bytes{};
    size_t length = 0;
};
struct EmergencyRestore {
    std::array<RestoreBytes, 2> copies{};
    std::atomic<const RestoreBytes*> current{nullptr};
    std::atomic<int> tty{-1};
    termios modes{};
};
EmergencyRestore emergency;
static_assert(std::atomic<const RestoreBytes*>::is_always_lock_free);

extern "C" void NoteSignal(int signal) {
    const int savedErrno = errno;
    if (signal >= 0 && signal < static_cast<int>(pendingSignals.size())) {
        pendingSignals[static_cast<size_t>(signal)] = 1;
    }
    if (const int fd = wakeFd.load(); fd >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
    }
    errno = savedErrno;
}

extern "C" void RestoreAndRaise(int signal) {
    const RestoreBytes* restore = emergency.current.load();
    if (const int tty = emergency.tty.exchange(-1); tty >= 0 && restore != nullptr) {
        const size_t length = restore->length;
        size_t done = 0;
        while (done < length) {
            const ssize_t written = write(tty, restore->bytes.data() + done, length - done);
            if (written <= 0 && errno != EINTR) break;
            if (written > 0) done += static_cast<size_t>(written);
        }
        tcsetattr(tty, TCSANOW, &emergency.modes);
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);  // delivered as the handler returns
}

bool TakeSignal(int signal) {
    if (pendingSignals[static_cast<size_t>(signal)] == 0) return false;
    pendingSignals[static_cast<size_t>(signal)] = 0;
    return true;
}

void InstallHandlers(bool install) {
    struct sigaction action {};
    action.sa_handler = install ? NoteSignal : SIG_DFL;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kWatchedSignals) sigaction(signal, &action, nullptr);
    action.sa_handler = install ? RestoreAndRaise : SIG_DFL;
    for (const int signal : kFatalSignals) sigaction(signal, &action, nullptr);
}

extern "C" void RestoreAtExit() {
    if (TerminalHost* host = activeHost.load()) host->Restore();
}

// Undoes each mode the host sets while it runs.
constexpr std::string_view kAlternateScreenOn = "\x1b[?1049h";
constexpr std::string_view kAlternateScreenOff = "\x1b[?1049l";
constexpr std::string_view kAutoWrapOff = "\x1b[?7l";  // no automatic wrap at the right margin
constexpr std::string_view kAutoWrapOn = "\x1b[?7h";
constexpr std::string_view kXtermModesOn =
    "\x1b[?1004h"   // focus reports
    "\x1b[?2004h"   // pasted text marked as such
    "\x1b[?1000h"   // mouse buttons and the wheel reported ...
    "\x1b[?1006h";  // ... in the SGR form
constexpr std::string_view kXtermModesOff = "\x1b[?1006l\x1b[?1000l\x1b[?2004l\x1b[?1004l";
// Alt with a key as Escape and the key; the user's own setting saved and put back.
constexpr std::string_view kAltSendsEscapeSave = "\x1b[?1036s";
constexpr std::string_view kAltSendsEscapeOn = "\x1b[?1036h";
constexpr std::string_view kAltSendsEscapeRestore = "\x1b[?1036r";
// The kitty keyboard protocol's flags: disambiguate (1), event types (2), all keys as
// escape codes (8) and the associated text (16).
constexpr std::string_view kKittyPush = "\x1b[>27u";
constexpr std::string_view kKittyPop = "\x1b[<u";
// The kitty flags query, the cursor style request, then the primary device
// attributes, which every terminal answers: an answer to the last without one to the
// first means no kitty protocol, and no style answer means the style is left alone.
constexpr std::string_view kQueries = "\x1b[?u\x1bP$q q\x1b\\\x1b[c";
// How long a leaving program waits for the answers to its queries, so that none
// reaches the shell.
constexpr milliseconds kAnswerWait{100};
constexpr milliseconds kLinuxShiftPoll{50};
// While this many keys wait for the BIOS buffer, the terminal is not read: the kernel
// holds the rest, and memory stays bounded however much is pasted.
constexpr size_t kMostHeldKeys = 4096;

// The shift flags of the Linux console's shift state.
uint8_t ShiftFlagsOfKernel(uint8_t state) {
    using pc::bda::ShiftFlag;
    auto held = [state](int bit) { return (state & (1 << bit)) != 0; };
    uint8_t flags = 0;
    if (held(KG_SHIFTL)) flags = flags | ShiftFlag::LeftShift;
    if (held(KG_SHIFTR)) flags = flags | ShiftFlag::RightShift;
    if (held(KG_SHIFT) && !held(KG_SHIFTL) && !held(KG_SHIFTR)) {
        flags = flags | ShiftFlag::LeftShift;
    }
    if (held(KG_CTRL) || held(KG_CTRLL) || held(KG_CTRLR)) flags = flags | ShiftFlag::Ctrl;
    if (held(KG_ALT) || held(KG_ALTGR)) flags = flags | ShiftFlag::Alt;
    return flags;
}

}  // namespace

std::unique_ptr<TerminalHost> TerminalHost::Open(std::string& error) {
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (tty < 0) {
        error = std::string("no terminal to run in (/dev/tty: ") + std::strerror(errno) + ")";
        return nullptr;
    }
    auto saved = std::make_unique<SavedModes>();
    if (tcgetattr(tty, &saved->modes) != 0) {
        error = std::string("/dev/tty is not a terminal: ") + std::strerror(errno);
        close(tty);
        return nullptr;
    }
    if (activeHost.load() != nullptr) {
        error = "the terminal is already in use";
        close(tty);
        return nullptr;
    }
    const std::optional<TerminfoEntry> description = LoadTerminfoFromEnvironment();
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
    if (wakeRead_ >= 0) close(wakeRead_);
    if (wakeWrite_ >= 0) close(wakeWrite_);
}

bool TerminalHost::Start(std::string& error) {
    std::array<int, 2> pipeFds{-1, -1};
    if (pipe2(pipeFds.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    for (auto& pending : pendingSignals) pending = 0;
    wakeFd.store(wakeWrite_);
    activeHost.store(this);
    static const bool atExitHooked = std::atexit(RestoreAtExit) == 0;
    (void)atExitHooked;
    InstallHandlers(true);

    if (renderer_.Traits().linuxConsole) {
        char state = 6;  // TIOCLINUX subcode 6: the shift state
        if (ioctl(tty_, TIOCLINUX, &state) == 0) modifiers_ = ModifierSource::LinuxConsole;
    }
    Enter();
    if (renderer_.Traits().xtermModes) {
        WriteAll(kQueries);
        awaitingAnswers_ = true;
    }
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
    RestoreBytes& spare = emergency.current.load() == &emergency.copies[0] ? emergency.copies[1]
                                                                           : emergency.copies[0];
    spare.length = std::min(bytes.size(), spare.bytes.size());
    std::copy_n(bytes.data(), spare.length, spare.bytes.data());
    emergency.modes = saved_->modes;
    emergency.current.store(&spare);
    emergency.tty.store(tty_);
}

void TerminalHost::ApplyRawMode() {
    termios raw = saved_->modes;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(tty_, TCSANOW, &raw);
}

std::string TerminalHost::ModesOn(bool save) const {
    const TerminalTraits& traits = renderer_.Traits();
    std::string bytes(kAutoWrapOff);
    if (traits.xtermModes) bytes += kXtermModesOn;
    if (traits.altSendsEscape) {
        if (save) bytes += kAltSendsEscapeSave;
        bytes += kAltSendsEscapeOn;
    }
    return bytes;
}

void TerminalHost::Enter() {
    restoreSteps_.clear();
    restoreSteps_.push_back({{}, [this] { tcsetattr(tty_, TCSADRAIN, &saved_->modes); }});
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
    if (cursorStyle_) PushRestore("\x1b[" + std::to_string(*cursorStyle_) + " q");
    setup += ModesOn(true);
    std::string off(kAutoWrapOn);
    if (traits.xtermModes) off = std::string(kXtermModesOff) + off;
    if (traits.altSendsEscape) off = std::string(kAltSendsEscapeRestore) + off;
    PushRestore(std::move(off));
    if (kittyActive_) {
        setup += kKittyPush;
        PushRestore(std::string(kKittyPop));
    }
    WriteAll(setup);
    entered_ = true;
    ReadSize();
}

void TerminalHost::Leave() {
    if (!entered_) return;
    entered_ = false;
    emergency.tty.store(-1);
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
    InstallHandlers(false);
    wakeFd.store(-1);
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

void TerminalHost::Present(const pc::Machine& machine) {
    if (restored_ || !entered_) return;
    // The program waits in a loop; most passes find the screen as it was drawn.
    if (shownVersion_ == machine.ScreenVersion()) return;
    shownVersion_ = machine.ScreenVersion();
    ReadFrame(machine, frame_);
    const std::string bytes = renderer_.Render(frame_);
    if (!bytes.empty() && !WriteAll(bytes)) HangUp();
}

void TerminalHost::HangUp() {
    // The terminal is gone: undo what can still be undone, then end as a hang-up does.
    Restore();
    std::signal(SIGHUP, SIG_DFL);
    std::raise(SIGHUP);
    std::_Exit(128 + SIGHUP);
}

void TerminalHost::HandleSignals(pc::Machine& machine) {
    for (const int signal : kEndingSignals) {
        if (!TakeSignal(signal)) continue;
        Restore();
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        std::_Exit(128 + signal);
    }
    bool redraw = false;
    if (TakeSignal(SIGTSTP)) {
        // Stopped from outside: hand the terminal back as it was, and take it again
        // when continued.
        Leave();
        std::signal(SIGTSTP, SIG_DFL);
        std::raise(SIGTSTP);
        InstallHandlers(true);
    }
    if (TakeSignal(SIGCONT) || !entered_) {
        if (entered_) {
            // Someone else may have had the terminal meanwhile: its modes anew.
            ApplyRawMode();
            WriteAll(renderer_.Traits().alternateScreen
                         ? std::string(kAlternateScreenOn) + ModesOn(false)
                         : ModesOn(false));
            ReadSize();
        } else {
            Enter();
        }
        redraw = true;
    }
    if (TakeSignal(SIGWINCH)) {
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
    while (heldKeys_.size() < kMostHeldKeys) {
        const ssize_t count = read(tty_, buffer.data(), buffer.size());
        if (count > 0) {
            decoder_.Feed(std::string_view(buffer.data(), static_cast<size_t>(count)),
                          DecoderNow());
            if (Deliver(machine, decoder_.TakeEvents())) delivered = true;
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
        heldKeys_.clear();
        (void)ReadInput(machine);
        if (heldKeys_.size() < kMostHeldKeys) break;
    }
    heldKeys_.clear();
    ClearKeyModifiers(machine);
}

bool TerminalHost::FillKeyboardBuffer(pc::Machine& machine) {
    bool filled = false;
    while (!heldKeys_.empty() && machine.KeyboardHasRoom()) {
        const HeldKey held = heldKeys_.front();
        heldKeys_.pop_front();
        if (modifiers_ == ModifierSource::KeyEvents &&
            held.shiftFlags != machine.ReadByte(pc::bda::kSegment, pc::bda::kShiftFlags)) {
            // Held for as long as the key waits to be read.
            machine.SetShiftFlags(
                held.shiftFlags, machine.ReadByte(pc::bda::kSegment, pc::bda::kExtendedShiftFlags));
        }
        if (modifiers_ == ModifierSource::KeyEvents) modifiersFromKey_ = held.shiftFlags != 0;
        machine.KeyboardInterrupt(held.key);
        filled = true;
    }
    return filled;
}

void TerminalHost::ClearKeyModifiers(pc::Machine& machine) {
    if (!modifiersFromKey_) return;
    const bool bufferEmpty = machine.ReadWord(pc::bda::kSegment, pc::bda::kKeyboardHead) ==
                             machine.ReadWord(pc::bda::kSegment, pc::bda::kKeyboardTail);
    if (!bufferEmpty) return;
    machine.SetShiftFlags(0, machine.ReadByte(pc::bda::kSegment, pc::bda::kExtendedShiftFlags));
    modifiersFromKey_ = false;
}

bool TerminalHost::PollLinuxShiftState(pc::Machine& machine) {
    if (modifiers_ != ModifierSource::LinuxConsole) return false;
    char state = 6;
    if (ioctl(tty_, TIOCLINUX, &state) != 0) {
        modifiers_ = ModifierSource::KeyEvents;
        return false;
    }
    const uint8_t flags = ShiftFlagsOfKernel(static_cast<uint8_t>(state));
    if (flags == machine.ReadByte(pc::bda::kSegment, pc::bda::kShiftFlags)) return false;
    machine.SetShiftFlags(flags, machine.ReadByte(pc::bda::kSegment, pc::bda::kExtendedShiftFlags));
    return true;
}

bool TerminalHost::Deliver(pc::Machine& machine, const std::vector<InputEvent>& events) {
    bool delivered = false;
    for (const InputEvent& event : events) {
        switch (event.kind) {
            case InputEvent::Kind::Key:
                heldKeys_.push_back({event.key, event.shiftFlags});
                break;
            case InputEvent::Kind::HeldModifiers:
                if (modifiers_ == ModifierSource::LinuxConsole) break;
                modifiers_ = ModifierSource::Kitty;
                modifiersFromKey_ = false;
                machine.SetShiftFlags(event.shiftFlags, event.extendedShiftFlags);
                delivered = true;
                break;
            case InputEvent::Kind::FocusLost:
                // Keys released in another window never report here.
                if (modifiers_ != ModifierSource::Kitty) break;
                machine.SetShiftFlags(0, 0);
                delivered = true;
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
                if (entered_) PushRestore("\x1b[" + std::to_string(event.cursorStyle) + " q");
                break;
            case InputEvent::Kind::KittyFlags:
                if (kittyActive_) break;
                kittyActive_ = true;
                if (modifiers_ == ModifierSource::KeyEvents) modifiers_ = ModifierSource::Kitty;
                if (entered_) {
                    WriteAll(kKittyPush);
                    PushRestore(std::string(kKittyPop));
                }
                break;
        }
    }
    return delivered;
}

void TerminalHost::Wait(pc::Machine& machine, std::optional<nanoseconds> maxWait) {
    const auto start = steady_clock::now();
    if (restored_) {
        // The program is on its way out; there is no more input.
        if (maxWait) {
            const timespec pause{static_cast<time_t>(maxWait->count() / 1'000'000'000),
                                 static_cast<long>(maxWait->count() % 1'000'000'000)};
            nanosleep(&pause, nullptr);
        }
        return;
    }
    // No limit: a time that never comes.
    const steady_clock::time_point deadline =
        maxWait ? start + *maxWait : steady_clock::time_point::max();
    ClearKeyModifiers(machine);
    if (FillKeyboardBuffer(machine)) return;
    if (PollLinuxShiftState(machine)) return;

    for (;;) {
        HandleSignals(machine);
        // Sleep until input, a signal, the decoder's timeout or the caller's limit.
        std::optional<nanoseconds> timeout;
        const auto now = steady_clock::now();
        if (maxWait) timeout = std::max(nanoseconds::zero(), deadline - now);
        if (const auto decoderDeadline = decoder_.Deadline()) {
            const nanoseconds untilDecoder =
                std::max(nanoseconds::zero(), nanoseconds(*decoderDeadline - DecoderNow()));
            timeout = timeout ? std::min(*timeout, untilDecoder) : untilDecoder;
        }
        if (modifiers_ == ModifierSource::LinuxConsole) {
            timeout = timeout ? std::min<nanoseconds>(*timeout, kLinuxShiftPoll)
                              : nanoseconds(kLinuxShiftPoll);
        }
        // With enough keys held the terminal is not read; -1 makes poll skip it.
        const int input = heldKeys_.size() < kMostHeldKeys ? tty_ : -1;
        std::array<pollfd, 2> fds{pollfd{input, POLLIN, 0}, pollfd{wakeRead_, POLLIN, 0}};
        timespec pause{};
        if (timeout) {
            pause.tv_sec = static_cast<time_t>(timeout->count() / 1'000'000'000);
            pause.tv_nsec = static_cast<long>(timeout->count() % 1'000'000'000);
        }
        const int ready = ppoll(fds.data(), fds.size(), timeout ? &pause : nullptr, nullptr);
        if (ready < 0 && errno != EINTR) HangUp();
        if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
            std::array<char, 64> drain{};
            while (read(wakeRead_, drain.data(), drain.size()) > 0) {
            }
            HandleSignals(machine);
        }
        bool delivered = false;
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            delivered = ReadInput(machine);
        }
        if (const auto decoderDeadline = decoder_.Deadline();
            decoderDeadline && DecoderNow() >= *decoderDeadline) {
            decoder_.Tick(DecoderNow());
        }
        if (Deliver(machine, decoder_.TakeEvents())) delivered = true;
        if (FillKeyboardBuffer(machine)) delivered = true;
        if (PollLinuxShiftState(machine)) delivered = true;
        if (delivered) return;
        if (maxWait && steady_clock::now() >= deadline) return;
    }
}

}  // namespace fkmenu::host::terminal
