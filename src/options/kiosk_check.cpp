/*
 * Audits one account's login shell, the menu inside it and its home, then hands over to the sshd
 * and door checks and turns the findings into an exit status. CheckKiosk finds the account and its
 * groups first, because the write tests compare owners and modes against them. One Audit carries
 * the account, the report, the file cache and the time budget through the checks. CheckLoginShell
 * goes on to CheckMenu only once the shell has proved to be a kiosk copy.
 */
#include "options/kiosk_check.h"

#include <array>
#include <charconv>
#include <optional>
#include <vector>

#include "common/text.h"
#include "host/path_facts.h"
#include "host/text_file.h"
#include "options/kiosk_steps.h"
#include "options/private/kiosk_audit.h"
#include "store/block_layout.h"
#include "store/security_records.h"
#include "store/text/menu_text.h"

namespace fkmenu::kiosk_check {
namespace {

namespace fs = std::filesystem;
namespace layout = store::layout;

// The files a login reads from the home directory, or that let the visitor into
// the next login: none of them may be the visitor's to write.
// clang-format off
static constexpr std::array<std::string_view, 11> kLoginFiles = {
    ".pam_environment", ".ssh", ".ssh/rc", ".ssh/environment", ".ssh/authorized_keys",
    ".ssh/authorized_keys2", ".profile", ".bashrc", ".bash_profile", ".bash_login", ".login",
};
// clang-format on
static_assert(kLoginFiles.size() == 11);

// A home or a login shell longer than this is no path the system could use.
constexpr size_t kLongestPath = 4096;

// The groups `account` belongs to: its own and those that list it.
std::set<unsigned> GroupsOf(const host::Account& account, const FileText& groupFile) {
    // The account's own group comes from its passwd line, since the group file need not list a
    // user under that group. If the group file was refused, its text is empty and only this group
    // remains.
    std::set<unsigned> groups = {account.gid};
    for (const std::string_view line : host::LinesOf(groupFile.text)) {
        // name:x:gid:member,member
        const std::vector<std::string_view> fields = host::SplitOn(line, ':');
        if (fields.size() < 4) continue;
        for (const std::string_view member : host::SplitOn(fields[3], ',')) {
            unsigned gid = 0;
            const auto [end, error] =
                std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), gid);
            // For bob, "video:x:44:anna,bob" adds 44. A gid that is no number, or too large for
            // unsigned, adds nothing.
            if (member == account.name && error == std::errc()) groups.insert(gid);
        }
    }
    return groups;
}

// Why `who` may write `path` ("owned by ...", "writable by group", "writable by
// others"); empty when not. Root may write everything, which is no finding. A
// link is no finding in itself, only its target where `followLink`.
std::string WritableBy(const fs::path& path, const Who& who, bool followLink = false) {
    const std::optional<host::PathFacts> facts = host::FactsOf(path, followLink);
    if (!facts || facts->isLink) return {};
    // Ownership is tested before the mode bits: an owner can give himself write permission at any
    // time, so even a file of mode 444 counts as his to change.
    if (facts->uid == who.account.uid) return "owned by " + who.account.name;
    // The group bit counts only for a group the visitor is in. A root:root directory of mode 1777
    // passes here for a visitor outside group 0, and the sticky test below then clears it.
    if (facts->groupWritable && who.groups.contains(facts->gid)) return "writable by group";
    if (facts->othersWritable) {
        // The sticky bit lets others add files, not replace those of others.
        if (facts->isDirectory && facts->sticky) return {};
        return "writable by others";
    }
    return {};
}

// The path and every directory above it, for a check of who may replace them.
bool CheckPathNotWritable(Report& report, const fs::path& path, const Who& who,
                          const std::string& what) {
    bool clean = true;
    // Whoever may write a directory can swap what is in it, so /opt/kiosk/menu is checked as
    // itself, then /opt/kiosk, /opt and /. Each step gets its own line; the walk does not stop at
    // the first finding.
    for (fs::path p = path; !p.empty(); p = p.parent_path()) {
        if (const std::string why = WritableBy(p, who); !why.empty()) {
            std::string line = what;
            line += ": " + p.string() + " is " + why;
            report.Fail(line + ", who can replace it: make it root's, mode 755 (or 555)");
            clean = false;
        }
        // The parent of "/" is "/" again, so without this the loop would not end for an absolute
        // path.
        if (p == p.root_path()) break;
    }
    return clean;
}

