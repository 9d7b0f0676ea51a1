// The kiosk's parts on their own: the environment a step gets, where the steps
// stop for EXIT, the run log's records and digest, and the password file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/event_sink.h"
#include "host/accounts.h"
#include "host/run_log.h"
#include "host/sha256.h"
#include "host/shell/kiosk.h"
#include "options/option_parser.h"

namespace {

using namespace fkmenu;

// Compares whole NAME=value entries, so a setting that is present with another value counts as
// missing.
bool Has(const std::vector<std::string>& list, const std::string& entry) {
    return std::find(list.begin(), list.end(), entry) != list.end();
}

// The name is joined with "=" and must match at position 0, since rfind with start 0 tries no
// later place. Asking for "ENV" therefore finds "ENV=/tmp/rc" but not "BASH_ENV=/tmp/rc".
bool HasName(const std::vector<std::string>& list, const std::string& name) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
}

// The login list mixes settings to pass on, settings to replace and settings to drop. TERM comes
// twice, to show which of two duplicates wins.
TEST(KioskEnvironment, KeepsOnlyTheListedSettingsAndSetsTheFixedOnes) {
    const std::vector<std::string> login = {
        "HOME=/tmp/evil",
        "USER=mallory",
        "TERM=xterm-256color",
        "LANG=de_DE.UTF-8",
        "LC_TIME=en_GB.UTF-8",
        "TZ=Europe/Berlin",
        "PATH=/tmp/bin",
        "SHELL=/bin/bash",
        "LD_PRELOAD=/tmp/x.so",
        "LD_LIBRARY_PATH=/tmp",
        "BASH_ENV=/tmp/rc",
        "ENV=/tmp/rc",
        "IFS=/",
        "CDPATH=/tmp",
        "PS4=$(id)",
        "LC_EVIL=x",
        "MY_OWN=1",
        "LESSSECURE=0",
        "VISUAL=vi",
        "EDITOR=vi",
        "PAGER=sh",
        "MANPAGER=vi",
        "SYSTEMD_PAGERSECURE=0",
        "TERM=second",
    };
    // Name and home differ from the USER and HOME in the login list, so the result tells which
    // source was used. The account's own shell must not turn up in SHELL either, which is fixed to
    // nologin.
    const host::Account account{"visitor", 1001, 1001, "/srv/kiosk", "/usr/local/sbin/kiosk"};
    const std::vector<std::string> env =
        host::shell::KioskEnvironment(login, account, "/usr/bin/less");
    // These 17 entries are the whole expected environment. Each is checked with its value; the
    // size check at the end then rules out anything beyond them.
    for (const char* kept :
         {"HOME=/srv/kiosk", "USER=visitor", "LOGNAME=visitor", "TERM=xterm-256color",
          "LANG=de_DE.UTF-8", "LC_TIME=en_GB.UTF-8", "TZ=Europe/Berlin",
          "PATH=/usr/local/bin:/usr/bin:/bin", "SHELL=/usr/sbin/nologin", "LESSSECURE=1",
          "VISUAL=/bin/true", "EDITOR=/bin/true", "PAGER=/usr/bin/less", "MANPAGER=/usr/bin/less",
          "GIT_PAGER=/usr/bin/less", "SYSTEMD_PAGER=/usr/bin/less", "SYSTEMD_PAGERSECURE=1"}) {
        EXPECT_TRUE(Has(env, kept)) << kept;
    }
    // Checked by name and not by value, so an entry that was kept but rewritten fails as well.
    for (const char* dropped : {"LD_PRELOAD", "LD_LIBRARY_PATH", "BASH_ENV", "ENV", "IFS", "CDPATH",
                                "PS4", "LC_EVIL", "MY_OWN"}) {
        EXPECT_FALSE(HasName(env, dropped)) << dropped;
    }
    // One of each name: the fixed ones win, and the first TERM.
    EXPECT_EQ(std::count_if(env.begin(), env.end(),
                            [](const std::string& e) { return e.rfind("TERM=", 0) == 0; }),
              1);
    EXPECT_EQ(std::count_if(env.begin(), env.end(),
                            [](const std::string& e) { return e.rfind("PAGER=", 0) == 0; }),
              1);
    // 17 is the length of the list of kept entries above. A new setting in KioskEnvironment must
    // be added there and counted here.
    EXPECT_EQ(env.size(), 17U);
}

