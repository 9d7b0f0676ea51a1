// The kiosk audit's doors beside the login: what runs commands for the visitor
// outside the kiosk's session and its containment (sudo, at, cron, the user's own
// service manager), and a console that logs the visitor in without a password.
#include <algorithm>
#include <vector>

#include "common/text.h"
#include "host/path_facts.h"
#include "host/text_file.h"
#include "options/private/kiosk_audit.h"

namespace fkmenu::kiosk_check {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The bounds of the one question to sudo: ten seconds, within the audit's shared time, and 65536
// bytes of output.
constexpr std::chrono::milliseconds kMostSudoTime = 10s;
constexpr size_t kMostSudoBytes = size_t{64} << 10;

bool Exists(const fs::path& path) {
    return host::FactsOf(path, true).has_value();
}

// Sorts sudo's answer into three cases: nothing allowed, some rules, or no usable answer. The last
// is a failure, so a question that went wrong is not taken for a user without rules.
void CheckSudo(Audit& audit) {
    const std::string& user = audit.who.account.name;
    if (!Exists(audit.files.sudo)) {
        audit.report.Ok("sudo is not installed (no " + audit.files.sudo.string() +
                        "): nothing to ask it");
        return;
    }
    // -n keeps sudo from prompting for a password, -l lists the rules instead of running anything,
    // and -U asks about the visitor rather than about whoever runs the audit.
    const host::CommandAnswer answer = audit.budget.Run(
        {audit.files.sudo.string(), "-n", "-l", "-U", user}, kMostSudoTime, kMostSudoBytes);
    const std::string& said = answer.output;
    // The exit status alone does not tell the first two cases apart, so each also needs its phrase
    // in the output. Status 0 with neither phrase falls through to the last branch.
    if (answer.exitStatus == 0 && said.find(" is not allowed to run sudo") != std::string::npos) {
        audit.report.Ok("sudo -l -U " + user + ": nothing allowed");
    } else if (answer.exitStatus == 0 && said.find(" may run the following") != std::string::npos) {
        // The rules follow the line that announces them, one per indented line.
        std::string rules;
        // Set at the end of each round, so the announcing line itself is not taken as a rule. If "
        // (root) /bin/ls" and "    (root) /bin/cat" follow it, `rules` becomes "(root) /bin/ls;
        // (root) /bin/cat".
        bool listed = false;
        for (const std::string_view line : host::LinesOf(said)) {
            // A blank line must be skipped: find_first_not_of would find nothing and substr would
            // throw. The length is tested before a rule is added, so the text can pass 300: at
            // 290, a rule of 40 still goes in and makes 332 with its separator.
            if (listed && !host::WordsOf(line).empty() && rules.size() < 300) {
                rules += (rules.empty() ? "" : "; ") +
                         common::Trim(std::string(line.substr(line.find_first_not_of(" \t"))));
            }
            listed = listed || line.find(" may run the following") != std::string_view::npos;
        }
        audit.report.Fail("sudo lets " + user + " run commands (" + rules +
                          "): remove its rules from /etc/sudoers and /etc/sudoers.d");
    } else {
        // Only the last error line is quoted, and back() needs the test for an empty list.
        const std::vector<std::string_view> errors = host::LinesOf(answer.errors);
        audit.report.Fail(
            "sudo -l -U " + user + " could not be asked" +
            (errors.empty() ? std::string() : " (" + std::string(errors.back()) + ")") +
            ": run the audit as root");
    }
}

// at(1) and crontab(1) read the same kind of list: with an allow file only those
// listed may, else with a deny file all but those listed, else `withNeither`.
void CheckAllowList(Audit& audit, std::string_view what, const fs::path& program,
                    const fs::path& allow, const fs::path& deny, bool openWithNeither) {
    const std::string& user = audit.who.account.name;
    const std::string name(what);
    if (!Exists(program)) {
        audit.report.Ok(name + " is not installed (no " + program.string() + ")");
        return;
    }
    const FileText& allowed = audit.read.Text(allow);
    // A refused allow file ends the check, already reported by Text. Going on to the deny file
    // would judge the user as if there were no allow file.
    if (allowed.state == FileText::State::Refused) return;
    // An allow file that was read decides alone, and the deny file is not opened. If it is empty
    // it lists nobody, so the user is kept out.
    if (allowed.Read()) {
        if (ListsName(allowed.text, user)) {
            audit.report.Fail(allow.string() + " lets " + user + " use " + name +
                              ", which runs commands outside the kiosk's session: remove the line");
        } else {
            audit.report.Ok(name + ": " + user + " is not in " + allow.string());
        }
        return;
    }
    const FileText& denied = audit.read.Text(deny);
    if (denied.state == FileText::State::Refused) return;
    // An empty deny file is the opposite case: it keeps nobody out, so the user is reported as
    // having access.
    if (denied.Read()) {
        if (ListsName(denied.text, user)) {
            audit.report.Ok(name + ": " + user + " is in " + deny.string());
        } else {
            audit.report.Fail(name + " is open to " + user + " (not in " + deny.string() +
                              "), and runs commands outside the kiosk's session: add " + user +
                              " to it");
        }
        return;
    }
    // Reached only when neither file was read nor refused, so the program's own default decides.
    if (openWithNeither) {
        audit.report.Fail(name + " is open to every user (no " + allow.string() + " or " +
                          deny.string() + "): add " + user + " to " + deny.string());
    } else {
        audit.report.Ok(name + ": only root (no " + allow.string() + " or " + deny.string() + ")");
    }
}

// Whether a getty or inittab line logs `user` in by itself (--autologin USER, -a USER).
bool AutologinFor(std::string_view text, const std::string& user) {
    for (const std::string_view line : host::LinesOf(text)) {
        const std::vector<std::string_view> words = host::WordsOf(line);
        for (size_t i = 0; i < words.size(); ++i) {
            const std::string_view word = words[i];
            // In "ExecStart=-/sbin/agetty --autologin bob tty1" word 1 is the option and word 2
            // the user, so bob matches. The bound on i + 1 covers an option that ends the line.
            // Names are compared whole, so "bobby" is no match for bob.
            const bool next = (word == "--autologin" || word == "-a") && i + 1 < words.size() &&
                              words[i + 1] == user;
            if (next || word == "--autologin=" + user) return true;
        }
    }
    return false;
}

// The getty units and their drop-ins in the unit directories, one level down.
void CheckGetty(Audit& audit) {
    const std::string& user = audit.who.account.name;
    std::vector<std::string> found;
    // Files are collected first and reported at the end, so the "ok" is said only when none of the
    // places named the user.
    auto look = [&](const fs::path& file) {
        const FileText& unit = audit.read.Text(file);
        if (unit.Read() && AutologinFor(unit.text, user)) found.push_back(file.string());
    };
    for (const fs::path& directory : audit.files.unitDirectories) {
        std::error_code ec;
        // The error_code forms do not throw: a unit directory that does not exist sets `ec`, and
        // the loop is passed over without a finding.
        for (fs::directory_iterator entry(directory, ec), end; !ec && entry != end;
             entry.increment(ec)) {
            const std::string name = entry->path().filename().string();
            if (name.find("getty") == std::string::npos) continue;
            if (entry->is_directory(ec)) {
                std::error_code inner;
                for (fs::directory_iterator dropIn(entry->path(), inner), last;
                     !inner && dropIn != last; dropIn.increment(inner)) {
                    // A drop-in masked by a link to /dev/null is no file to read.
                    if (dropIn->path().extension() == ".conf" && dropIn->is_regular_file(inner))
                        look(dropIn->path());
                }
            } else if (entry->is_regular_file(ec)) {
                look(entry->path());
            }
        }
    }
    if (const FileText& inittab = audit.read.Text(audit.files.inittab);
        inittab.Read() && AutologinFor(inittab.text, user))
        found.push_back(audit.files.inittab.string());
    for (const std::string& file : found) {
        std::string line = file;
        line += " logs " + user;
        audit.report.Fail(line + " in on a console without a password (autologin): remove it");
    }
    if (found.empty()) audit.report.Ok("no getty logs " + user + " in by itself (autologin)");
}

// The last KillUserProcesses= of logind's files in the order it reads them.
void CheckLogind(Audit& audit) {
    if (!Exists(audit.files.logind)) {
        audit.report.Ok("no " + audit.files.logind.string() + ": no login manager to ask");
        return;
    }
    // Counts as off until a file sets it, so a system whose files do not mention the key gets the
    // warning.
    std::string value = "no";
    std::vector<fs::path> configs = {audit.files.logindConfig};
    for (const fs::path& directory : audit.files.logindDropIns) {
        std::vector<fs::path> dropIns;
        std::error_code ec;
        for (fs::directory_iterator entry(directory, ec), end; !ec && entry != end;
             entry.increment(ec)) {
            if (entry->path().extension() == ".conf" && entry->is_regular_file(ec))
                dropIns.push_back(entry->path());
        }
        // A directory iterator gives its entries in no fixed order, and the last assignment wins
        // below. Sorting puts 10-a.conf before 50-b.conf, so the result does not depend on the
        // file system.
        std::sort(dropIns.begin(), dropIns.end());
        configs.insert(configs.end(), dropIns.begin(), dropIns.end());
    }
    // Missing and refused files have no text here, so they leave `value` as it was.
    for (const fs::path& config : configs) {
        const FileText& file = audit.read.Text(config);
        for (const std::string_view line : host::LinesOf(file.text)) {
            constexpr std::string_view kKey = "KillUserProcesses=";
            const size_t at = line.find_first_not_of(" \t");
            // Leading blanks are allowed, but "#KillUserProcesses=yes" does not start with the key
            // and is passed over. Only the first word after the sign is kept; an assignment with
            // nothing after it sets an empty value, which counts as off.
            if (at != std::string_view::npos && line.substr(at).starts_with(kKey))
                value = std::string(host::WordsOf(line.substr(at + kKey.size())).empty()
                                        ? std::string_view()
                                        : host::WordsOf(line.substr(at + kKey.size())).front());
        }
    }
    if (value == "yes") {
        audit.report.Ok("logind ends what a session leaves running (KillUserProcesses=yes)");
    } else {
        audit.report.Warn(
            "logind's KillUserProcesses is off: what escapes the kiosk's own "
            "ending outlives the session; set KillUserProcesses=yes in "
            "/etc/systemd/logind.conf if nothing else needs it off");
    }
}

// systemd-run --user starts services under the visitor's own service manager,
// which lives on after the kiosk's session while the user lingers.
void CheckUserManager(Audit& audit) {
    const std::string& user = audit.who.account.name;
    // logind marks a lingering user by a file of the user's name in this directory, so its
    // existence is the whole answer and its content is not read.
    if (Exists(audit.files.lingerDirectory / user)) {
        audit.report.Fail(user + " lingers (" + (audit.files.lingerDirectory / user).string() +
                          "): its own service manager runs without a session, and what "
                          "systemd-run --user starts outlives the kiosk; loginctl disable-linger " +
                          user);
    } else {
        audit.report.Ok(user +
                        " does not linger: what systemd-run --user starts ends with the "
                        "last session");
    }
}

}  // namespace

// Only CheckSudo runs a program and draws on the time budget. The other checks read files and
// directories, so they still give their findings when the time is spent.
void CheckDoors(Audit& audit) {
    CheckSudo(audit);
    // The last argument says who may use the program when it has neither list: only root for at,
    // every user for cron.
    CheckAllowList(audit, "at", audit.files.at, audit.files.atAllow, audit.files.atDeny, false);
    CheckAllowList(audit, "cron", audit.files.crontab, audit.files.cronAllow, audit.files.cronDeny,
                   true);
    CheckUserManager(audit);
    CheckLogind(audit);
    CheckGetty(audit);
}

}  // namespace fkmenu::kiosk_check
