// Who and where for the run log: the process's user, terminal and executable, and
// the SSH client's address only where sshd itself started the process.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

#include "host/accounts.h"
#include "host/log_record.h"
#include "host/process.h"

namespace fkmenu::host {
namespace {

// The programs of sshd whose word on the client is taken: the daemon, and the
// session program that later releases run for each connection.
struct SshdProgram {
    std::string_view name;  // as the kernel names the process (its comm)
    std::string_view path;
};
constexpr std::array<SshdProgram, 2> kSshdPrograms = {{
    {"sshd", "/usr/sbin/sshd"},
    {"sshd-session", "/usr/lib/openssh/sshd-session"},
}};

// What /proc tells anyone of a process: its name, real uid and parent.
struct ProcessFacts {
    std::string name;
    int64_t uid = -1;
    int64_t parent = -1;
};

std::optional<ProcessFacts> FactsOf(const std::string& proc, int64_t pid) {
    std::ifstream status(proc + "/" + std::to_string(pid) + "/status");
    if (!status) return std::nullopt;
    ProcessFacts facts;
    std::string line;
    while (std::getline(status, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "Name:") fields >> facts.name;
        if (key == "Uid:") fields >> facts.uid;
        if (key == "PPid:") fields >> facts.parent;
    }
    return facts;
}

// Whether the process runs one of sshd's programs. Its executable is looked at
// where this process may (sshd keeps its processes from being looked into, also
// by the users they serve): it must be the program's file, owned by root and
// written by no one else. Where it may not, the name must be the program's.
bool RunsSshd(const std::string& proc, int64_t pid, const ProcessFacts& facts) {
    const auto program = std::find_if(kSshdPrograms.begin(), kSshdPrograms.end(),
                                      [&](const SshdProgram& p) { return p.name == facts.name; });
    if (program == kSshdPrograms.end()) return false;
    const std::string exe = proc + "/" + std::to_string(pid) + "/exe";
    std::array<char, 256> target{};
    const ssize_t n = ::readlink(exe.c_str(), target.data(), target.size());
    if (n < 0) return errno == EACCES;
    if (std::string_view(target.data(), static_cast<size_t>(n)) != program->path) return false;
    // The file the process runs, not whatever the name leads to now.
    struct stat running {};
    struct stat named {};
    return ::stat(exe.c_str(), &running) == 0 &&
           ::stat(std::string(program->path).c_str(), &named) == 0 && S_ISREG(running.st_mode) &&
           running.st_uid == 0 && (running.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
           running.st_dev == named.st_dev && running.st_ino == named.st_ino;
}

}  // namespace

bool SshdIsParent(int64_t parent, const std::string& proc) {
    // sshd's session process, the parent, runs as the user; only sshd's own root
    // process starts one, so a user's process of that name has no such parent.
    const std::optional<ProcessFacts> session = FactsOf(proc, parent);
    if (!session || !RunsSshd(proc, parent, *session)) return false;
    const std::optional<ProcessFacts> daemon = FactsOf(proc, session->parent);
    return daemon && daemon->uid == 0 && RunsSshd(proc, session->parent, *daemon);
}

LogContext LogContext::OfThisProcess(const char* sshConnection) {
    LogContext context;
    context.uid = ::getuid();
    context.pid = ::getpid();
    context.executable = RunningExecutablePath();
    const std::optional<Account> account = AccountByUid(::getuid());
    context.user = account ? account->name : std::to_string(::getuid());
    char tty[256] = {};
    if (::ttyname_r(STDIN_FILENO, tty, sizeof tty) == 0) context.tty = tty;
    // Anyone may set SSH_CONNECTION before su or a shell starts the menu: only
    // sshd's session process, the menu's parent, sets it for certain.
    if (sshConnection != nullptr && SshdIsParent(::getppid())) {
        // "client port server port": the client's address comes first.
        const std::string_view connection(sshConnection);
        context.client = std::string(connection.substr(0, connection.find(' ')));
    }
    return context;
}

}  // namespace fkmenu::host