// Each case is a login with a single entry, so the outcome depends on that value alone and not on
// which duplicate wins.
TEST(KioskEnvironment, DropsValuesThatNameAFileElsewhere) {
    const host::Account account{"visitor", 1001, 1001, "/home/visitor", "/bin/sh"};
    struct Case {
        const char* entry;
        bool kept;
    };
    // A slash alone does not condemn a value: TZ=America/New_York stays, while an absolute path, a
    // path that climbs with "..", and a path behind the colon that TZ allows are dropped. An empty
    // value is dropped too, as LC_ALL= shows.
    const Case cases[] = {
        {"TERM=../../tmp/term", false},
        {"TERM=/tmp/term", false},
        {"LANG=/tmp/locale", false},
        {"LC_ALL=C.UTF-8", true},
        {"LC_ALL=", false},
        {"TZ=/tmp/zone", false},
        {"TZ=:/tmp/zone", false},
        {"TZ=../../tmp/zone", false},
        {"TZ=CET-1CEST", true},
        {"TZ=America/New_York", true},
        {"LANG=sr_RS.UTF-8@latin", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(Has(host::shell::KioskEnvironment({c.entry}, account, "/bin/cat"), c.entry),
                  c.kept);
    }
}

// Only a line that is the bare word, apart from case and blanks around it, ends the steps.
TEST(KioskSteps, StopAtTheFirstExitLineInAnyCase) {
    using Kind = host::shell::BatchLine::Kind;
    const std::vector<host::shell::BatchLine> lines = {
        {Kind::EchoOff, "ECHO OFF"}, {Kind::Command, "date"},          {Kind::Command, "exit 3"},
        {Kind::Command, "  eXiT\t"}, {Kind::Command, "rm -rf /tmp/x"},
    };
    // Of the five lines, "  eXiT" with its tab is the fourth. It and the rm after it are cut off,
    // which leaves three: ECHO OFF, date and "exit 3".
    const host::shell::KioskSteps steps = host::shell::StepsBeforeExit(lines);
    EXPECT_TRUE(steps.exit);
    ASSERT_EQ(steps.lines.size(), 3U);
    EXPECT_EQ(steps.lines.back().text, "exit 3");  // a shell's exit, with a status, is a step
    // The whole word has to match: a command that merely begins with exit is an ordinary step.
    EXPECT_FALSE(host::shell::StepsBeforeExit({{Kind::Command, "EXITS"}}).exit);
}

// A login shell is handed "-c" and a command by its caller, so what follows --kiosk must be
// collected as plain text. Even --help, an option elsewhere, lands in call.after here.
TEST(KioskCommandLine, KioskTakesEverythingAfterItAndNothingRuns) {
    const std::vector<std::string> args = {"--kiosk", "-c", "touch /tmp/x", "--help"};
    const options::ParsedOptions kiosk = options::ReadOptions(args);
    ASSERT_NE(kiosk.option, nullptr);
    EXPECT_EQ(kiosk.option->name, "--kiosk");
    EXPECT_EQ(kiosk.option->run, nullptr);  // main runs the menu as a kiosk
    EXPECT_TRUE(kiosk.option->startsKiosk);
    EXPECT_EQ(kiosk.call.after, (std::vector<std::string>{"-c", "touch /tmp/x", "--help"}));
    // Unlike --kiosk, this option takes one operand, and leaving it out is an error that names the
    // option.
    const options::ParsedOptions check = options::ReadOptions({"--check-kiosk", "visitor"});
    ASSERT_NE(check.option, nullptr);
    EXPECT_EQ(check.call.operand, "visitor");
    EXPECT_EQ(options::ReadOptions({"--check-kiosk"}).error, "--check-kiosk needs a user name");
}

TEST(RunLog, JsonRecordCarriesWhoAndEscapesEveryText) {
    // The quote in the user name shows that the context's texts are escaped like the event's own.
    host::LogContext context{"vis\"itor", 1001, "/dev/pts/3", 42, "/usr/bin/fk", "192.0.2.7"};
    common::Event event(common::LogEvent::Run);
    // Code page 437: 0x81 is u with diaeresis, 0x09 a circle; a backslash is escaped.
    event.Text("description", "Men\x81\t\\").Number("steps", 3);
    // The context's fields come first and the event's follow in the order they were added. Byte
    // 0x81 becomes U+00FC, written c3 bc in UTF-8, and 0x09 becomes U+25CB, written e2 97 8b.
    // Numbers stand without quotes.
    EXPECT_EQ(
        host::JsonRecord(event, context, "2026-12-25T10:00:00+01:00"),
        "{\"time\":\"2026-12-25T10:00:00+01:00\",\"event\":\"run\",\"user\":\"vis\\\"itor\","
        "\"uid\":1001,\"tty\":\"/dev/pts/3\",\"pid\":42,\"executable\":\"/usr/bin/fk\","
        "\"client\":\"192.0.2.7\",\"description\":\"Men\xc3\xbc\xe2\x97\x8b\\\\\",\"steps\":3}");
    // Without a client the field is left out altogether, not written as an empty text.
    context.client.clear();
    EXPECT_EQ(host::JsonRecord(common::Event(common::LogEvent::End), context, "t").find("client"),
              std::string::npos);
}

TEST(RunLog, TimeIsRfc3339WithTheZone) {
    const std::string time = host::Rfc3339Now();
    // As in 2026-12-25T10:00:00+01:00: ten characters of date, T at index 10, the time up to 18,
    // the sign at 19 and the zone's colon at 22. A time ending in Z would have only 20 characters
    // and fail.
    ASSERT_EQ(time.size(), 25U) << time;
    EXPECT_EQ(time[10], 'T');
    EXPECT_TRUE(time[19] == '+' || time[19] == '-') << time;
    EXPECT_EQ(time[22], ':') << time;
}

TEST(RunLog, SettingThatIsNeitherSyslogNorAnAbsoluteFileIsToldOnce) {
    // A wrong setting still yields a log object that takes records; the complaint waits in it
    // until TakeProblem hands it over and forgets it. No setting at all is no problem, just a log
    // of kind None.
    const auto log = host::RunLog::FromSetting("relative/log", {});
    log->Record(common::Event(common::LogEvent::Start));
    const std::optional<std::string> problem = log->TakeProblem();
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find("absolute"), std::string::npos) << *problem;
    EXPECT_FALSE(log->TakeProblem().has_value());
    EXPECT_EQ(host::RunLog::FromSetting(nullptr, {})->LogKind(), host::RunLog::Kind::None);
}

