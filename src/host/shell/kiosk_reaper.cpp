#include "host/shell/kiosk_reaper.h"

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace fkmenu::host::shell {
namespace {

// A few rounds: each round reaches what the previous one reparented to this
// process; a process that survives SIGKILL cannot be signalled at all.
constexpr int kRounds = 4;
constexpr timespec kCheckPause{0, 10'000'000};  // 10 ms between looks at what is left

// Reaps every child that has ended; true when no child is left at all.
bool ReapEnded() {
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(-1, &status, WNOHANG);
        if (got > 0) continue;
        if (got < 0 && errno == EINTR) continue;
        return got < 0 && errno == ECHILD;
    }
}

// The parent of a process, from /proc/PID/stat (the field after the command's
// closing parenthesis and the state); -1 when it cannot be read.
pid_t ParentOf(const std::string& pid) {
    std::FILE* stat = std::fopen(("/proc/" + pid + "/stat").c_str(), "re");
    if (stat == nullptr) return -1;
    std::array<char, 512> line{};
    const size_t got = std::fread(line.data(), 1, line.size() - 1, stat);
    std::fclose(stat);
    const std::string text(line.data(), got);
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 4 >= text.size()) return -1;
    // ") S 1234 ..."
    return static_cast<pid_t>(std::strtol(text.c_str() + close + 4, nullptr, 10));
}

// Every process below `root`, found from the parents /proc gives.
std::vector<pid_t> DescendantsOf(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return {};
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t parent = ParentOf(name);
        if (parent > 0) children.emplace(parent, static_cast<pid_t>(std::stol(name)));
    }
    ::closedir(proc);
    std::vector<pid_t> below;
    std::vector<pid_t> next = {root};
    while (!next.empty()) {
        const pid_t parent = next.back();
        next.pop_back();
        const auto [from, to] = children.equal_range(parent);
        for (auto it = from; it != to; ++it) {
            below.push_back(it->second);
            next.push_back(it->second);
        }
    }
    return below;
}

void SignalAll(const std::vector<pid_t>& processes, int signal) {
    for (const pid_t pid : processes) {
        ::kill(pid, signal);
        if (signal == SIGTERM) ::kill(pid, SIGCONT);
    }
}

// Waits until no process is left below this one, or `grace` has passed.
bool WaitForNoneLeft(std::chrono::milliseconds grace) {
    const auto until = std::chrono::steady_clock::now() + grace;
    for (;;) {
        if (ReapEnded()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        ::nanosleep(&kCheckPause, nullptr);
    }
}

}  // namespace

bool BecomeSubreaper() {
    return ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
}

int EndEverythingBelow(std::chrono::milliseconds grace) {
    if (ReapEnded()) return 0;
    const pid_t self = ::getpid();
    for (int round = 0; round < kRounds; ++round) {
        SignalAll(DescendantsOf(self), SIGTERM);
        if (WaitForNoneLeft(grace)) return 0;
        SignalAll(DescendantsOf(self), SIGKILL);
        if (WaitForNoneLeft(grace)) return 0;
    }
    return static_cast<int>(DescendantsOf(self).size());
}

}  // namespace fkmenu::host::shell
