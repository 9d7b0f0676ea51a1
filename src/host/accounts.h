// Accounts as the local password file lists them: the kiosk's user, home and login
// shell. Read from the file itself, so that a statically linked program needs no
// name-service modules at run time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fkmenu::host {

struct Account {
    std::string name;
    unsigned uid = 0;
    unsigned gid = 0;
    std::string home;
    std::string shell;
    bool operator==(const Account&) const = default;
};

inline constexpr const char* kPasswordFile = "/etc/passwd";

// The account of a line "name:x:uid:gid:gecos:home:shell"; nullopt for a line of
// another form.
std::optional<Account> ParsePasswordLine(std::string_view line);
std::optional<Account> AccountByName(std::string_view name,
                                     const std::filesystem::path& file = kPasswordFile);
std::optional<Account> AccountByUid(unsigned uid,
                                    const std::filesystem::path& file = kPasswordFile);
// The running user's account, from the password file, else from USER and HOME.
Account RunningAccount();

}  // namespace fkmenu::host
