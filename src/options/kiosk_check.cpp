#include "options/kiosk_check.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "host/accounts.h"
#include "host/executable_file.h"
#include "host/path_facts.h"
#include "host/text_file.h"
#include "options/menu_options.h"
#include "store/block_layout.h"
#include "store/security_records.h"
#include "store/text/menu_text.h"

namespace fkmenu::kiosk_check {
namespace {

namespace fs = std::filesystem;
namespace layout = store::layout;

// clang-format off
// Programs with a way to a shell of their own (a "!" command, an editor they
// start, a command they run), when a step starts them.
static constexpr std::array<std::string_view, 30> kShellEscapes = {
    "vi", "vim", "view", "nvim", "rvim", "ex", "ed", "emacs", "nano", "pico", "more", "man",
    "info", "ftp", "sftp", "telnet", "gdb", "python", "python3", "perl", "ruby", "lua",
    "awk", "gawk", "mawk", "find", "ssh", "mail", "mailx", "tar",
};
// The files a login reads from the home directory, that could change the session.
static constexpr std::array<std::string_view, 6> kLoginFiles = {
    ".pam_environment", ".ssh/rc", ".ssh/environment", ".ssh/authorized_keys", ".profile",
    ".ssh",
};
// clang-format on
static_assert(kShellEscapes.size() == 30 && kLoginFiles.size() == 6);

class Report {
public:
    explicit Report(std::FILE* out) : out_(out) {}
    void Ok(const std::string& text) { Line("ok", text); }
    void Warn(const std::string& text) { Line("warn", text); }
    void Fail(const std::string& text) {
        Line("FAIL", text);
        failed_ = true;
    }
    bool Failed() const { return failed_; }

private:
    void Line(std::string_view level, const std::string& text) {
        std::fprintf(out_, "%-4s  %s\n", std::string(level).c_str(), text.c_str());
    }
    std::FILE* out_;
    bool failed_ = false;
};

// The groups `account` belongs to: its own and those that list it.
std::set<unsigned> GroupsOf(const host::Account& account, const fs::path& groupFile) {
    std::set<unsigned> groups = {account.gid};
    const std::string text = host::ReadTextFile(groupFile).value_or(std::string());
    for (const std::string_view line : host::LinesOf(text)) {
        // name:x:gid:member,member
        const std::vector<std::string_view> fields = host::SplitOn(line, ':');
        if (fields.size() < 4) continue;
        for (const std::string_view member : host::SplitOn(fields[3], ',')) {
            if (member == account.name) {
                try {
                    groups.insert(static_cast<unsigned>(std::stoul(std::string(fields[2]))));
                } catch (...) {
                }
            }
        }
    }
    return groups;
}

struct Who {
    host::Account account;
    std::set<unsigned> groups;
};

// Why `who` may write `path` ("owns it", "by group", "by others"); empty when not.
// Root may write everything, which is no finding: only other users are audited.
std::string WritableBy(const fs::path& path, const Who& who) {
    const std::optional<host::PathFacts> facts = host::FactsOf(path);
    if (!facts || facts->isLink) return {};
    if (facts->uid == who.account.uid) return "owned by " + who.account.name;
    if (facts->groupWritable && who.groups.contains(facts->gid)) return "writable by group";
    if (facts->othersWritable) {
        // The sticky bit lets others add files, not replace those of others.
        if (facts->isDirectory && facts->sticky) return {};
        return "writable by others";
    }
    return {};
}

// The file and every directory above it, for a check of who may replace them.
void CheckPathNotWritable(Report& report, const fs::path& path, const Who& who,
                          const std::string& what) {
    bool clean = true;
    for (fs::path p = path; !p.empty(); p = p.parent_path()) {
        if (const std::string why = WritableBy(p, who); !why.empty()) {
            std::string line = what;
            line += ": " + p.string();
            line += " is " + why;
            line += ", who can replace it: make it root's, mode 755 (or 555)";
            report.Fail(line);
            clean = false;
        }
        if (p == p.root_path()) break;
    }
    if (clean)
        report.Ok(what + " " + path.string() + " and the directories above it are not " +
                  who.account.name + "'s to change");
}

std::string ReadWhole(const fs::path& path) {
    return host::ReadTextFile(path).value_or(std::string());
}

bool ListedIn(const fs::path& shellsFile, const std::string& shell) {
    const std::string text = ReadWhole(shellsFile);
    for (const std::string_view line : host::LinesOf(text)) {
        if (common::Trim(line) == shell) return true;
    }
    return false;
}

void CheckLoginShell(Report& report, const Who& who, const fs::path& executable,
                     const SystemFiles& files, std::string& wrapperText) {
    const std::string& shell = who.account.shell;
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(shell, ec);
    const fs::path realExecutable = fs::weakly_canonical(executable, ec);
    if (real == realExecutable) {
        report.Warn("login shell " + shell +
                    " is the menu itself, without --kiosk: use a wrapper that starts it with "
                    "--kiosk (see the README)");
    } else {
        wrapperText = ReadWhole(shell);
        const std::optional<host::PathFacts> facts = host::FactsOf(shell, true);
        const bool rootOwned = facts && facts->uid == 0;
        const bool startsKiosk = wrapperText.find(executable.string()) != std::string::npos &&
                                 wrapperText.find("--kiosk") != std::string::npos;
        if (!startsKiosk) {
            report.Fail("login shell " + shell + " does not start " + executable.string() +
                        " --kiosk: make the kiosk wrapper the login shell (usermod -s)");
        } else if (!rootOwned) {
            report.Fail("login shell " + shell + " is not root's: chown root:root it");
        } else {
            report.Ok("login shell " + shell + " is a root-owned wrapper starting --kiosk");
            if (wrapperText.find("env -i") == std::string::npos) {
                report.Warn(
                    "the wrapper does not start the kiosk with env -i: the login's "
                    "environment reaches the menu's settings");
            }
        }
        CheckPathNotWritable(report, shell, who, "login shell");
    }
    if (ListedIn(files.shells, shell)) {
        report.Fail(shell + " is listed in " + files.shells.string() + ": su -s /bin/sh " +
                    who.account.name + " then gives a shell; remove the line");
    } else {
        report.Ok(shell + " is not listed in " + files.shells.string() + " (su -s is refused)");
    }
}

void CheckHome(Report& report, const Who& who) {
    const fs::path home = who.account.home;
    bool clean = true;
    if (const std::string why = WritableBy(home, who); !why.empty()) {
        report.Warn("home " + home.string() + " is " + why +
                    ": the user can write .pam_environment, .ssh/rc, .ssh/environment and "
                    ".profile there; make it root's and give steps a data directory of its own");
        clean = false;
    }
    for (const std::string_view name : kLoginFiles) {
        const fs::path file = home / name;
        if (const std::string why = WritableBy(file, who); !why.empty()) {
            report.Warn(file.string() + " is " + why + ": make it root's or remove it");
            clean = false;
        }
    }
    if (clean)
        report.Ok("home " + home.string() + " and its login files are not the user's to change");
}

// The menu block of another executable: found by its layout, as --import-from finds it.
std::optional<layout::Image> ReadBlock(const fs::path& executable) {
    host::ExecutableFile file;
    std::vector<uint64_t> found;
    std::string bytes;
    std::string why;
    if (!file.Open(executable.string(), options::kMostExecutableBytes, why) ||
        !options::MenuBlocksIn(file, found, why) || found.size() != 1 ||
        !file.Read(found.front(), layout::kBlockBytes, bytes, why)) {
        return std::nullopt;
    }
    layout::Image image{};
    std::copy_n(bytes.begin(), image.size(), image.begin());
    return image;
}

std::string CodeOfLevel(const layout::Image& image, int level) {
    std::string code;
    for (int j = 0; j < store::security::kRecords; ++j) {
        const uint32_t at = layout::SecurityRecord(j).offset +
                            static_cast<uint32_t>(store::security::Position(j, level) - 1);
        code += static_cast<char>(store::security::DecodeCharacter(j, image[at]));
    }
    return common::Trim(code);
}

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

// The words of a command line that could name a program, as file names.
std::vector<std::string> ProgramWords(const std::string& step) {
    std::vector<std::string> words;
    std::string word;
    auto finish = [&] {
        if (!word.empty()) words.push_back(fs::path(word).filename().string());
        word.clear();
    };
    for (const char c : step) {
        if (c == ' ' || c == '\t' || c == ';' || c == '|' || c == '&' || c == '(' || c == ')' ||
            c == '`' || c == '$' || c == '\'' || c == '"') {
            finish();
        } else {
            word += c;
        }
    }
    finish();
    return words;
}

void CheckMenu(Report& report, const fs::path& executable) {
    const std::optional<layout::Image> image = ReadBlock(executable);
    if (!image) {
        report.Warn("cannot read the menu of " + executable.string() +
                    " (run --check-kiosk with the kiosk's own executable)");
        return;
    }
    if (CodeOfLevel(*image, 3).empty()) {
        report.Fail(
            "the level-3 access code is blank: any keystroke opens programming mode; "
            "set one (Tab, then Alt-End at the key question)");
    } else {
        report.Ok("the level-3 access code is set");
    }
    bool anyExit = false;
    for (int key = 0; key < layout::kKeys; ++key) {
        std::set<std::string> escapes;
        for (const std::string& step : StepsOf(*image, key)) {
            if (common::Trim(step).size() == 4 &&
                (step == "EXIT" || step == "exit" || step == "Exit"))
                anyExit = true;
            for (const std::string& word : ProgramWords(step)) {
                for (const std::string_view known : kShellEscapes) {
                    if (word == known) escapes.insert(word);
                }
            }
        }
        for (const std::string& program : escapes) {
            report.Warn("key " + std::string(store::KeyName(key)) + " runs " + program +
                        ", which can start a shell or run commands of its own");
        }
    }
    if (anyExit) {
        report.Ok("a key ends the session (a step EXIT)");
    } else {
        report.Warn(
            "no key has a step EXIT: the session ends only by the idle logout or a hang-up");
    }
}

void CheckMasterCodes(Report& report, const std::string& wrapperText) {
    const size_t at = wrapperText.find("FKMENU_MASTER_CODES=");
    if (at == std::string::npos) {
        report.Ok("the master codes are off (FKMENU_MASTER_CODES is not set by the wrapper)");
        return;
    }
    const std::string_view rest = std::string_view(wrapperText).substr(at + 20);
    const bool empty = rest.empty() || rest.front() == ' ' || rest.front() == '\n' ||
                       rest.starts_with("''") || rest.starts_with("\"\"");
    if (empty) {
        report.Ok("the master codes are off (FKMENU_MASTER_CODES is empty)");
    } else {
        report.Warn("the wrapper sets master codes: whoever knows one can change the menu");
    }
}

// sshd's settings that apply to `user`: the first value of each keyword, from
// the main file, its Include files and the Match User blocks that name the user.
struct SshSettings {
    std::optional<std::string> disableForwarding;
    std::optional<std::string> allowTcpForwarding;
};

bool MatchesUser(const std::string& patterns, const std::string& user) {
    bool matched = false;
    for (const std::string_view piece : host::SplitOn(patterns, ',')) {
        std::string pattern = common::Trim(piece);
        const bool negated = !pattern.empty() && pattern.front() == '!';
        if (negated) pattern.erase(0, 1);
        if (host::MatchesWildcard(pattern, user)) {
            if (negated) return false;
            matched = true;
        }
    }
    return matched;
}

void ReadSshConfig(const fs::path& file, const std::string& user, SshSettings& settings,
                   bool& applies, int depth) {
    const std::string text = ReadWhole(file);
    for (const std::string_view line : host::LinesOf(text)) {
        const std::vector<std::string_view> words = host::WordsOf(line);
        if (words.empty() || words.front().front() == '#') continue;
        std::string keyword(words.front());
        std::transform(keyword.begin(), keyword.end(), keyword.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // What follows the keyword, from the character after it.
        const size_t keywordEnd =
            static_cast<size_t>(words.front().data() - line.data()) + words.front().size();
        const std::string rest = common::Trim(line.substr(keywordEnd));
        if (keyword == "include" && depth < 8) {
            const fs::path pattern =
                fs::path(rest).is_absolute() ? fs::path(rest) : file.parent_path() / rest;
            for (const std::string& included : host::PathsMatching(pattern.string())) {
                ReadSshConfig(included, user, settings, applies, depth + 1);
            }
        } else if (keyword == "match") {
            const std::vector<std::string_view> criteria = host::WordsOf(rest);
            std::string kind(criteria.empty() ? std::string_view() : criteria[0]);
            const std::string value(criteria.size() < 2 ? std::string_view() : criteria[1]);
            std::transform(kind.begin(), kind.end(), kind.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            applies = kind == "all" || (kind == "user" && MatchesUser(value, user));
        } else if (applies) {
            std::string value = rest.substr(0, rest.find_first_of(" \t"));
            std::transform(value.begin(), value.end(), value.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (keyword == "disableforwarding" && !settings.disableForwarding) {
                settings.disableForwarding = value;
            }
            if (keyword == "allowtcpforwarding" && !settings.allowTcpForwarding) {
                settings.allowTcpForwarding = value;
            }
        }
    }
}

void CheckSsh(Report& report, const std::string& user, const fs::path& config) {
    std::error_code ec;
    if (!fs::exists(config, ec)) return;
    SshSettings settings;
    bool applies = true;
    ReadSshConfig(config, user, settings, applies, 0);
    if (settings.disableForwarding == "yes") {
        report.Ok("sshd: forwarding is off for " + user + " (DisableForwarding yes)");
    } else if (settings.allowTcpForwarding == "no") {
        report.Warn("sshd: TCP forwarding is off for " + user +
                    " but not all forwarding: add DisableForwarding yes to its Match User block");
    } else {
        report.Fail("sshd: " + user + " may forward ports (ssh -L, -R, -W): add a Match User " +
                    user + " block with DisableForwarding yes");
    }
}

}  // namespace

int CheckKiosk(const std::string& user, const fs::path& executable, const SystemFiles& files,
               std::FILE* out) {
    const std::optional<host::Account> account = host::AccountByName(user, files.passwd);
    if (!account) {
        std::fprintf(stderr, "fkmenu: no user \"%s\" in %s\n", user.c_str(), files.passwd.c_str());
        return 2;
    }
    const Who who{*account, GroupsOf(*account, files.group)};
    Report report(out);
    CheckPathNotWritable(report, executable, who, "the executable");
    std::string wrapperText;
    CheckLoginShell(report, who, executable, files, wrapperText);
    CheckHome(report, who);
    CheckMenu(report, executable);
    CheckMasterCodes(report, wrapperText);
    CheckSsh(report, user, files.sshdConfig);
    return report.Failed() ? 1 : 0;
}

}  // namespace fkmenu::kiosk_check
