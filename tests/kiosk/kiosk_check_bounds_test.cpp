// The audit on hostile files of the administrator's: includes that never end or
// never open, a login shell or home that is a pipe or a device, fields and files
// of megabytes. It reads only regular files within a bound, ends what it asks at
// a deadline, and says in a line what it refused.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kiosk/kiosk_audit_support.h"

namespace {

namespace fs = std::filesystem;
using namespace fkmenu::kiosk_testing;
using namespace std::chrono_literals;

TEST(KioskCheckBounds, HostileFilesAreRefusedOrBounded) {
    AuditDeployment deployment;
    if (const std::string why = deployment.Build(); !why.empty()) GTEST_SKIP() << why;
    const fs::path fifo = deployment.Root() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    using Deployment = AuditDeployment;
    auto sshdIncludes = [](const std::string& lines) {
        return [lines](Deployment& d) { d.SshdConfig(lines); };
    };
    struct Case {
        const char* hostile;
        std::function<void(Deployment&)> make;
        std::string says;  // a FAIL line with this; empty: the audit only has to end
    };
    const std::string config = deployment.Files().sshdConfig.string();
    std::string tenSelfIncludes;
    for (int i = 0; i < 10; ++i) tenSelfIncludes += "Include " + config + "\n";
    const Case cases[] = {
        {"sshd includes a pipe without a writer", sshdIncludes("Include " + fifo.string() + "\n"),
         "it did not answer in time and was ended"},
        {"sshd includes /dev/zero", sshdIncludes("Include /dev/zero\n"), ""},
        {"sshd includes its own file ten times", sshdIncludes(tenSelfIncludes),
         "the login daemon's settings cannot be checked"},
        {"sshd includes /*/*/*/*/*", sshdIncludes("Include /*/*/*/*/*\n"), ""},
        {"a login shell that is a pipe",
         [&](Deployment& d) { d.Account(d.Home().string(), fifo.string()); },
         "is not a kiosk copy of the menu (it is not a regular file)"},
        {"a login shell that is /dev/zero",
         [](Deployment& d) { d.Account(d.Home().string(), "/dev/zero"); },
         "is not a kiosk copy of the menu (it is not a regular file)"},
        {"a home that is a pipe",
         [&](Deployment& d) { d.Account(fifo.string(), d.Copy().string()); },
         "fifo is not a directory"},
        {"a home that is /dev/zero",
         [](Deployment& d) { d.Account("/dev/zero", d.Copy().string()); },
         "home /dev/zero is not a directory"},
        {"a home field of 2 MB",
         [](Deployment& d) { d.Account(std::string(2 << 20, 'h'), d.Copy().string()); },
         "its home or login shell is longer than 4096 bytes"},
        {"at's deny list a pipe",
         [&](Deployment& d) {
             fs::remove(d.Files().atDeny);
             ASSERT_EQ(mkfifo(d.Files().atDeny.c_str(), 0644), 0);
         },
         "at.deny: it is not a regular file"},
        {"logind's configuration of 2 MB",
         [](Deployment& d) { WriteFile(d.Files().logindConfig, std::string(2 << 20, '#')); },
         "logind.conf: "},
    };
    deployment.Files().timeLimit = 3s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostile);
        deployment.Restore();
        c.make(deployment);
        int status = -1;
        const std::string report = deployment.Audit(status);
        EXPECT_TRUE(status == 0 || status == 1) << report;
        if (c.says.empty()) continue;
        const size_t at = report.find(c.says);
        ASSERT_NE(at, std::string::npos) << report;
        EXPECT_EQ(report.substr(report.rfind('\n', at) + 1, 4), "FAIL") << report;
        EXPECT_EQ(status, 1);
    }
}

}  // namespace
