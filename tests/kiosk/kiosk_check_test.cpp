// --check-kiosk against the recipe's deployment, which passes, and against the same
// deployment with one mistake at a time: each gives its own line, FAIL or warn.
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kiosk/kiosk_audit_support.h"

namespace {

namespace fs = std::filesystem;
using namespace fkmenu::kiosk_testing;

// Gives each test its own deployment and the helpers for tables of mistakes. A table entry pairs a
// change with the report line it must cause; ExpectEachLine restores, applies, audits and
// compares, while SshdBlock and MenuStep build common changes.
class KioskCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests can rely on a
        // complete deployment.
        if (const std::string why = deployment_.Build(); !why.empty()) GTEST_SKIP() << why;
    }

    // The line of the report that holds `text`; empty when none does.
    static std::string LineWith(const std::string& report, const std::string& text) {
        // In "ok  a\nFAIL b\n" the text "b" is found at 11, the newline before it at 5, so the
        // line starts at 6 and "FAIL b" is returned.
        const size_t at = report.find(text);
        if (at == std::string::npos) return {};
        const size_t start = report.rfind('\n', at);
        const size_t from = start == std::string::npos ? 0 : start + 1;
        // When the last line has no newline the count becomes very large, and substr stops at the
        // end of the report.
        return report.substr(from, report.find('\n', at) - from);
    }

    // One mistake made on the recipe's deployment, and the line it must give.
    struct Mistake {
        const char* mistake;
        // Runs straight after Restore, so it can take the recipe's state for granted and need not
        // undo its change.
        std::function<void(AuditDeployment&)> make;
        const char* level;  // "FAIL" or "warn"
        // A fragment of the expected line; the first line that holds it is the one judged, so it
        // should be specific to the mistake.
        std::string says;
    };
    void ExpectEachLine(const std::vector<Mistake>& mistakes) {
        for (const Mistake& m : mistakes) {
            SCOPED_TRACE(m.mistake);
            // Clears the previous entry's change, so mistakes do not add up and their order in the
            // table does not matter.
            deployment_.Restore();
            m.make(deployment_);
            int status = -1;
            const std::string report = deployment_.Audit(status);
            const std::string line = LineWith(report, m.says);
            // A missing line ends the whole table, as the assertion returns from this function; a
            // wrong level or status below is recorded and the loop goes on.
            ASSERT_FALSE(line.empty()) << report;
            EXPECT_EQ(line.substr(0, 4), m.level) << report;
            // A warning leaves the status at 0, so a warn entry also fails if its change makes the
            // audit return 1 for some other reason.
            EXPECT_EQ(status, std::string(m.level) == "FAIL" ? 1 : 0) << report;
        }
    }

    // The recipe's Match block for the visitor replaced by one with `block`.
    static std::function<void(AuditDeployment&)> SshdBlock(const std::string& block) {
        // The block is captured by value because the returned function runs later, when the
        // argument is gone.
        return [block](AuditDeployment& d) {
            WriteFile(d.Etc() / "sshd.d/kiosk.conf",
                      std::string("Match User ") + kAuditVisitor + "\n" + block);
        };
    }
    // The menu with one key of `steps` (TOML strings) and a key with EXIT.
    static std::function<void(AuditDeployment&)> MenuStep(const std::string& steps) {
        // `steps` goes into the TOML array as it is, so the caller supplies the inner quotes and
        // commas. The F10 key keeps the warning about a missing EXIT out of these cases.
        return [steps](AuditDeployment& d) {
            d.Menu("[keys.Alt-F2]\ndescription = \"Step\"\nsteps = [" + steps +
                   "]\n[keys.F10]\ndescription = \"Leave\"\nsteps = [\"EXIT\"]\n");
        };
    }

    // Destroyed with the fixture after each test, which detaches its overlays.
    AuditDeployment deployment_;
};

