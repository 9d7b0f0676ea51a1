// The kiosk audit's questions to the login daemon: its effective settings for the
// visitor, from `sshd -T -C user=...,addr=...` for every address a connection may
// come from, and what in them opens a way past the login shell.
#include <algorithm>
#include <map>
#include <vector>

#include "host/network_addresses.h"
#include "host/text_file.h"
#include "options/private/kiosk_audit.h"

namespace fkmenu::kiosk_check {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One answer takes a few kilobytes and milliseconds; an include of a pipe or of a
// device never ends, so each question has its own bound as well as the audit's.
constexpr std::chrono::milliseconds kMostSshdTime = 10s;
constexpr size_t kMostSshdBytes = size_t{256} << 10;
constexpr size_t kMostQuestions = 32;

// sshd's answer: each keyword (lower case) with its values, one per line it printed.
using Settings = std::multimap<std::string, std::string>;

std::string First(const Settings& settings, const std::string& keyword) {
    const auto found = settings.find(keyword);
    return found == settings.end() ? std::string() : found->second;
}

Settings ReadSettings(const std::string& output) {
    Settings settings;
    for (const std::string_view line : host::LinesOf(output)) {
        const size_t space = line.find(' ');
        if (space == std::string_view::npos) continue;
        settings.emplace(std::string(line.substr(0, space)), std::string(line.substr(space + 1)));
    }
    return settings;
}

// A user name that the -C list cannot mistake for more of itself.
bool FitsConnectionList(const std::string& name) {
    return !name.empty() && name.front() != '-' &&
           std::none_of(name.begin(), name.end(), [](unsigned char c) {
               return c <= ' ' || c == ',' || c == '=' || c == 0x7F;
           });
}

// A connection of the visitor's to this host from `address` itself (as a second
// user of the host connects), to `port`; the host name is the address, as sshd
// takes it without UseDNS.
struct Question {
    std::string address;
    std::string port;
    std::string ConnectionList(const std::string& user) const {
        return "user=" + user + ",host=" + address + ",addr=" + address + ",laddr=" + address +
               ",lport=" + port;
    }
    std::string Where() const { return address + " port " + port; }
};

// The kinds of forwarding left on, or none.
std::vector<std::string> OpenForwarding(const Settings& s) {
    if (First(s, "disableforwarding") == "yes") return {};
    std::vector<std::string> open;
    const bool tcpPinned = First(s, "permitopen") == "none" && First(s, "permitlisten") == "none";
    if (First(s, "allowtcpforwarding") != "no" && !tcpPinned)
        open.push_back("TCP (AllowTcpForwarding " + First(s, "allowtcpforwarding") + ")");
    if (First(s, "allowstreamlocalforwarding") != "no")
        open.push_back("stream-local (AllowStreamLocalForwarding " +
                       First(s, "allowstreamlocalforwarding") + ")");
    if (First(s, "allowagentforwarding") != "no") open.push_back("agent (AllowAgentForwarding)");
    if (First(s, "x11forwarding") != "no") open.push_back("X11 (X11Forwarding)");
    if (First(s, "permittunnel") != "no")
        open.push_back("tunnel (PermitTunnel " + First(s, "permittunnel") + ")");
    return open;
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

// What one answer opens: a finding's text by its rule.
std::map<std::string, std::string> Findings(Audit& audit, const Settings& s) {
    const std::string& user = audit.who.account.name;
    std::map<std::string, std::string> found;
    if (const std::vector<std::string> open = OpenForwarding(s); !open.empty()) {
        found["forwarding"] = user + " may forward " + Joined(open) +
                              ": add DisableForwarding yes to a Match User " + user + " block";
    }
    if (const std::string value = First(s, "permituserenvironment"); value != "no") {
        found["environment"] = "PermitUserEnvironment " + value + " lets " + user +
                               "'s ~/.ssh/environment set the login's environment: set it to no";
    }
    const std::string forced = First(s, "forcecommand");
    bool forcedKiosk = false;
    if (!forced.empty() && forced != "none") {
        const std::string program = forced.substr(0, forced.find_first_of(" \t"));
        std::string why;
        forcedKiosk = program.starts_with('/') && IsKioskCopy(audit, program, why);
        if (!forcedKiosk) {
            found["forcecommand"] = "ForceCommand " + forced + " for " + user +
                                    " is not the kiosk: remove it, or force the kiosk copy";
        }
    }
    for (auto [at, end] = s.equal_range("subsystem"); at != end; ++at) {
        const std::vector<std::string_view> words = host::WordsOf(at->second);
        if (words.size() >= 2 && words[1] == "internal-sftp" && !forcedKiosk) {
            found["sftp"] = "Subsystem " + at->second + " serves files to " + user +
                            " without the login shell: add ForceCommand with the kiosk copy to "
                            "its Match User block, or drop the subsystem";
        }
    }
    if (First(s, "permittty") == "no") {
        found["tty"] = "PermitTTY no for " + user + ": the kiosk needs a terminal; set it to yes";
    }
    return found;
}

}  // namespace

void CheckSshd(Audit& audit) {
    const SystemFiles& files = audit.files;
    const std::string& user = audit.who.account.name;
    std::error_code ec;
    if (!fs::exists(files.sshd, ec)) {
        audit.report.Ok("no " + files.sshd.string() + ": no SSH login to audit");
        return;
    }
    if (!FitsConnectionList(user)) {
        audit.report.Fail("sshd cannot be asked about the user name \"" + user + "\"");
        return;
    }
    std::vector<std::string> base = {files.sshd.string(), "-T"};
    if (!files.sshdConfig.empty()) base.insert(base.end(), {"-f", files.sshdConfig.string()});
    auto ask = [&](const Question& question, Settings& settings) {
        std::vector<std::string> argv = base;
        argv.insert(argv.end(), {"-C", question.ConnectionList(user)});
        const host::CommandAnswer answer = audit.budget.Run(argv, kMostSshdTime, kMostSshdBytes);
        settings = ReadSettings(answer.output);
        if (answer.exitStatus == 0 && !answer.tooLong && settings.contains("port")) return true;
        std::string why =
            answer.timedOut   ? "it did not answer in time and was ended"
            : answer.tooLong  ? "its answer passed " + std::to_string(kMostSshdBytes) + " bytes"
            : !answer.started ? "it could not be started"
                              : "it ended with status " + std::to_string(answer.exitStatus);
        const std::string_view said = host::LinesOf(answer.errors).empty()
                                          ? std::string_view()
                                          : host::LinesOf(answer.errors).back();
        if (!said.empty()) why += " (" + std::string(said.substr(0, 200)) + ")";
        audit.report.Fail("sshd -T for " + user + " at " + question.Where() + ": " + why +
                          "; the login daemon's settings cannot be checked");
        return false;
    };
    // The ports first (global settings, so any port may be given to learn them:
    // a configuration with Match LocalPort needs one), then every address at each.
    Settings first;
    if (!ask({"127.0.0.1", "22"}, first)) return;
    std::vector<std::string> ports;
    for (auto [at, end] = first.equal_range("port"); at != end; ++at) ports.push_back(at->second);
    const std::vector<std::string> addresses =
        files.addresses.empty() ? host::HostAddresses() : files.addresses;
    std::map<std::string, std::vector<std::string>> found;  // rule and text: places
    size_t asked = 0;
    for (const std::string& address : addresses) {
        for (const std::string& port : ports) {
            if (asked == kMostQuestions) break;
            ++asked;
            Settings settings;
            const Question question{address, port};
            if (!ask(question, settings)) return;
            // The same finding at several places is said once, with each place.
            for (auto& [rule, text] : Findings(audit, settings)) {
                std::string key = rule;
                key += "\n" + text;
                found[key].push_back(question.Where());
            }
        }
    }
    for (const auto& [finding, where] : found) {
        const std::string text = finding.substr(finding.find('\n') + 1);
        // A few places are enough to find the block; the count says how many more.
        constexpr size_t kPlacesShown = 3;
        std::vector<std::string> shown(
            where.begin(),
            where.begin() + static_cast<std::ptrdiff_t>(std::min(where.size(), kPlacesShown)));
        if (where.size() > kPlacesShown)
            shown.push_back(std::to_string(where.size() - kPlacesShown) + " more");
        audit.report.Fail("sshd (at " + Joined(shown) + "): " + text);
    }
    if (asked < addresses.size() * ports.size()) {
        audit.report.Warn("sshd was asked at the first " + std::to_string(asked) + " of " +
                          std::to_string(addresses.size() * ports.size()) +
                          " address and port pairs only; look at the rest by hand");
    }
    if (found.empty()) {
        audit.report.Ok("sshd, asked for " + user + " at " + std::to_string(asked) +
                        " address and port pairs: no forwarding, no user environment, no sftp "
                        "without the kiosk, no other forced command, a terminal");
    }
}

}  // namespace fkmenu::kiosk_check