void CheckLoginShell(Audit& audit) {
    const std::string& shell = audit.who.account.shell;
    const std::string& user = audit.who.account.name;
    std::string why;
    // Everything after this judges a kiosk copy, so another shell gets this one finding and no
    // more.
    if (!IsKioskCopy(audit, shell, why)) {
        audit.report.Fail("login shell " + shell + " is not a kiosk copy of the menu (" + why +
                          "): make the root-owned kiosk copy itself " + user +
                          "'s login shell (usermod -s)");
        return;
    }
    const std::optional<host::PathFacts> facts = host::FactsOf(shell, true);
    if (!facts || facts->uid != 0) {
        audit.report.Fail("login shell " + shell + " is not root's: chown root:root it");
    }
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(shell, ec);
    bool clean = CheckPathNotWritable(audit.report, shell, audit.who, "login shell");
    // A shell reached through links has a second chain of directories to check. The call stands
    // before `&& clean` so that it runs, and reports, even when the first walk has already failed.
    if (!ec && real != fs::path(shell))
        clean = CheckPathNotWritable(audit.report, real, audit.who, "login shell") && clean;
    // The uid is asked again because the walks look only at what the visitor may write: a copy
    // owned by some third user passes them but is not root's.
    if (clean && facts && facts->uid == 0)
        audit.report.Ok("login shell " + shell + " is a root-owned kiosk copy that " + user +
                        " cannot change");
    const FileText& shells = audit.read.Text(audit.files.shells);
    // Both the path as the account line has it and the path with its links resolved are looked up,
    // since the list may name either. A refused list has already been reported by Text, so it gets
    // no "ok" below.
    if (ListsName(shells.text, shell) || (!ec && ListsName(shells.text, real.string()))) {
        audit.report.Fail(shell + " is listed in " + audit.files.shells.string() +
                          ": su -s /bin/sh " + user + " then gives a shell; remove the line");
    } else if (shells.state != FileText::State::Refused) {
        audit.report.Ok(shell + " is not listed in " + audit.files.shells.string() +
                        " (su -s and chsh are refused)");
    }
    CheckMenu(audit, shell);
}

void CheckHome(Audit& audit) {
    const fs::path home = audit.who.account.home;
    const std::string& user = audit.who.account.name;
    const std::optional<host::PathFacts> facts = host::FactsOf(home, true);
    if (!facts) {
        audit.report.Ok("home " + home.string() + " does not exist");
        return;
    }
    if (!facts->isDirectory) {
        audit.report.Fail("home " + home.string() + " is not a directory: give " + user +
                          " a root-owned directory as home");
        return;
    }
    bool clean = CheckPathNotWritable(audit.report, home, audit.who, "home");
    // A missing file gives no reason and so no finding. Any finding clears `clean`, which keeps
    // back the single "ok" for the home and its files.
    for (const std::string_view name : kLoginFiles) {
        const fs::path file = home / name;
        // A root-owned link to a file of the visitor's is that file.
        if (const std::string why = WritableBy(file, audit.who, true); !why.empty()) {
            audit.report.Fail(file.string() + " is " + why + ": a login reads it; make it " +
                              "root's or remove it");
            clean = false;
        }
    }
    if (clean) {
        audit.report.Ok("home " + home.string() +
                        " and its login files (.pam_environment, "
                        ".ssh/, .profile, .bashrc, ...) are not " +
                        user + "'s to change");
    }
}

// The code is spread over the records: record j holds its character j, with one position for each
// level. A code of blanks only is trimmed to an empty string, which is how CheckMenu tells that
// none is set.
std::string CodeOfLevel(const layout::Image& image, int level) {
    std::string code;
    for (int j = 0; j < store::security::kRecords; ++j) {
        // Positions count from 1, so position 1 is the byte at the record's own offset.
        const uint32_t at = layout::SecurityRecord(j).offset +
                            static_cast<uint32_t>(store::security::Position(j, level) - 1);
        code += static_cast<char>(store::security::DecodeCharacter(j, image[at]));
    }
    return common::Trim(code);
}

// A key's steps lie in two fields, read in order, and empty slots stay in the list as empty
// strings. With a field of 60 bytes and slots of 20, the slots start at 0, 20 and 40. The length
// must be a multiple of a slot size above zero, or the loop would read past the field or not end.
std::vector<std::string> StepsOf(const layout::Image& image, int key) {
    std::vector<std::string> steps;
    for (int half = 0; half < 2; ++half) {
        const layout::Field field = layout::KeyRecordHalf(key, half);
        for (uint32_t at = 0; at < field.length; at += field.slotBytes) {
            const auto* first = reinterpret_cast<const char*>(image.data() + field.offset + at);
            steps.push_back(common::Trim(std::string(first, field.slotBytes)));
        }
    }
    return steps;
}

// The account's line, read within the bound; nothing when there is none.
std::optional<host::Account> FindAccount(AuditFiles& read, const SystemFiles& files,
                                         const std::string& user) {
    const FileText& passwd = read.Text(files.passwd, kMostAccountBytes);
    for (const std::string_view line : host::LinesOf(passwd.text)) {
        // The colon belongs to the match: "bob:" does not find "bobby:x:...". A matching line that
        // cannot be parsed is passed over and the search goes on.
        if (!line.starts_with(user + ":")) continue;
        if (std::optional<host::Account> account = host::ParsePasswordLine(line)) return account;
    }
    return std::nullopt;
}