// The empty text is a case of its own: its single block is nothing but padding and length.
TEST(Sha256, KnownDigests) {
    EXPECT_EQ(host::Sha256Hex(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(host::Sha256Hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Two blocks: the padding spills over.
    EXPECT_EQ(host::Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // The second argument cuts the digest to that many hexadecimal digits, 16 here; the run log
    // uses this short form.
    EXPECT_EQ(host::Sha256Hex("abc", 16), "ba7816bf8f01cfea");
}

TEST(Accounts, PasswordLines) {
    // The password field and the comment field are read past and not kept in the Account.
    EXPECT_EQ(host::ParsePasswordLine("visitor:x:1001:100:Kiosk,,,:/srv/kiosk:/usr/sbin/k"),
              (host::Account{"visitor", 1001, 100, "/srv/kiosk", "/usr/sbin/k"}));
    // In order: an empty line, a comment, six fields in place of seven, a user id that is no
    // number, an empty name, and eight fields.
    for (const char* bad : {"", "#comment", "a:x:1:2:g:/h", "a:x:one:2:g:/h:/s", ":x:1:2:g:/h:/s",
                            "a:x:1:2:g:/h:/s:extra"}) {
        EXPECT_FALSE(host::ParsePasswordLine(bad).has_value()) << bad;
    }
}

}  // namespace
