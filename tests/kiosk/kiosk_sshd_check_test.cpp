// The audit's forwarding verdict on configurations whose meaning only sshd knows
// in full: Match with several criteria, a later Match undoing a global setting,
// Match Group, Match LocalPort, a Match that ends with its included file, and the
// keyword=value form. Each is asked of the real sshd -T.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiosk/kiosk_audit_support.h"

namespace {

using namespace fkmenu::kiosk_testing;

// Runs the audit on small sshd configurations and reads the forwarding verdict out of its report
// text. One deployment serves every case: each round replaces its configuration and the addresses
// to ask about, then audits again. An empty expectation wants an ok line and no complaint;
// otherwise the first complaint must name the address and port where forwarding is open. If the
// deployment cannot be built, the test is skipped with the reason.
TEST(KioskSshdCheck, ForwardingAsSshdSeesIt) {
    AuditDeployment deployment;
    if (const std::string why = deployment.Build(); !why.empty()) GTEST_SKIP() << why;
    const std::string included = (deployment.Etc() / "sshd.d/open-match.conf").string();
    // The file ends inside a Match for nobody. The case that includes it sets DisableForwarding
    // after the Include and expects it to hold for fkaudit, so the open Match must not reach past
    // its own file.
    WriteFile(included, "Match User nobody\n    PermitTTY no\n");
    struct Case {
        const char* configuration;
        std::string text;
        std::vector<std::string> addresses;
        const char* fails;  // where forwarding is open; empty when it is off everywhere
    };
    const Case cases[] = {
        {"Match User with Address, asked at that address only",
         "Match User fkaudit Address 10.0.0.0/8\n DisableForwarding yes\n",
         {"10.1.2.3"},
         ""},
        {"Match User with Address, asked at the loopback too",
         "Match User fkaudit Address 10.0.0.0/8\n DisableForwarding yes\n",
         {"127.0.0.1", "10.1.2.3"},
         "(at 127.0.0.1 port 22)"},
        {"a later Match undoes a global DisableForwarding",
         "DisableForwarding yes\nMatch User fkaudit\n DisableForwarding no\n",
         {"127.0.0.1"},
         "(at 127.0.0.1 port 22)"},
        {"Match Group of a group that lists the visitor",
         "Match Group fkstaff\n DisableForwarding yes\n",
         {"127.0.0.1"},
         ""},
        {"Match Group of another group",
         "Match Group root\n DisableForwarding yes\n",
         {"127.0.0.1"},
         "(at 127.0.0.1 port 22)"},
        {"Match Address undoing the global setting at one address",
         "DisableForwarding yes\nMatch Address 10.0.0.0/8\n DisableForwarding no\n",
         {"127.0.0.1", "10.1.2.3"},
         "(at 10.1.2.3 port 22)"},
        {"Match LocalPort undoing it at the second port",
         "Port 22\nPort 2222\nDisableForwarding yes\nMatch LocalPort 2222\n"
         " DisableForwarding no\n",
         {"127.0.0.1"},
         "(at 127.0.0.1 port 2222)"},
        {"a Match left open at an included file's end",
         "Include " + included + "\nDisableForwarding yes\n",
         {"127.0.0.1"},
         ""},
        {"keyword=value", "Match User fkaudit\n DisableForwarding=yes\n", {"127.0.0.1"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configuration);
        deployment.SshdConfig(c.text);
        deployment.Files().addresses = c.addresses;
        int status = -1;
        const std::string report = deployment.Audit(status);
        const size_t line = report.find("fkaudit may forward");
        if (std::string(c.fails).empty()) {
            EXPECT_EQ(line, std::string::npos) << report;
            // A missing complaint would also fit a report in which sshd was never asked, so the ok
            // line is required too.
            EXPECT_NE(report.find("ok    sshd, asked for fkaudit"), std::string::npos) << report;
        } else {
            // Fatal, because the position is used below; later cases then do not run.
            ASSERT_NE(line, std::string::npos) << report;
            // Goes back to the start of the complaint's line. On the report's first line rfind
            // gives npos, and adding 1 wraps to 0.
            const size_t start = report.rfind('\n', line) + 1;
            EXPECT_EQ(report.substr(start, line - start),
                      std::string("FAIL  sshd ") + c.fails + ": ")
                << report;
        }
    }
}

}  // namespace