// The [kiosk] table's settings that a person must weigh.
void CheckKioskSettings(Audit& audit, const store::KioskSettings& kiosk) {
    if (!kiosk.masterCodes.empty()) {
        audit.report.Warn(
            "the kiosk copy's [kiosk] table has master codes: whoever knows one "
            "can change the menu");
    } else {
        audit.report.Ok("the kiosk copy has no master codes");
    }
    if (kiosk.idleLogoutSeconds == 0) {
        audit.report.Warn("idle_logout is 0: a session left open stays open for the next person");
    }
    // "syslog" is a keyword and no path; without this test it would be looked up as a file of that
    // name in the current directory.
    if (!kiosk.log.empty() && kiosk.log != "syslog") {
        if (const std::string why = WritableBy(kiosk.log, audit.who, true); !why.empty()) {
            audit.report.Warn("the run log " + kiosk.log + " is " + why +
                              ", who can change its records: log to syslog for an audit trail");
        }
    }
}

}  // namespace

// CheckLoginShell has already loaded the copy, so CopyOf answers from its cache and the menu
// judged here is the one that passed there. Without a menu nothing is reported.
void CheckMenu(Audit& audit, const fs::path& copy) {
    const AuditFiles::Copy& kioskCopy = audit.read.CopyOf(copy);
    const std::optional<layout::Image>& image = kioskCopy.menu;
    if (!image) return;
    if (kioskCopy.kiosk) CheckKioskSettings(audit, *kioskCopy.kiosk);
    if (CodeOfLevel(*image, 3).empty()) {
        audit.report.Fail(
            "the level-3 access code is blank: any keystroke opens programming mode; "
            "set one (Tab, then Alt-End at the key question)");
    } else {
        audit.report.Ok("the level-3 access code is set");
    }
    bool anyExit = false;
    bool anyEscape = false;
    for (int key = 0; key < layout::kKeys; ++key) {
        const std::vector<std::string> steps = StepsOf(*image, key);
        for (const std::string& step : steps) anyExit = anyExit || step == "EXIT";
        // The key's steps are handed over together, in order, and one key may give several
        // findings. The "ok" after the loop is said only when no key gave one.
        for (const StepFinding& finding : FindingsOfSteps(steps)) {
            audit.report.Fail("key " + std::string(store::KeyName(key)) + ": " + finding.program +
                              " " + finding.why);
            anyEscape = true;
        }
    }
    if (!anyEscape)
        audit.report.Ok(
            "no key starts a program with a shell escape or passes typed input "
            "without --");
    if (anyExit) {
        audit.report.Ok("a key ends the session (a step EXIT)");
    } else {
        audit.report.Warn(
            "no key has a step EXIT: the session ends only by the idle logout or a hang-up");
    }
}

int CheckKiosk(const std::string& user, const SystemFiles& files, std::FILE* out) {
    Report report(out);
    AuditFiles read(report);
    const std::optional<host::Account> account = FindAccount(read, files, user);
    // A refused passwd file ends here too: Text has reported it and left no lines, so no account
    // is found and the status is 2, not 1.
    if (!account) {
        std::fprintf(stderr, "fkmenu: no user \"%s\" in %s\n", user.c_str(), files.passwd.c_str());
        return 2;
    }
    // The lengths are checked before either string is used as a path: 4096 bytes pass, 4097 are
    // refused.
    if (account->home.size() > kLongestPath || account->shell.size() > kLongestPath) {
        report.Fail("refused " + user + "'s line of " + files.passwd.string() +
                    ": its home or login shell is longer than " + std::to_string(kLongestPath) +
                    " bytes");
        return 1;
    }
    // With uid 0 the owner test in WritableBy would match every root-owned file, and the findings
    // would say nothing about a visitor.
    if (account->uid == 0) {
        report.Fail(user +
                    " has uid 0: a kiosk's visitor must be an account of its own, never "
                    "root's");
        return 1;
    }
    const Who who{*account, GroupsOf(*account, read.Text(files.group, kMostAccountBytes))};
    // One budget serves the whole audit, so time spent on asking sshd is no longer there for sudo.
    host::CommandBudget budget(files.timeLimit);
    Audit audit{files, who, report, read, budget};
    CheckLoginShell(audit);
    CheckHome(audit);
    CheckSshd(audit);
    CheckDoors(audit);
    // Asked last, when all checks have had their turn. Running out is a failure, so an audit cut
    // short cannot end with status 0. The default of 30000 ms is printed as 30 s.
    if (budget.Spent()) {
        report.Fail("the audit's " + std::to_string(files.timeLimit.count() / 1000) +
                    " s ran out: what it had still to ask was not asked");
    }
    return report.Failed() ? 1 : 0;
}

}  // namespace fkmenu::kiosk_check
