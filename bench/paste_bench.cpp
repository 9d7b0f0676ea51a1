// Figures of a paste: the menu's own process in a pseudo-terminal of 80 x 25 takes a
// bracketed paste of 4 KB into the step fields of F1 (the text runs on from each
// line's last column into the next, round all twelve); printed is the processor time
// the menu spends per pasted key, its drawing included, beside the goal.
//
//   paste_bench [--binary PATH] [--bytes N] [--runs N]
//
// Each run works on a fresh copy of the executable with drive C: and the home
// directory in a temporary directory.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/pty_child.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::string_view kAttributesQuery = "\x1b[c";
constexpr std::string_view kAttributesAnswer = "\x1b[?62;22c";
// Output that pauses this long is a finished frame: longer than a zoom's tick.
constexpr milliseconds kQuiet{300};
constexpr double kGoalMicroseconds = 20;

// The menu, a copy of the executable in a private directory, on the slave side of a
// pseudo-terminal whose master the benchmark holds.
class PastedMenu {
public:
    explicit PastedMenu(const fs::path& binary) {
        std::string pattern = (fs::temp_directory_path() / "fkmenu-paste-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        root_ = pattern;
        for (const char* sub : {"drive-c", "home"}) {
            fs::create_directory(root_ / sub);
            fs::permissions(root_ / sub, fs::perms::owner_all);
        }
        fs::copy_file(binary, root_ / "fkmenu");
        // The menu of a new build, whatever the build tree's file holds (a rebuild
        // keeps a programmed menu, access codes included).
        const std::string reset = "'" + (root_ / "fkmenu").string() + "' --reset";
        if (std::system(reset.c_str()) != 0) return;
        std::vector<std::string> environment = {
            "PATH=/usr/bin:/bin",  "HOME=" + (root_ / "home").string(),
            "TERM=xterm-256color", "LANG=C.UTF-8",
            "SHELL=/bin/sh",       "FKMENU_DRIVE_C=" + (root_ / "drive-c").string()};
        child_ = std::make_unique<fkmenu::testing::PtyChild>(
            std::vector<std::string>{(root_ / "fkmenu").string()}, std::move(environment), 25, 80);
    }
    ~PastedMenu() {
        child_.reset();
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }
    PastedMenu(const PastedMenu&) = delete;
    PastedMenu& operator=(const PastedMenu&) = delete;

    bool Started() const { return child_ && child_->Started(); }

    // Sends `bytes` in one write, then reads until the output has paused.
    void Send(std::string_view bytes) {
        while (!bytes.empty()) {
            const size_t written = child_->WriteSome(bytes);
            if (written > 0) {
                bytes.remove_prefix(written);
            } else {
                ReadSome(milliseconds(1));  // the menu is behind: let it draw
            }
        }
        ReadUntilQuiet();
    }
    void ReadUntilQuiet() {
        const auto end = Clock::now() + milliseconds(20000);
        auto last = Clock::now();
        while (Clock::now() < end && Clock::now() - last < kQuiet) {
            if (ReadSome(milliseconds(10)) > 0) last = Clock::now();
        }
    }
    bool Shows(std::string_view text) const { return seen_.find(text) != std::string::npos; }

    // Seconds on a processor, from the scheduler's account.
    std::optional<double> CpuSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(child_->Pid()) + "/schedstat");
        unsigned long long onCpuNs = 0;
        if (!(stat >> onCpuNs)) return std::nullopt;
        return static_cast<double>(onCpuNs) / 1e9;
    }

private:
    size_t ReadSome(milliseconds wait) {
        const size_t before = seen_.size();
        const size_t got = child_->Read(wait, seen_);
        if (got == 0) return 0;
        const size_t from =
            before >= kAttributesQuery.size() ? before - kAttributesQuery.size() : 0;
        for (size_t at = seen_.find(kAttributesQuery, from); at != std::string::npos;
             at = seen_.find(kAttributesQuery, at + 1)) {
            child_->Write(kAttributesAnswer);
        }
        return got;
    }

    fs::path root_;
    std::unique_ptr<fkmenu::testing::PtyChild> child_;
    std::string seen_;
};

struct Options {
    fs::path binary = FKMENU_BUILT_BINARY;
    size_t bytes = 4096;
    int runs = 5;
};

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        if (name == "--binary") options.binary = argv[i + 1];
        if (name == "--bytes") options.bytes = std::max(1, std::atoi(argv[i + 1]));
        if (name == "--runs") options.runs = std::max(1, std::atoi(argv[i + 1]));
    }
    return options;
}

// Processor microseconds per pasted key in one run; empty when the run went wrong.
std::optional<double> MeasureOnce(const Options& options, std::string& notes) {
    PastedMenu menu(options.binary);
    if (!menu.Started()) return std::nullopt;
    menu.ReadUntilQuiet();
    // Programming mode with blank codes, the title kept, F1, a description.
    for (const std::string_view keys : {"\t", "x", "\r", "\x1bOP", "P\r"}) menu.Send(keys);
    if (!menu.Shows("Enter Steps to be Performed")) {
        notes += "A run did not reach the step fields. ";
        return std::nullopt;
    }
    std::string text;
    static constexpr std::string_view kWords = "echo pasted into the steps; ";
    while (text.size() < options.bytes) text += kWords;
    text.resize(options.bytes);

    // The quiet wait after the last frame is idle time, which costs next to nothing.
    const std::optional<double> before = menu.CpuSeconds();
    menu.Send("\x1b[200~" + text + "\x1b[201~");
    const std::optional<double> after = menu.CpuSeconds();
    if (!before || !after) return std::nullopt;
    if (!menu.Shows("pasted into the steps")) {
        notes += "A run's paste did not show. ";
        return std::nullopt;
    }
    return (*after - *before) * 1e6 / static_cast<double>(options.bytes);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    if (!fs::is_regular_file(options.binary)) {
        std::fprintf(stderr, "paste_bench: no executable at %s\n", options.binary.c_str());
        return 1;
    }
    std::vector<double> perKey;
    std::string notes;
    for (int run = 0; run < options.runs; ++run) {
        if (const auto figure = MeasureOnce(options, notes)) perKey.push_back(*figure);
    }
    if (perKey.empty()) {
        std::fprintf(stderr, "paste_bench: no run finished. %s\n", notes.c_str());
        return 1;
    }
    std::sort(perKey.begin(), perKey.end());
    std::printf(
        "| figure (fkmenu's own process, pseudo-terminal of 80 x 25, TERM=xterm-256color) "
        "| measured | goal |\n|---|---|---|\n");
    std::printf(
        "| processor time per key of a %zu-byte bracketed paste into the step fields, "
        "drawing included (median of %zu runs; min %.2f, max %.2f) | %.2f us | under %.0f us |\n",
        options.bytes, perKey.size(), perKey.front(), perKey.back(), perKey[perKey.size() / 2],
        kGoalMicroseconds);
    if (!notes.empty()) std::printf("\n%s\n", notes.c_str());
    return 0;
}