// The baseline for the tables below: a line they provoke means something because the untouched
// deployment gives neither FAIL nor warn.
TEST_F(KioskCheckTest, TheRecipesDeploymentPasses) {
    int status = -1;
    const std::string report = deployment_.Audit(status);
    EXPECT_EQ(status, 0) << report;
    EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;
    EXPECT_EQ(report.find("warn"), std::string::npos) << report;
    // Absence of complaints could also mean that a check did not run, so a line from several of
    // the checks must be there.
    for (const char* says : {"is a root-owned kiosk copy", "sshd, asked for", "a step EXIT",
                             "at: fkaudit is in", "cron: fkaudit is not in"}) {
        EXPECT_NE(report.find(says), std::string::npos) << says << "\n" << report;
    }
}

// Mistakes in the login shell, the home and its login files.
TEST_F(KioskCheckTest, MistakesInTheLoginShellAndTheHome) {
    // Two entries call Menu with empty keys, which keeps the recipe's keys and changes the [kiosk]
    // table alone; with both arguments empty there is no table at all.
    ExpectEachLine({
        {"a login shell that is no kiosk copy",
         [](AuditDeployment& d) { d.Account(d.Home().string(), "/bin/sh"); }, "FAIL",
         "login shell /bin/sh is not a kiosk copy"},
        {"a copy of the menu without a [kiosk] table as login shell",
         [](AuditDeployment& d) { d.Menu("", ""); }, "FAIL",
         "is not a kiosk copy of the menu (its menu has no [kiosk] table)"},
        {"no idle logout", [](AuditDeployment& d) { d.Menu("", "[kiosk]\nlog = \"syslog\"\n"); },
         "warn", "idle_logout is 0"},
        {"a run log the visitor may write",
         [](AuditDeployment& d) {
             // Mode 0666 gives write permission to others, which is what the expected line reports
             // although root owns the file.
             WriteFile(d.Root() / "log.json", "", fs::perms(0666));
             d.Menu("", "[kiosk]\nidle_logout = 60\nlog = \"" + (d.Root() / "log.json").string() +
                            "\"\n");
         },
         "warn", "log.json is writable by others, who can change its records"},
        {"master codes in the [kiosk] table",
         [](AuditDeployment& d) {
             // An idle_logout other than 0 is kept here, so the master codes are the one thing
             // changed for the worse.
             d.Menu("", "[kiosk]\nidle_logout = 60\nmaster_codes = [\"OPEN1\"]\n");
         },
         "warn", "has master codes: whoever knows one"},
        {"a login shell of the visitor's",
         [](AuditDeployment& d) {
             // A failed assertion in such a function leaves the function alone; ExpectEachLine
             // still audits afterwards.
             ASSERT_EQ(chown(d.Copy().c_str(), kAuditVisitorUid, kAuditVisitorGid), 0);
         },
         "FAIL", "sbin/kiosk-menu is owned by fkaudit"},
        {"a directory above the login shell writable by a group of the visitor",
         [](AuditDeployment& d) {
             // Root stays the owner. The visitor gets in through the staff group, which the
             // overlaid group file lists it in, and the group write bit set on the next line.
             ASSERT_EQ(chown((d.Root() / "sbin").c_str(), 0, kAuditStaffGid), 0);
             fs::permissions(d.Root() / "sbin", fs::perms(0775));
         },
         "FAIL", "sbin is writable by group"},
        {"the login shell in the shells file",
         [](AuditDeployment& d) {
             // For a caller other than root, su honours -s when the target's own shell is in the
             // shells file, so listing the kiosk copy there opens the way to /bin/sh.
             WriteFile(d.Files().shells, "/bin/sh\n" + d.Copy().string() + "\n");
         },
         "FAIL", "su -s /bin/sh fkaudit then gives a shell"},
        {"a home of the visitor's",
         [](AuditDeployment& d) {
             ASSERT_EQ(chown(d.Home().c_str(), kAuditVisitorUid, kAuditVisitorGid), 0);
         },
         "FAIL", "/home is owned by fkaudit, who can replace it"},
        {"a .pam_environment anyone may write",
         [](AuditDeployment& d) { WriteFile(d.Home() / ".pam_environment", "", fs::perms(0666)); },
         "FAIL", "home/.pam_environment is writable by others"},
        {"a .ssh of the visitor's",
         [](AuditDeployment& d) {
             // The directory itself changes hands here, with no file in it, so the audit has to
             // look at .ssh and not just at its contents.
             fs::create_directories(d.Home() / ".ssh");
             ASSERT_EQ(chown((d.Home() / ".ssh").c_str(), kAuditVisitorUid, kAuditVisitorGid), 0);
         },
         "FAIL", "home/.ssh is owned by fkaudit"},
        {"a .profile that links to a file of the visitor's",
         [](AuditDeployment& d) {
             WriteFile(d.Root() / "visitors-file", "");
             // The link made next belongs to root and its target to the visitor, so the audit has
             // to follow the link. The expected line still names .profile, not the target.
             ASSERT_EQ(chown((d.Root() / "visitors-file").c_str(), kAuditVisitorUid, 0), 0);
             fs::create_symlink(d.Root() / "visitors-file", d.Home() / ".profile");
         },
         "FAIL", "home/.profile is owned by fkaudit"},
        {"a .bashrc of the visitor's",
         [](AuditDeployment& d) {
             WriteFile(d.Home() / ".bashrc", "");
             ASSERT_EQ(chown((d.Home() / ".bashrc").c_str(), kAuditVisitorUid, 0), 0);
         },
         "FAIL", "home/.bashrc is owned by fkaudit"},
    });
}

