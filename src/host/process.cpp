#include "host/process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string_view>
#include <vector>

#include "host/accounts.h"

namespace fkmenu::host {

std::string RunningExecutablePath() {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < buffer.size()) {
            std::string path(buffer.data(), static_cast<size_t>(n));
            // Once another instance has committed a change, the file this process
            // runs is no longer the one the path names; the path is still right.
            constexpr std::string_view kDeleted = " (deleted)";
            struct stat st {};
            if (path.size() > kDeleted.size() && path.ends_with(kDeleted) &&
                ::stat(path.c_str(), &st) != 0) {
                path.resize(path.size() - kDeleted.size());
            }
            return path;
        }
        buffer.resize(buffer.size() * 2);
    }
}

void EnterHomeOf(unsigned uid) {
    const std::optional<Account> account = AccountByUid(uid);
    if (account && !account->home.empty() && ::chdir(account->home.c_str()) == 0) return;
    if (::chdir("/") != 0) return;
}

bool RunByOwnerOfExecutable() {
    struct stat st {};
    const uid_t user = ::getuid();
    return user == 0 || (::stat("/proc/self/exe", &st) == 0 && st.st_uid == user);
}

}  // namespace fkmenu::host
