/*
 * Builds a small kiosk installation under a scratch directory, lets a test damage it, and runs the
 * audit on it. Build comes first: it enters private mounts, covers the system's account files with
 * its own, sets the paths in files_ and ends in Restore. Restore writes the correct state through
 * those same paths, and Account, SshdConfig and Menu replace one part of it. A case therefore runs
 * Restore, then its change, then Audit. Mounts are noted in overlays_ as they succeed, and the
 * destructor detaches them in reverse.
 */
#include "kiosk/kiosk_audit_support.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

namespace fkmenu::kiosk_testing {

namespace fs = std::filesystem;

namespace {

// The recipe's menu: a key that asks for a host and passes it after --, and EXIT.
constexpr const char* kRecipeMenu =
    "[keys.F1]\ndescription = \"Date\"\nsteps = [\"date\"]\n"
    "[keys.F2]\ndescription = \"Ping\"\n"
    "steps = [\"printf 'Host: '; read h\", \"ping -c 1 -- \\\"$h\\\"\"]\n"
    "[keys.F10]\ndescription = \"Leave\"\nsteps = [\"EXIT\"]\n";

}  // namespace

void WriteFile(const fs::path& path, const std::string& text, fs::perms mode) {
    // Missing parents are made here, so callers can name files in directories that Restore has
    // just removed.
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // mode changes. An existing file is truncated, not replaced, and a bind mount of it shows the
    // new text.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::permissions(path, mode);
}

std::string AuditDeployment::Build() {
    if (::geteuid() != 0) return "the deployment's owners and the overlays need root";
    if (const std::string why = EnterPrivateMounts(); !why.empty()) return why;
    if (::mount("none", "/run", "tmpfs", 0, "mode=0755") != 0)
        return std::string("no private /run: ") + std::strerror(errno);
    // Noted after the mount succeeds, so an early return further down still leaves the destructor
    // an exact list to undo.
    overlays_.push_back("/run");
    // The fresh tmpfs hides the system's /run, so the directory sshd expects there has to be made
    // again.
    fs::create_directories("/run/sshd");
    if (!fs::exists("/usr/sbin/sshd"))
        return "no OpenSSH server (scripts/install-deps test installs it)";
    const fs::path root = Root();
    const std::string keygen =
        "ssh-keygen -q -t ed25519 -N '' -f '" + (root / "hostkey").string() + "' >/dev/null";
    if (std::system(keygen.c_str()) != 0) return "ssh-keygen failed";
    if (!MakeKioskCopy(root / "menu-build", std::string(kRecipeMenu) + kAuditKioskTable))
        return "the kiosk copy was not made";
    // The rename below does not create parents, so sbin has to exist before the copy moves to its
    // final place.
    fs::create_directories(root / "sbin");
    fs::rename(root / "menu-build", Copy());

    // The visitor in the system's files, in this namespace only.
    systemPasswd_ = ReadText("/etc/passwd");
    // Both account files are read before the mounts below cover them. The password text is kept in
    // a member because Account starts from it at each call.
    const std::string group = ReadText("/etc/group");
    WriteFile(Etc() / "passwd", systemPasswd_);
    // Appends "fkaudit:x:4343:" and "fkstaff:x:4344:fkaudit", so the visitor has a group of its
    // own and is a listed member of a second one.
    WriteFile(Etc() / "group", group + kAuditVisitor + ":x:" + std::to_string(kAuditVisitorGid) +
                                   ":\nfkstaff:x:" + std::to_string(kAuditStaffGid) + ":" +
                                   kAuditVisitor + "\n");
    for (const char* file : {"passwd", "group"}) {
        const fs::path target = fs::path("/etc") / file;
        if (::mount((Etc() / file).c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return std::string("no overlay of ") + target.string() + ": " + std::strerror(errno);
        overlays_.push_back(target);
    }
    if (fs::exists("/etc/sudoers")) {
        WriteFile(Etc() / "sudoers", "root ALL=(ALL:ALL) ALL\n", fs::perms(0440));
        if (::mount((Etc() / "sudoers").c_str(), "/etc/sudoers", nullptr, MS_BIND, nullptr) != 0)
            return std::string("no overlay of /etc/sudoers: ") + std::strerror(errno);
        overlays_.push_back("/etc/sudoers");
    }
    files_.passwd = Etc() / "passwd";
    files_.group = Etc() / "group";
    files_.shells = Etc() / "shells";
    files_.sshdConfig = Etc() / "sshd_config";
    files_.at = root / "bin/at";
    files_.atAllow = Etc() / "at.allow";
    files_.atDeny = Etc() / "at.deny";
    files_.crontab = root / "bin/crontab";
    files_.cronAllow = Etc() / "cron.allow";
    files_.cronDeny = Etc() / "cron.deny";
    files_.lingerDirectory = root / "linger";
    files_.logind = root / "bin/systemd-logind";
    files_.logindConfig = Etc() / "logind.conf";
    files_.logindDropIns = {Etc() / "logind.conf.d"};
    files_.unitDirectories = {Etc() / "units"};
    files_.inittab = Etc() / "inittab";
    // Needs the paths above, since Restore writes through files_; it also adds the visitor's
    // password line, which the copy made earlier lacks.
    Restore();
    return "";
}

AuditDeployment::~AuditDeployment() {
    // The visitor leaves with the overlays; the next test's namespace starts clean.
    for (auto target = overlays_.rbegin(); target != overlays_.rend(); ++target)
        ::umount2(target->c_str(), MNT_DETACH);
}

// Replaces the visitor's line, as the file is rebuilt from the system's text plus one line. That
// text has to end in a newline, or the visitor would join the last account.
void AuditDeployment::Account(const std::string& home, const std::string& shell) {
    // Written in place: the overlay shows this file's own contents.
    std::ofstream(Etc() / "passwd", std::ios::binary | std::ios::trunc)
        << systemPasswd_ << kAuditVisitor << ":x:" << kAuditVisitorUid << ":" << kAuditVisitorGid
        << "::" << home << ":" << shell << "\n";
}

// The fixed lines precede `text`, so a Match block in `text` cannot take them in. The whole file
// is replaced: a case that still wants the sshd.d files must give the Include line again.
void AuditDeployment::SshdConfig(const std::string& text) {
    WriteFile(files_.sshdConfig,
              "HostKey " + (Root() / "hostkey").string() + "\nPidFile none\n" + text);
}

void AuditDeployment::Menu(const std::string& keys, const std::string& kiosk) {
    // A failed assertion returns from Menu here, so no code is set on a copy that was not made.
    ASSERT_TRUE(MakeKioskCopy(Copy(), (keys.empty() ? kRecipeMenu : keys) + kiosk));
    SetLevel3Code(Copy(), "owner");
    fs::permissions(Copy(), fs::perms(0755));
}

void AuditDeployment::Restore() {
    const fs::path root = Root();
    std::error_code ignored;
    // Missing entries are no error. The passwd, group and sudoers files are left out on purpose of
    // neither list: unlinking a mounted source would leave the overlay on the old file, deaf to
    // later writes.
    for (const char* gone : {"home", "linger", "etc/units", "etc/logind.conf.d", "bin"})
        fs::remove_all(root / gone, ignored);
    for (const char* gone : {"at.allow", "at.deny", "cron.allow", "cron.deny", "inittab"})
        fs::remove(Etc() / gone, ignored);
    // The recipe: a root-owned copy as the login shell, not in the shells file.
    for (const fs::path& dir : {root, root / "sbin", Etc()}) {
        ::chown(dir.c_str(), 0, 0);
        fs::permissions(dir, fs::perms(0755));
    }
    ::chown(Copy().c_str(), 0, 0);
    fs::permissions(Copy(), fs::perms(0755));
    Menu("", kAuditKioskTable);
    fs::create_directories(Home());
    fs::permissions(Home(), fs::perms(0755));
    Account(Home().string(), Copy().string());
    WriteFile(files_.shells, "/bin/sh\n/bin/bash\n");
    SshdConfig("Subsystem sftp /usr/lib/openssh/sftp-server\nInclude " +
               (Etc() / "sshd.d/*.conf").string() + "\n");
    // The Match block has its own file, so a case can swap it and keep the main configuration.
    WriteFile(Etc() / "sshd.d/kiosk.conf", std::string("Match User ") + kAuditVisitor +
                                               "\n    DisableForwarding yes\n    PermitTTY yes\n");
    // at and cron installed, and closed to the visitor; logind ends what is left.
    WriteFile(files_.at, "", fs::perms(0755));
    WriteFile(files_.crontab, "", fs::perms(0755));
    WriteFile(files_.logind, "", fs::perms(0755));
    // With no at.allow present the deny list decides, so the visitor is named in it; cron.allow
    // below works the other way, shutting out whoever it does not name.
    WriteFile(files_.atDeny, std::string("daemon\n") + kAuditVisitor + "\n");
    WriteFile(files_.cronAllow, "root\n");
    fs::create_directories(files_.lingerDirectory);
    WriteFile(files_.logindConfig, "[Login]\nKillUserProcesses=yes\n");
    // Units and drop-ins masked as a system has them: links to /dev/null.
    fs::create_directories(Etc() / "units/getty@tty3.service.d");
    fs::create_directories(Etc() / "logind.conf.d");
    fs::create_symlink("/dev/null", Etc() / "units/getty@tty1.service");
    fs::create_symlink("/dev/null", Etc() / "units/getty@tty3.service.d/masked.conf");
    fs::create_symlink("/dev/null", Etc() / "logind.conf.d/masked.conf");
    WriteFile(Etc() / "units/getty@.service",
              "[Service]\nExecStart=-/sbin/agetty -o '-p -- \\\\u' --noclear - $TERM\n");
}

std::string AuditDeployment::Audit(int& status) {
    std::FILE* out = std::tmpfile();
    // The audit writes to a stream, so a temporary file collects the report and is rewound before
    // it is read back.
    status = kiosk_check::CheckKiosk(kAuditVisitor, files_, out);
    std::rewind(out);
    std::string text;
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) text += static_cast<char>(c);
    std::fclose(out);
    return text;
}

}  // namespace fkmenu::kiosk_testing