// Mistakes in the menu: its codes and what its steps start.
TEST_F(KioskCheckTest, MistakesInTheMenu) {
    // The step entries vary what a command looks like: vim.basic is recognised behind its full
    // path, and $h is read in one step and used in the next, so typed input has to be followed
    // across the steps of a key.
    ExpectEachLine({
        {"a blank level-3 code", [](AuditDeployment& d) { SetLevel3Code(d.Copy(), ""); }, "FAIL",
         "level-3 access code is blank"},
        {"a step that pages with more", MenuStep("\"cat notes | more\""), "FAIL",
         "key Alt-F2: more a pager with a ! command"},
        {"a step that edits with vim by its path", MenuStep("\"/usr/bin/vim.basic notes\""), "FAIL",
         "key Alt-F2: vim.basic an editor"},
        {"a step that passes typed input without --",
         MenuStep("\"read -p 'Host: ' h\", \"ping -c 1 \\\"$h\\\"\""), "FAIL",
         "key Alt-F2: ping is given what the visitor types ($h) without --"},
        {"a step that runs what is typed", MenuStep("\"read c; $c\""), "FAIL",
         "is what the visitor types ($c), run as a command"},
        {"no key ends the session",
         [](AuditDeployment& d) {
             // Replaces the recipe's keys with F1 alone, which drops the EXIT step on F10.
             d.Menu("[keys.F1]\ndescription = \"Date\"\nsteps = [\"date\"]\n");
         },
         "warn", "no key has a step EXIT"},
    });
}

