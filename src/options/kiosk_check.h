// The audit of a kiosk deployment: whether a user given a kiosk copy of the menu
// as login shell can leave it, change it, or have commands run outside it, one
// line per finding ("ok", "warn", "FAIL" and what to do). Only the row of
// --check-kiosk calls it.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fkmenu::kiosk_check {

// The system's files and programs the audit reads and asks. The option's row uses
// the defaults, the system's own; only a caller in the program (a test) can name
// others, never the command line or the environment, so that the audit a visitor
// can start always looks at the real system.
struct SystemFiles {
    std::filesystem::path passwd = "/etc/passwd";
    std::filesystem::path group = "/etc/group";
    std::filesystem::path shells = "/etc/shells";
    std::filesystem::path sshd = "/usr/sbin/sshd";
    std::filesystem::path sshdConfig;    // empty: the one sshd reads by default
    std::vector<std::string> addresses;  // empty: the loopback and the host's own
    std::filesystem::path sudo = "/usr/bin/sudo";
    std::filesystem::path at = "/usr/bin/at";
    std::filesystem::path atAllow = "/etc/at.allow";
    std::filesystem::path atDeny = "/etc/at.deny";
    std::filesystem::path crontab = "/usr/bin/crontab";
    std::filesystem::path cronAllow = "/etc/cron.allow";
    std::filesystem::path cronDeny = "/etc/cron.deny";
    std::filesystem::path lingerDirectory = "/var/lib/systemd/linger";
    std::filesystem::path logind = "/lib/systemd/systemd-logind";
    std::filesystem::path logindConfig = "/etc/systemd/logind.conf";
    std::vector<std::filesystem::path> logindDropIns = {"/usr/lib/systemd/logind.conf.d",
                                                        "/run/systemd/logind.conf.d",
                                                        "/etc/systemd/logind.conf.d"};
    std::vector<std::filesystem::path> unitDirectories = {
        "/etc/systemd/system", "/run/systemd/system", "/usr/local/lib/systemd/system",
        "/lib/systemd/system", "/usr/lib/systemd/system"};
    std::filesystem::path inittab = "/etc/inittab";
    // The whole audit's time: the programs it asks are ended when it is spent.
    std::chrono::milliseconds timeLimit{30000};
};

// Audits the deployment for `user`, writing the findings to `out`; 1 when a finding
// is FAIL, 2 when there is no such user (or the account files cannot be read), else 0.
int CheckKiosk(const std::string& user, const SystemFiles& files, std::FILE* out);

}  // namespace fkmenu::kiosk_check
