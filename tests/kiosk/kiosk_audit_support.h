// A kiosk deployment for the audit to judge, built in a temporary directory inside
// a private mount namespace: the visitor overlaid on the system's account files
// there only (sshd's Match Group and sudo look it up), sshd's own empty directory
// on a private /run, the recipe's kiosk copy, home, sshd configuration and the
// files of at, cron, logind and the getty units, each as the recipe leaves it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kiosk/kiosk_support.h"
#include "options/kiosk_check.h"

namespace fkmenu::kiosk_testing {

inline constexpr const char* kAuditVisitor = "fkaudit";
inline constexpr uid_t kAuditVisitorUid = 4342;
inline constexpr gid_t kAuditVisitorGid = 4343;
inline constexpr gid_t kAuditStaffGid = 4344;  // a group that lists the visitor
// What makes the recipe's copy a kiosk's, after its keys.
inline constexpr const char* kAuditKioskTable = "[kiosk]\nidle_logout = 900\nlog = \"syslog\"\n";

class AuditDeployment {
public:
    // Empty when the deployment stands, else why it cannot (the test skips).
    std::string Build();
    ~AuditDeployment();

    // The correct deployment again, after a case changed it.
    void Restore();

    const std::filesystem::path& Root() const { return scratch_.Path(); }
    std::filesystem::path Copy() const { return Root() / "sbin/kiosk-menu"; }
    std::filesystem::path Home() const { return Root() / "home"; }
    std::filesystem::path Etc() const { return Root() / "etc"; }
    kiosk_check::SystemFiles& Files() { return files_; }

    // The visitor's line of the password file with this home and login shell.
    void Account(const std::string& home, const std::string& shell);
    // The sshd configuration: the test's host key, no pid file, then `text`.
    void SshdConfig(const std::string& text);
    // The kiosk copy's menu (TOML after the format line; empty: the recipe's keys),
    // then `kiosk` (its [kiosk] table, or none), with the level-3 code set.
    void Menu(const std::string& keys, const std::string& kiosk = kAuditKioskTable);

    // The audit's report and exit status.
    std::string Audit(int& status);

private:
    Scratch scratch_;
    kiosk_check::SystemFiles files_;
    std::vector<std::filesystem::path> overlays_;
    std::string systemPasswd_;
};

// Writes `text` as the whole of `path`, with `mode`.
void WriteFile(const std::filesystem::path& path, const std::string& text,
               std::filesystem::perms mode = std::filesystem::perms(0644));

}  // namespace fkmenu::kiosk_testing
