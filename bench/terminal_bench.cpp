// Figures of the terminal backend, printed as Markdown tables for the README: the
// bytes written for a full screen and for a one-cell change in each colour mode, and
// the processor time of a program that waits by polling for a key.
//
//   terminal_bench [seconds]   measures the waiting over `seconds` (default 5)
//   terminal_bench --poll S    (internal) the polling program, run in a pseudo-terminal
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/keyboard.h"
#include "host/terminal/renderer.h"
#include "host/terminal/terminal_host.h"
#include "pc/machine.h"
#include "support/pty_child.h"

namespace {

using namespace fkmenu::pc;
using namespace fkmenu::host::terminal;

void Print(Frame& frame, int row, int column, std::string_view text, uint8_t attribute) {
    for (const char c : text) frame.At(row, column++) = {static_cast<uint8_t>(c), attribute};
}

// A menu-like screen: a double-lined panel of twelve function keys, a title, a
// clock line, and a bright background in the title bar.
Frame MenuScreen() {
    Frame frame;
    frame.blink = false;
    for (Cell& cell : frame.cells) cell = {0xB1, 0x17};
    for (int row = 2; row <= 21; ++row) {
        for (int column = 10; column <= 69; ++column) frame.At(row, column) = {' ', 0x1F};
    }
    for (int column = 11; column <= 68; ++column) {
        frame.At(2, column) = {0xCD, 0x1E};
        frame.At(21, column) = {0xCD, 0x1E};
    }
    for (int row = 3; row <= 20; ++row) {
        frame.At(row, 10) = {0xBA, 0x1E};
        frame.At(row, 69) = {0xBA, 0x1E};
    }
    frame.At(2, 10) = {0xC9, 0x1E};
    frame.At(2, 69) = {0xBB, 0x1E};
    frame.At(21, 10) = {0xC8, 0x1E};
    frame.At(21, 69) = {0xBC, 0x1E};
    Print(frame, 0, 0,
          "                              Primary Menu                                      ", 0xCF);
    for (int key = 0; key < 12; ++key) {
        const std::string label = "F" + std::to_string(key + 1);
        Print(frame, 4 + key, 14, label, 0x1E);
        Print(frame, 4 + key, 19, "Word processor and letters  ", 0x1F);
    }
    Print(frame, 20, 14, "Sunday  05-05-91  14:05:07", 0x1B);
    Print(frame, 24, 0,
          " Tab programs the keys   Esc End Home                                          ", 0x70);
    return frame;
}

struct ModeRow {
    const char* name;
    ColourMode colours;
    bool linuxConsole;
};

void PrintOutputFigures() {
    const ModeRow rows[] = {
        {"16 colours", ColourMode::Ansi16, false},
        {"256 colours", ColourMode::Indexed256, false},
        {"24-bit colour", ColourMode::TrueColour, false},
        {"Linux console", ColourMode::Ansi16, true},
        {"monochrome", ColourMode::Monochrome, false},
    };
    std::printf(
        "| colour mode | full screen | one cell, clock digit | one cell, other colours |\n");
    std::printf("|---|---:|---:|---:|\n");
    for (const ModeRow& row : rows) {
        TerminalTraits traits;
        traits.colours = row.colours;
        traits.linuxConsole = row.linuxConsole;
        traits.alternateScreen = !row.linuxConsole;
        traits.synchronizedUpdate = !row.linuxConsole;
        Renderer renderer(traits);
        Frame frame = MenuScreen();
        const size_t full = renderer.Render(frame).size();
        // The clock's seconds move on: the last digit changes, colours as around it.
        frame.At(20, 39) = {'8', 0x1B};
        const size_t digit = renderer.Render(frame).size();
        // A cell elsewhere takes colours the terminal is not using at the moment.
        frame.At(10, 40) = {'X', 0x4E};
        const size_t other = renderer.Render(frame).size();
        std::printf("| %s | %zu bytes | %zu bytes | %zu bytes |\n", row.name, full, digit, other);
    }
}

// The polling program: a key-waiting loop as the menu runs it, for `seconds`.
int Poll(double seconds) {
    std::string error;
    auto host = TerminalHost::Open(error);
    if (!host) {
        std::fprintf(stderr, "terminal_bench: %s\n", error.c_str());
        return 2;
    }
    MachineConfig config;
    config.adapter = host->Adapter();
    Machine machine(*host, config);
    fkmenu::console::Keyboard keyboard(machine);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (keyboard.KeyAvailable() == 0 && std::chrono::steady_clock::now() < until) {
        keyboard.ReadShiftFlags();
        machine.TimerTicks();
    }
    machine.Exit(0);
    return 0;
}

// The processor time of the polling program over `seconds`, start and end included;
// negative when it could not be run.
double PollingCpuSeconds(double seconds) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    fkmenu::testing::PtyChild child({"/proc/self/exe", "--poll", std::to_string(seconds)},
                                    std::move(environment), 25, 80);
    if (!child.Started()) return -1;
    std::string output;  // read only so that the program never waits on a full terminal
    std::optional<int> status;
    while (!(status = child.Reap())) child.Read(std::chrono::milliseconds(100), output);
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return -1;
    const rusage& usage = child.Usage();
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void PrintWaitingFigure(double seconds) {
    // A short run tells what starting and ending cost; the rest is the waiting.
    constexpr double kShortRun = 0.5;
    const double shortRun = PollingCpuSeconds(kShortRun);
    const double longRun = PollingCpuSeconds(seconds + kShortRun);
    if (shortRun < 0 || longRun < 0) {
        std::printf("\n(the polling program could not run in a pseudo-terminal)\n");
        return;
    }
    const double waiting = std::max(0.0, longRun - shortRun);
    std::printf("\n| waiting in KeyAvailable polling | measured over %.0f s | per minute |\n",
                seconds);
    std::printf("|---|---:|---:|\n");
    std::printf("| processor time (user + system) | %.4f s | %.3f s |\n", waiting,
                waiting * 60 / seconds);
    std::printf("| start and end of the program, once | %.4f s | |\n", shortRun);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--poll") == 0) return Poll(std::atof(argv[2]));
    const double seconds = argc >= 2 ? std::atof(argv[1]) : 5.0;
    PrintOutputFigures();
    PrintWaitingFigure(seconds > 0 ? seconds : 5.0);
    return 0;
}
