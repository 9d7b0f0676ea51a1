// The audit of a kiosk deployment: whether a user given the kiosk as login shell
// can leave it or change it, one line per finding ("ok", "warn", "FAIL" and what
// to do). Only the row of --check-kiosk calls it.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace fkmenu::kiosk_check {

// The system files the audit reads; the defaults are the system's own.
struct SystemFiles {
    std::filesystem::path passwd = "/etc/passwd";
    std::filesystem::path group = "/etc/group";
    std::filesystem::path shells = "/etc/shells";
    std::filesystem::path sshdConfig = "/etc/ssh/sshd_config";
};

// Audits the deployment of `executable` for `user`, writing the findings to `out`;
// 1 when a finding is FAIL, 2 when there is no such user, else 0.
int CheckKiosk(const std::string& user, const std::filesystem::path& executable,
               const SystemFiles& files, std::FILE* out);

}  // namespace fkmenu::kiosk_check