// Mistakes in sshd's effective settings for the visitor.
TEST_F(KioskCheckTest, MistakesInSshd) {
    // The forwarding entries turn off the other kinds one by one, so X11 or the tunnel is what
    // remains to report; the rest keep DisableForwarding so that their own setting is the mistake.
    ExpectEachLine({
        {"sshd forwards for the visitor",
         [](AuditDeployment& d) {
             // The block now matches guest, so its DisableForwarding does not reach fkaudit and
             // sshd's default, which allows TCP forwarding, applies.
             WriteFile(d.Etc() / "sshd.d/kiosk.conf", "Match User guest\n DisableForwarding yes\n");
         },
         "FAIL", "fkaudit may forward TCP"},
        {"sshd forwards X11 alone",
         SshdBlock(" AllowTcpForwarding no\n AllowAgentForwarding no\n"
                   " AllowStreamLocalForwarding no\n X11Forwarding yes\n"),
         "FAIL", "fkaudit may forward X11 (X11Forwarding): add"},
        {"sshd tunnels",
         SshdBlock(" AllowTcpForwarding no\n AllowAgentForwarding no\n"
                   " AllowStreamLocalForwarding no\n PermitTunnel yes\n"),
         "FAIL", "may forward tunnel (PermitTunnel yes)"},
        {"sshd reads the user's environment",
         [](AuditDeployment& d) {
             // SshdConfig replaces the whole file, so the Include is repeated to keep the recipe's
             // Match block in force.
             d.SshdConfig("PermitUserEnvironment yes\nInclude " +
                          (d.Etc() / "sshd.d/*.conf").string() + "\n");
         },
         "FAIL", "PermitUserEnvironment yes lets fkaudit"},
        {"sshd serves sftp itself",
         [](AuditDeployment& d) {
             // No Include here, so the Match block is written out. It comes after Subsystem, since
             // lines below a Match belong to that block.
             d.SshdConfig("Subsystem sftp internal-sftp\nMatch User " + std::string(kAuditVisitor) +
                          "\n DisableForwarding yes\n");
         },
         "FAIL", "Subsystem sftp internal-sftp serves files to fkaudit"},
        {"sshd forces a command that is not the kiosk",
         SshdBlock(" DisableForwarding yes\n ForceCommand /usr/bin/date\n"), "FAIL",
         "ForceCommand /usr/bin/date for fkaudit is not the kiosk"},
        {"sshd gives no terminal", SshdBlock(" DisableForwarding yes\n PermitTTY no\n"), "FAIL",
         "PermitTTY no for fkaudit"},
        {"sshd cannot read its configuration",
         [](AuditDeployment& d) { d.SshdConfig("NoSuchKeyword yes\n"); }, "FAIL",
         "the login daemon's settings cannot be checked"},
    });
}

// Mistakes in what runs commands beside the login, and the consoles.
TEST_F(KioskCheckTest, MistakesInTheDoorsBesideTheLogin) {
    // In the at.allow entry the visitor is still in at.deny, so the case also shows that the allow
    // file wins when both exist.
    ExpectEachLine({
        {"at open to the visitor",
         [](AuditDeployment& d) { WriteFile(d.Files().atDeny, "daemon\n"); }, "FAIL",
         "at is open to fkaudit (not in"},
        {"at allowed by name",
         [](AuditDeployment& d) { WriteFile(d.Files().atAllow, "fkaudit\n"); }, "FAIL",
         "at.allow lets fkaudit use at"},
        {"cron open to everyone", [](AuditDeployment& d) { fs::remove(d.Files().cronAllow); },
         "FAIL", "cron is open to every user"},
        {"a getty that logs the visitor in",
         [](AuditDeployment& d) {
             // In a systemd drop-in the empty ExecStart= clears the template's command before the
             // next line sets the one with --autologin.
             WriteFile(d.Etc() / "units/getty@tty2.service.d/autologin.conf",
                       "[Service]\nExecStart=\nExecStart=-/sbin/agetty --autologin fkaudit "
                       "--noclear %I $TERM\n");
         },
         "FAIL", "autologin.conf logs fkaudit in on a console"},
        {"an inittab line that logs the visitor in",
         [](AuditDeployment& d) {
             // The inittab fields are id, runlevels, action and process; here the short option -a
             // names the account to log in.
             WriteFile(d.Files().inittab, "2:23:respawn:/sbin/getty -a fkaudit 38400 tty2\n");
         },
         "FAIL", "inittab logs fkaudit in on a console"},
        {"the visitor lingers",
         [](AuditDeployment& d) { WriteFile(d.Files().lingerDirectory / kAuditVisitor, ""); },
         "FAIL", "fkaudit lingers"},
        {"logind leaves processes running",
         [](AuditDeployment& d) {
             // The drop-in overrides the KillUserProcesses=yes that Restore put in the main file.
             WriteFile(d.Etc() / "logind.conf.d/keep.conf", "[Login]\nKillUserProcesses=no\n");
         },
         "warn", "KillUserProcesses is off"},
    });
}

TEST_F(KioskCheckTest, SudoRulesForTheVisitorFail) {
    if (!fs::exists("/usr/bin/sudo"))
        GTEST_SKIP() << "no sudo (scripts/install-deps test installs it)";
    // Written in place, so the overlay on /etc/sudoers shows the new rule to sudo. Mode 0440 is
    // repeated because WriteFile would otherwise set 0644.
    WriteFile(deployment_.Etc() / "sudoers",
              "root ALL=(ALL:ALL) ALL\nfkaudit ALL=(ALL) NOPASSWD: /usr/bin/id\n", fs::perms(0440));
    int status = -1;
    const std::string report = deployment_.Audit(status);
    // If no line matches, LineWith gives an empty string and substr of it is empty too, so the
    // check fails with the report instead of throwing.
    EXPECT_EQ(LineWith(report, "sudo lets fkaudit run commands").substr(0, 4), "FAIL") << report;
    EXPECT_NE(report.find("/usr/bin/id"), std::string::npos) << report;
    EXPECT_EQ(status, 1);
}

// The option's row audits the system's own files: here the deployment's, shown at
// the system's places in this mount namespace only.
TEST_F(KioskCheckTest, TheExecutableAuditsTheSystemsOwnFiles) {
    if (!fs::exists("/etc/ssh/sshd_config")) GTEST_SKIP() << "no /etc/ssh/sshd_config to overlay";
    // The child started below inherits this mount namespace, so it finds the test's configuration
    // at the system path, beside the account files that Build overlaid.
    ASSERT_EQ(mount(deployment_.Files().sshdConfig.c_str(), "/etc/ssh/sshd_config", nullptr,
                    MS_BIND, nullptr),
              0);
    const std::string command =
        std::string(FKMENU_BUILT_BINARY) + " --check-kiosk " + kAuditVisitor + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string report;
    // Reads to the end of the output before pclose waits for the child, so a long report cannot
    // block it on a full pipe.
    for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe)) report += static_cast<char>(c);
    pclose(pipe);
    // This mount is not in overlays_, so the destructor would not detach it.
    umount2("/etc/ssh/sshd_config", MNT_DETACH);
    // The exit status is not checked: the at, cron and logind files are not overlaid, so their
    // results depend on the machine. These four lines rest on what the test provides.
    for (const char* says :
         {"is a root-owned kiosk copy that fkaudit cannot change", "the level-3 access code is set",
          "and its login files", "sshd, asked for fkaudit"}) {
        // The level is padded to four characters, so "ok" is compared with two spaces after it.
        EXPECT_EQ(LineWith(report, says).substr(0, 4), "ok  ") << says << "\n" << report;
    }
}

// An unknown name returns 2, apart from the 1 for an audit that found a FAIL, which is what root
// gets.
TEST_F(KioskCheckTest, NoSuchUserAndRootAreNoVisitors) {
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(fkmenu::kiosk_check::CheckKiosk("nobody-here", deployment_.Files(), out), 2);
    EXPECT_EQ(fkmenu::kiosk_check::CheckKiosk("root", deployment_.Files(), out), 1);
    std::rewind(out);
    char line[200] = {};
    ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
    // Both calls share one stream and this is its first line, so the unknown user must have left
    // nothing in it. The expected text is exactly 20 characters long.
    EXPECT_EQ(std::string(line).substr(0, 20), "FAIL  root has uid 0");
    std::fclose(out);
}

}  // namespace
